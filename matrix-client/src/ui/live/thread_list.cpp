#include "mxc/ui/thread_list.hpp"

#include <algorithm>
#include <asio/this_coro.hpp>
#include <unordered_map>
#include <unordered_set>

#include "base/json/value.hpp"
#include "base/runtime/semaphore.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/watch.hpp"
#include "mxc/api/events.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/event_options.hpp"
#include "mxc/client/results.hpp"
#include "mxc/crypto/machine.hpp"
#include "mxc/types/event.hpp"
#include "mxc/types/redaction.hpp"
#include "ui/model/event_fields.hpp"

namespace mxc::ui {

using base::json::Value;

namespace {

using field::object;
using field::string;

std::optional<ThreadEventDetails> details_of(const Value& event) {
  const auto* id = string(&event, "event_id");
  const auto* sender = string(&event, "sender");
  if (!id || !sender || !EventId::parse(*id)) return std::nullopt;
  ThreadEventDetails d;
  d.event_id = *id;
  d.sender = *sender;
  if (const Value* ts = event.find("origin_server_ts"); ts && ts->as_u64())
    d.timestamp = *ts->as_u64();
  d.raw = std::make_shared<const Value>(event);
  return d;
}

// A thread root from the server's list, with the summary it bundles.
std::optional<ThreadListItem> item_of(const Event& root) {
  auto details = details_of(root.json());
  if (!details) return std::nullopt;
  ThreadListItem item;
  item.root = std::move(*details);
  const Value* summary =
      object(object(object(&root.json(), "unsigned"), "m.relations"), "m.thread");
  if (const Value* count = summary ? summary->find("count") : nullptr; count && count->as_u64()) {
    item.reply_count = *count->as_u64();
  }
  if (const Value* latest = object(summary, "latest_event"))
    item.latest_event = details_of(*latest);
  return item;
}

// The senders a page of thread roots names (each root's and its latest reply's), whose profiles
// the list loads before it shows the page.
std::vector<std::string> senders_of(const std::vector<Event>& roots) {
  std::vector<std::string> senders;
  for (const auto& root : roots) {
    if (auto item = item_of(root)) {
      senders.push_back(item->root.sender);
      if (item->latest_event) senders.push_back(item->latest_event->sender);
    }
  }
  return senders;
}

// The root a thread reply names.
const base::json::String* thread_root_of(const Event& e) {
  const Value* rel = object(&e.content(), "m.relates_to");
  const auto* type = string(rel, "rel_type");
  if (!type || *type != "m.thread") return nullptr;
  return string(rel, "event_id");
}

using State = ThreadListPaginationState;

// When the thread was last active: its latest event's time, else its root's.
std::uint64_t activity(const ThreadListItem& item) {
  if (item.latest_event && item.latest_event->timestamp) return item.latest_event->timestamp;
  return item.root.timestamp;
}

// The listed items with a page's, both newest activity first. A page of the server's list
// follows the listed ones, but one that a scan of the room's history found may hold threads
// more active than some listed: each goes before the first listed one less recently active.
std::vector<ThreadListItemPtr> merged(std::vector<ThreadListItemPtr> listed,
                                      std::vector<ThreadListItemPtr> page) {
  std::vector<ThreadListItemPtr> out;
  out.reserve(listed.size() + page.size());
  auto l = listed.begin();
  auto p = page.begin();
  while (l != listed.end() || p != page.end()) {
    bool from_page = l == listed.end() || (p != page.end() && activity(**p) > activity(**l));
    out.push_back(std::move(from_page ? *p++ : *l++));
  }
  return out;
}

// What a member event says of its user's profile; none when it names neither.
std::optional<Profile> profile_of(const Event& member) {
  Profile p;
  if (auto n = member.content_str("displayname")) p.display_name = std::string(*n);
  if (auto a = member.content_str("avatar_url")) p.avatar_url = std::string(*a);
  if (!p.display_name && !p.avatar_url) return std::nullopt;
  return p;
}

// When an edit was sent: its time, then its id, as the server orders a root's edits.
std::pair<std::int64_t, std::string_view> edit_order(const Value& edit) {
  const Value* ts = edit.find("origin_server_ts");
  const auto* id = string(&edit, "event_id");
  return {ts ? ts->as_i64().value_or(0) : 0, id ? std::string_view(*id) : std::string_view()};
}

// The event a redaction names: in its content from room version 11, at the top level before.
const base::json::String* redacted_by(const Event& e) {
  if (e.type() != "m.room.redaction") return nullptr;
  if (const auto* in_content = string(&e.content(), "redacts")) return in_content;
  return string(&e.json(), "redacts");
}

// The raw event (a root or a thread's latest reply) with `e` applied: its redaction, or an edit of
// it by its own sender of its own type, bundled as the server bundles an event's newest edit when
// it is newer than the one bundled already. None when `e` changes nothing of it.
std::optional<Value> revised_root(const Value& root, const Event& e,
                                  std::string_view room_version) {
  const auto* root_id = string(&root, "event_id");
  if (!root_id || is_redacted(root)) return std::nullopt;
  if (const auto* target = redacted_by(e)) {
    if (*target != *root_id) return std::nullopt;
    return redact_event(root, room_version, &e.json());
  }
  const Value* rel = object(&e.content(), "m.relates_to");
  const auto* rel_type = string(rel, "rel_type");
  const auto* target = string(rel, "event_id");
  if (!rel_type || *rel_type != "m.replace" || !target || *target != *root_id) return std::nullopt;
  const auto* root_sender = string(&root, "sender");
  const auto* root_type = string(&root, "type");
  if (!root_sender || *root_sender != e.sender() || !root_type || *root_type != e.type() ||
      !object(&e.content(), "m.new_content") || e.state_key()) {
    return std::nullopt;
  }
  const Value* u = object(&root, "unsigned");
  const Value* relations = object(u, "m.relations");
  if (const Value* bundled = object(relations, "m.replace");
      bundled && edit_order(*bundled) >= edit_order(e.json())) {
    return std::nullopt;
  }
  Value edit = e.json();
  edit.erase("unsigned");
  Value bundle = relations ? *relations : Value::empty_object();
  bundle.set("m.replace", std::move(edit));
  Value unsigned_data = u ? *u : Value::empty_object();
  unsigned_data.set("m.relations", std::move(bundle));
  Value out = root;
  out.set("unsigned", std::move(unsigned_data));
  return out;
}

// `v` with `value` put at `path`, each object on the way copied (or made where missing).
Value with_at(const Value& v, std::span<const std::string_view> path, Value value) {
  if (path.empty()) return value;
  Value out = v.is_object() ? v : Value::empty_object();
  const Value* inner = v.find(path.front());
  out.set(path.front(), with_at(inner ? *inner : Value::empty_object(), path.subspan(1),
                                std::move(value)));
  return out;
}

constexpr std::string_view kLatestPath[] = {"unsigned", "m.relations", "m.thread",
                                            "latest_event"};
constexpr std::string_view kEditPath[] = {"unsigned", "m.relations", "m.replace"};

const Value* at_path(const Value& v, std::span<const std::string_view> path) {
  const Value* at = &v;
  for (auto key : path) {
    at = at->find(key);
    if (!at) return nullptr;
  }
  return at;
}

bool sealed(const Value& event) {
  const auto* type = string(&event, "type");
  return type && *type == "m.room.encrypted" && !event.find("state_key");
}

// The cleartext of a late decryption in place of `old`: the bundles the server gave with the
// sealed event stay, whatever the copy the key was waiting with held.
Value opened_in_place(const Value& old, const Event& opened) {
  Value out = opened.json();
  if (const Value* u = old.find("unsigned"); u && !out.find("unsigned")) out.set("unsigned", *u);
  return out;
}

// The item with a late decryption applied to its root, the root's bundled edit or its latest
// reply; none when the event is none of these.
std::optional<ThreadListItem> opened_item(const ThreadListItem& item, const Event& opened) {
  auto id = opened.event_id();
  if (!id) return std::nullopt;
  std::optional<ThreadListItem> out;
  auto copy = [&]() -> ThreadListItem& {
    if (!out) out = item;
    return *out;
  };
  if (item.root.raw) {
    if (item.root.event_id == *id && sealed(*item.root.raw)) {
      copy().root.raw = std::make_shared<const Value>(opened_in_place(*item.root.raw, opened));
    }
    const Value& root = out ? *out->root.raw : *item.root.raw;
    if (const Value* edit = at_path(root, kEditPath); edit && sealed(*edit)) {
      if (const auto* edit_id = string(edit, "event_id"); edit_id && *edit_id == *id) {
        copy().root.raw = std::make_shared<const Value>(
            with_at(root, kEditPath, opened_in_place(*edit, opened)));
      }
    }
  }
  if (item.latest_event && item.latest_event->event_id == *id && item.latest_event->raw &&
      sealed(*item.latest_event->raw)) {
    copy().latest_event->raw =
        std::make_shared<const Value>(opened_in_place(*item.latest_event->raw, opened));
  }
  return out;
}

}  // namespace

base::Task<std::vector<Event>> readable_thread_roots(std::shared_ptr<Client> client,
                                                     RoomId room_id, std::vector<Event> roots) {
  // Where each sealed event sits: its root, and the path inside it (none for the root itself).
  struct Slot {
    std::size_t root;
    std::span<const std::string_view> path;
  };
  std::vector<Slot> slots;
  std::vector<Event> sealed_events;
  for (std::size_t k = 0; k < roots.size(); ++k) {
    const Value& json = roots[k].json();
    if (sealed(json)) {
      slots.push_back({k, {}});
      sealed_events.push_back(roots[k]);
    }
    for (std::span<const std::string_view> path :
         {std::span<const std::string_view>(kLatestPath), std::span<const std::string_view>(kEditPath)}) {
      const Value* nested = at_path(json, path);
      if (!nested || !nested->is_object() || !sealed(*nested)) continue;
      slots.push_back({k, path});
      sealed_events.emplace_back(*nested);
    }
  }
  if (sealed_events.empty()) co_return roots;
  auto request = client->decrypt_room_events(std::move(room_id), std::move(sealed_events));
  auto page = co_await std::move(request);
  if (!page) co_return roots;
  // A root's own cleartext first (it keeps the sealed event's bundles), then its bundles'.
  for (std::size_t k = 0; k < slots.size() && k < page->size(); ++k) {
    if (!slots[k].path.empty() || !(*page)[k]) continue;
    roots[slots[k].root] = std::move((*page)[k]->event);
  }
  for (std::size_t k = 0; k < slots.size() && k < page->size(); ++k) {
    if (slots[k].path.empty() || !(*page)[k]) continue;
    Event& root = roots[slots[k].root];
    root = Event(with_at(root.json(), slots[k].path, std::move((*page)[k]->event.json())));
  }
  co_return roots;
}

struct ThreadListService::Private {
  base::AsyncMutex pagination_;
  base::watch::Sender<ThreadListPaginationState> state_ = base::watch::channel(State{}).first;
  // Under the service's mutex. Where the service's own tasks run: its first pagination's executor.
  std::optional<asio::any_io_executor> executor_;
  // A sync named a thread the list does not hold: the server's first page is read again, once
  // more after a running read when another such sync came meanwhile.
  bool first_page_wanted_ = false;
  bool first_page_running_ = false;
  std::optional<base::AbortHandle> first_page_task_;
  std::optional<std::uint64_t> late_listener_;
};

std::expected<std::shared_ptr<ThreadListService>, Error> ThreadListService::create(
    std::shared_ptr<Client> client, RoomId room_id, ThreadListOptions options) {
  auto service = std::make_shared<ThreadListService>(client, std::move(room_id), options);
  std::weak_ptr<ThreadListService> weak = service;
  service->listener_ = client->add_sync_listener([weak](const SyncResult& r) {
    if (auto s = weak.lock()) s->receive_sync(r);
  });
  service->p_->late_listener_ =
      client->add_late_decryption_listener([weak](const std::vector<LateDecryption>& late) {
        if (auto s = weak.lock()) s->receive_late_decryptions(late);
      });
  return service;
}

ThreadListService::ThreadListService(std::shared_ptr<Client> client, RoomId room_id,
                                     ThreadListOptions options)
    : client_(std::move(client)),
      room_id_(std::move(room_id)),
      options_(options),
      p_(std::make_unique<Private>()) {}

ThreadListService::~ThreadListService() {
  if (listener_) client_->remove_sync_listener(*listener_);
  if (p_->late_listener_) client_->remove_late_decryption_listener(*p_->late_listener_);
  if (p_->first_page_task_) p_->first_page_task_->abort();
}

std::vector<ThreadListItemPtr> ThreadListService::items() const {
  std::lock_guard lock(mu_);
  return published_;
}

Subscribed<ThreadListItemPtr> ThreadListService::subscribe_items() {
  std::lock_guard lock(mu_);
  return publisher_.subscribe(published_);
}

void ThreadListService::end_item_subscriptions() {
  std::lock_guard lock(mu_);
  publisher_.close();
}

ThreadListPaginationState ThreadListService::pagination_state() const {
  std::lock_guard lock(mu_);
  return p_->state_.borrow();
}

base::watch::Receiver<ThreadListPaginationState> ThreadListService::subscribe_pagination_state()
    const {
  std::lock_guard lock(mu_);
  return p_->state_.subscribe();
}

void ThreadListService::end_pagination_subscriptions() {
  std::lock_guard lock(mu_);
  // The old channel's receivers see its last state, then its end; later ones get the new one.
  p_->state_ = base::watch::channel(p_->state_.borrow()).first;
}

void ThreadListService::set_state_locked(State s) {
  p_->state_.send_if_modified([&](State& have) {
    if (have == s) return false;
    have = s;
    return true;
  });
}

std::vector<std::string> ThreadListService::learn_profiles_locked(
    std::span<const Event> member_events) {
  std::vector<std::string> changed;
  for (const auto& e : member_events) {
    auto user = e.state_key();
    if (e.type() != "m.room.member" || !user) continue;
    std::string key(*user);
    auto profile = profile_of(e);
    auto it = profiles_.find(key);
    if (!profile) {
      if (it == profiles_.end()) continue;
      profiles_.erase(it);
    } else if (it != profiles_.end() && it->second == *profile) {
      continue;
    } else {
      profiles_[key] = std::move(*profile);
    }
    changed.push_back(std::move(key));
  }
  return changed;
}

ThreadListItem ThreadListService::with_profiles_locked(ThreadListItem item) const {
  auto profile = [&](ThreadEventDetails& d) {
    auto it = profiles_.find(d.sender);
    d.sender_profile = it == profiles_.end() ? std::nullopt : std::optional<Profile>(it->second);
  };
  profile(item.root);
  if (item.latest_event) profile(*item.latest_event);
  return item;
}

base::Task<void> ThreadListService::load_profiles(std::vector<std::string> senders) {
  bool load_members = false;
  {
    std::lock_guard lock(mu_);
    load_members = !members_loaded_;
  }
  if (load_members) {
    auto request = client_->members(room_id_);
    auto members = co_await std::move(request);
    std::lock_guard lock(mu_);
    if (members) {
      learn_profiles_locked(*members);
      members_loaded_ = true;
    }
  }
  std::sort(senders.begin(), senders.end());
  senders.erase(std::unique(senders.begin(), senders.end()), senders.end());
  for (const auto& sender : senders) {
    {
      std::lock_guard lock(mu_);
      if (profiles_.contains(sender)) continue;
    }
    auto user = UserId::parse(sender);
    if (!user) continue;
    auto request = client_->member(room_id_, std::move(*user));
    auto member = co_await std::move(request);
    if (!member || !*member) continue;
    std::lock_guard lock(mu_);
    learn_profiles_locked(std::span<const Event>(&**member, 1));
  }
}

void ThreadListService::publish_locked() {
  auto diffs = diff_lists(
      published_, items_,
      [](const ThreadListItemPtr& i) -> std::string_view { return i->root.event_id; },
      [](const ThreadListItemPtr& a, const ThreadListItemPtr& b) { return a == b; });
  published_ = items_;
  publisher_.publish(diffs);
}

base::Task<std::expected<void, Error>> ThreadListService::paginate() {
  auto executor = co_await asio::this_coro::executor;
  {
    std::lock_guard lock(mu_);
    if (!p_->executor_) p_->executor_ = executor;
  }
  // Another pagination runs: this one has nothing to do.
  auto guard = p_->pagination_.try_lock();
  if (!guard) co_return std::expected<void, Error>{};
  ThreadsOptions options;
  options.include = options_.include;
  options.limit = options_.page_size;
  {
    std::lock_guard lock(mu_);
    State s = p_->state_.borrow();
    if (s.kind != State::Kind::Idle || s.end_reached) co_return std::expected<void, Error>{};
    options.from = token_;
    set_state_locked({State::Kind::Loading, false});
  }
  auto request = client_->threads(room_id_, std::move(options));
  auto page = co_await std::move(request);
  if (page) {
    auto reading = readable_thread_roots(client_, room_id_, std::move(page->chunk));
    page->chunk = co_await std::move(reading);
    auto senders = senders_of(page->chunk);
    co_await load_profiles(std::move(senders));
  }
  std::lock_guard lock(mu_);
  if (!page) {
    set_state_locked({State::Kind::Idle, false});
    co_return std::unexpected(std::move(page.error()));
  }
  std::unordered_set<std::string> listed;
  for (const auto& i : items_) listed.insert(i->root.event_id);
  std::vector<ThreadListItemPtr> fresh;
  for (const auto& root : page->chunk) {
    auto item = item_of(root);
    // A root already listed (a sync moved it up meanwhile) keeps its place.
    if (!item || !listed.insert(item->root.event_id).second) continue;
    fresh.push_back(std::make_shared<const ThreadListItem>(with_profiles_locked(std::move(*item))));
  }
  items_ = merged(std::move(items_), std::move(fresh));
  token_ = page->next_batch;
  publish_locked();
  set_state_locked({State::Kind::Idle, !page->next_batch});
  co_return std::expected<void, Error>{};
}

base::Task<void> ThreadListService::merge_first_page() {
  auto guard = co_await p_->pagination_.lock();
  ThreadsOptions options;
  options.include = options_.include;
  options.limit = options_.page_size;
  auto request = client_->threads(room_id_, std::move(options));
  auto page = co_await std::move(request);
  // The next reply that names a thread still missing asks again.
  if (!page) co_return;
  auto reading = readable_thread_roots(client_, room_id_, std::move(page->chunk));
  page->chunk = co_await std::move(reading);
  auto senders = senders_of(page->chunk);
  co_await load_profiles(std::move(senders));
  std::lock_guard lock(mu_);
  std::unordered_map<std::string, std::uint64_t> listed;
  for (const auto& i : items_) listed.emplace(i->root.event_id, i->reply_count);
  std::vector<ThreadListItemPtr> fresh;
  std::unordered_set<std::string> replaced, taken;
  for (const auto& root : page->chunk) {
    auto item = item_of(root);
    if (!item || !taken.insert(item->root.event_id).second) continue;
    // A listed thread keeps its item unless the server counts more replies than the syncs did:
    // one came while this page was asked for, when the thread was not listed yet.
    auto [at, fresh_root] = listed.emplace(item->root.event_id, item->reply_count);
    if (!fresh_root) {
      if (item->reply_count <= at->second) continue;
      at->second = item->reply_count;
      replaced.insert(item->root.event_id);
    }
    fresh.push_back(std::make_shared<const ThreadListItem>(with_profiles_locked(std::move(*item))));
  }
  if (fresh.empty()) co_return;
  std::erase_if(items_, [&](const ThreadListItemPtr& i) {
    return replaced.contains(i->root.event_id);
  });
  items_ = merged(std::move(items_), std::move(fresh));
  publish_locked();
}

base::Task<void> ThreadListService::follow_first_page(std::weak_ptr<ThreadListService> weak) {
  for (;;) {
    auto self = weak.lock();
    if (!self) co_return;
    {
      std::lock_guard lock(self->mu_);
      if (!self->p_->first_page_wanted_) {
        self->p_->first_page_running_ = false;
        co_return;
      }
      self->p_->first_page_wanted_ = false;
    }
    auto merging = self->merge_first_page();
    co_await std::move(merging);
  }
}

base::Task<void> ThreadListService::reset() {
  auto guard = co_await p_->pagination_.lock();
  std::lock_guard lock(mu_);
  token_.reset();
  items_.clear();
  publish_locked();
  set_state_locked({State::Kind::Idle, false});
}

void ThreadListService::receive_late_decryptions(const std::vector<LateDecryption>& late) {
  std::lock_guard lock(mu_);
  bool changed = false;
  for (const auto& l : late) {
    if (l.room_id != room_id_.str()) continue;
    for (auto& item : items_) {
      auto opened = opened_item(*item, l.event.event);
      if (!opened) continue;
      item = std::make_shared<const ThreadListItem>(std::move(*opened));
      changed = true;
    }
  }
  if (changed) publish_locked();
}

void ThreadListService::receive_sync(const SyncResult& result) {
  auto room = result.response.rooms.join.find(room_id_.str());
  if (room == result.response.rooms.join.end()) return;
  const auto& events = room->second.timeline.events;
  // Roots of this response: a thread started in it joins the list.
  std::unordered_map<std::string_view, const Event*> in_response;
  for (const auto& e : events) {
    if (auto id = e.event_id()) in_response.emplace(*id, &e);
  }
  auto own = client_->user_id();
  std::string room_version;
  if (auto info = client_->room(room_id_); info && info->room_version) {
    room_version = *info->room_version;
  }
  std::unique_lock lock(mu_);
  bool changed = false;
  // A reply to a thread whose root came in an earlier response: the server lists that thread.
  bool unlisted = false;
  // Profiles the response changes, on the items already listed too.
  std::vector<Event> members;
  for (const auto* list : {&room->second.state.events, &events}) {
    for (const auto& e : *list) {
      if (e.type() == "m.room.member") members.push_back(e);
    }
  }
  auto renamed = learn_profiles_locked(members);
  if (!renamed.empty()) {
    auto concerns = [&](const ThreadListItem& i) {
      auto named = [&](const std::string& u) {
        return std::find(renamed.begin(), renamed.end(), u) != renamed.end();
      };
      return named(i.root.sender) || (i.latest_event && named(i.latest_event->sender));
    };
    for (auto& item : items_) {
      if (!concerns(*item)) continue;
      item = std::make_shared<const ThreadListItem>(with_profiles_locked(*item));
      changed = true;
    }
  }
  for (const auto& e : events) {
    const auto* root = thread_root_of(e);
    if (!root) continue;
    auto it = std::find_if(items_.begin(), items_.end(),
                           [&](const ThreadListItemPtr& i) { return i->root.event_id == *root; });
    if (it == items_.end()) {
      auto found = in_response.find(*root);
      if (found == in_response.end()) {
        unlisted = true;
        continue;
      }
      auto fresh = item_of(*found->second);
      if (!fresh) continue;
      bool mine = own && (fresh->root.sender == *own || e.sender() == *own);
      if (options_.include == ThreadListInclude::Participated && !mine) continue;
      items_.insert(items_.begin(), std::make_shared<const ThreadListItem>(
                                        with_profiles_locked(std::move(*fresh))));
      it = items_.begin();
      changed = true;
    }
    auto latest = details_of(e.json());
    if (!latest) continue;
    // A reply the list already counts (the server's latest one) is not counted twice.
    if ((*it)->latest_event && (*it)->latest_event->event_id == latest->event_id) continue;
    auto updated = std::make_shared<ThreadListItem>(**it);
    updated->reply_count += 1;
    updated->latest_event = std::move(latest);
    *updated = with_profiles_locked(std::move(*updated));
    items_.erase(it);
    items_.insert(items_.begin(), std::move(updated));
    changed = true;
  }
  // An edit or the redaction of a listed root or latest reply: its item shows the event as it
  // now stands.
  for (const auto& e : events) {
    for (auto& item : items_) {
      auto root = item->root.raw ? revised_root(*item->root.raw, e, room_version) : std::nullopt;
      const auto* latest = item->latest_event ? item->latest_event->raw.get() : nullptr;
      auto reply = latest ? revised_root(*latest, e, room_version) : std::nullopt;
      if (!root && !reply) continue;
      auto updated = std::make_shared<ThreadListItem>(*item);
      if (root) updated->root.raw = std::make_shared<const Value>(std::move(*root));
      if (reply) updated->latest_event->raw = std::make_shared<const Value>(std::move(*reply));
      item = std::move(updated);
      changed = true;
    }
  }
  if (changed) publish_locked();
  if (!unlisted) return;
  p_->first_page_wanted_ = true;
  // Before the first page the list holds no thread to miss: that page brings this one too.
  if (p_->first_page_running_ || !p_->executor_) return;
  p_->first_page_running_ = true;
  auto executor = *p_->executor_;
  lock.unlock();
  auto handle = base::spawn(executor, follow_first_page(weak_from_this())).abort_handle();
  lock.lock();
  p_->first_page_task_ = std::move(handle);
}

}  // namespace mxc::ui
