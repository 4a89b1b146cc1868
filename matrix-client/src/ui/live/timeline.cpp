#include "mxc/ui/timeline.hpp"

#include <algorithm>
#include <asio/this_coro.hpp>
#include <chrono>
#include <type_traits>
#include <variant>

#include "base/crypto/uuid.hpp"
#include "base/runtime/blocking.hpp"
#include "mxc/types/ids.hpp"

namespace mxc::ui {

using base::json::Value;

namespace {

Error invalid(std::string what) {
  return Error::make(ErrorKind::InvalidInput, std::move(what));
}

std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// Newest-first pages become oldest-first runs.
std::vector<Event> reversed(std::vector<Event> events) {
  std::reverse(events.begin(), events.end());
  return events;
}

// A cache page's events, oldest first.
std::vector<Event> events_of(store::CachedPage page) {
  std::vector<Event> events;
  events.reserve(page.events.size());
  for (auto& c : page.events) events.push_back(std::move(c.event));
  return events;
}

bool has_create_event(const std::vector<Event>& events) {
  return std::any_of(events.begin(), events.end(),
                     [](const Event& e) { return e.type() == "m.room.create" && e.is_state(); });
}

std::map<std::string, Profile> profiles_of(const std::vector<Event>& members) {
  std::map<std::string, Profile> out;
  for (const auto& m : members) {
    auto key = m.state_key();
    if (!key) continue;
    Profile p;
    if (auto n = m.content_str("displayname")) p.display_name = std::string(*n);
    if (auto a = m.content_str("avatar_url")) p.avatar_url = std::string(*a);
    out[std::string(*key)] = std::move(p);
  }
  return out;
}

}  // namespace

Timeline::Timeline(std::shared_ptr<Client> client, RoomId room_id, TimelineFocus focus)
    : client_(std::move(client)),
      room_id_(std::move(room_id)),
      focus_(focus),
      state_(std::move(focus), client_->user_id().value_or("")),
      snapshot_(std::make_shared<const std::vector<TimelineItemPtr>>()) {}

Timeline::~Timeline() {
  if (listener_) client_->remove_sync_listener(*listener_);
  if (echo_task_) echo_task_->abort();
}

base::Task<std::expected<std::shared_ptr<Timeline>, Error>> Timeline::build(
    std::shared_ptr<Client> client, RoomId room_id, TimelineFocus focus, TimelineOptions options) {
  if (!client->user_id()) {
    co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "not logged in"));
  }
  if (!client->room(room_id)) co_return std::unexpected(invalid("unknown room: " + room_id.str()));
  std::optional<EventId> focus_event;
  if (focus.kind != TimelineFocus::Kind::Live) {
    auto id = EventId::parse(focus.event_id);
    if (!id) co_return std::unexpected(invalid("invalid event id: " + focus.event_id));
    focus_event = std::move(*id);
  }
  if (focus.thread_root && !EventId::parse(*focus.thread_root)) {
    co_return std::unexpected(invalid("invalid thread root: " + *focus.thread_root));
  }
  auto timeline = std::make_shared<Timeline>(client, room_id, focus);
  timeline->focus_event_ = std::move(focus_event);
  auto members_request = client->members(room_id, {"join", "invite"});
  auto members = co_await std::move(members_request);
  if (members) {
    std::lock_guard lock(timeline->mu_);
    timeline->state_.set_member_profiles(profiles_of(*members));
  }
  // Listening before the first events are read: what a sync brings meanwhile is newer than
  // them, and what both bring is held once. (A timeline around an event takes only the keys
  // of its events from syncs.)
  std::weak_ptr<Timeline> weak = timeline;
  timeline->listener_ = client->add_sync_listener([weak](const SyncResult& r) {
    if (auto t = weak.lock()) t->receive_sync(r);
  });
  if (focus.kind != TimelineFocus::Kind::Event) {
    auto [echoes, updates] = client->send_queue().subscribe_room(timeline->room_id_);
    timeline->reset_local_echoes(echoes);
    auto executor = co_await asio::this_coro::executor;
    auto follow = follow_send_queue(weak, std::move(updates));
    timeline->echo_task_ = base::spawn(executor, std::move(follow)).abort_handle();
  }
  if (focus.kind == TimelineFocus::Kind::Live) {
    auto marker_request = client->room_account_data(room_id, "m.fully_read");
    auto marker = co_await std::move(marker_request);
    if (marker && *marker) {
      if (const Value* id = (*marker)->find("event_id"); id && id->as_string()) {
        std::lock_guard lock(timeline->mu_);
        timeline->state_.set_read_marker(*id->as_string());
      }
    }
  }
  auto loaded = co_await timeline->load_initial(options);
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  {
    std::lock_guard lock(timeline->mu_);
    timeline->flush_locked();
  }
  co_return timeline;
}

base::Task<std::expected<void, Error>> Timeline::load_initial(TimelineOptions options) {
  switch (focus_.kind) {
    case TimelineFocus::Kind::Live: {
      // The newest cached events, without the network.
      auto cache = client_->event_cache();
      auto read = [cache, room = room_id_.str(), n = options.initial_events] {
        return cache->paginate_backwards(room, std::nullopt, n);
      };
      auto page = co_await base::blocking(std::move(read));
      if (!page) co_return std::unexpected(std::move(page.error()));
      co_await prepend_cached(std::move(*page));
      co_return std::expected<void, Error>{};
    }
    case TimelineFocus::Kind::Thread: {
      auto root_request = client_->load_event(room_id_, *focus_event_);
      auto root = co_await std::move(root_request);
      if (!root) co_return std::unexpected(std::move(root.error()));
      std::vector<Event> root_event;
      root_event.push_back(std::move(root->event));
      root_event = co_await decrypted(std::move(root_event));
      thread_root_ = std::move(root_event.front());
      auto first = co_await paginate_backwards(options.initial_events);
      if (!first) co_return std::unexpected(std::move(first.error()));
      co_return std::expected<void, Error>{};
    }
    case TimelineFocus::Kind::Event: {
      auto request = client_->context(room_id_, *focus_event_, options.initial_events);
      auto page = co_await std::move(request);
      if (!page) co_return std::unexpected(std::move(page.error()));
      if (!page->event) co_return std::unexpected(invalid("the server did not give the event"));
      std::vector<Event> events = reversed(std::move(page->events_before));
      events.push_back(std::move(*page->event));
      for (auto& e : page->events_after) events.push_back(std::move(e));
      events = co_await decrypted(std::move(events));
      std::lock_guard lock(mu_);
      state_.push_back_events(std::move(events));
      back_token_ = page->start;
      back_started_ = true;
      forward_token_ = page->end;
      end_reached_ = !page->end;
      if (!page->start) state_.set_start_reached(true);
      co_return std::expected<void, Error>{};
    }
  }
  co_return std::expected<void, Error>{};
}

base::Task<std::vector<Event>> Timeline::decrypted(std::vector<Event> events) {
  for (auto& e : events) {
    if (e.type() != "m.room.encrypted" || e.is_state()) continue;
    auto request = client_->decrypt_room_event(room_id_, e);
    auto d = co_await std::move(request);
    if (d) e = std::move(d->event);
  }
  co_return events;
}

base::Task<bool> Timeline::prepend_cached(store::CachedPage page) {
  bool start = page.reached_start;
  auto events = co_await decrypted(events_of(std::move(page)));
  std::lock_guard lock(mu_);
  state_.push_front_events(std::move(events));
  if (start) state_.set_start_reached(true);
  flush_locked();
  co_return start;
}

TimelineItems Timeline::items() const {
  std::lock_guard lock(mu_);
  return snapshot_;
}

TimelineSubscribed Timeline::subscribe() {
  std::lock_guard lock(mu_);
  return publisher_.subscribe(*snapshot_);
}

void Timeline::flush_locked() {
  auto diffs = state_.take_diffs();
  if (diffs.empty()) return;
  snapshot_ = std::make_shared<const std::vector<TimelineItemPtr>>(state_.items());
  publisher_.publish(diffs);
}

bool Timeline::start_reached() const {
  std::lock_guard lock(mu_);
  return state_.start_reached();
}

bool Timeline::end_reached() const {
  std::lock_guard lock(mu_);
  return end_reached_;
}

std::optional<std::string> Timeline::latest_event_id() const {
  std::lock_guard lock(mu_);
  return state_.latest_event_id();
}

base::Task<std::expected<bool, Error>> Timeline::paginate_backwards(std::uint16_t count) {
  auto guard = co_await back_lock_.lock();
  if (start_reached()) co_return true;
  if (count == 0) co_return false;
  switch (focus_.kind) {
    case TimelineFocus::Kind::Live:
      co_return co_await paginate_live_backwards(count);
    case TimelineFocus::Kind::Thread:
      co_return co_await paginate_thread_backwards(count);
    case TimelineFocus::Kind::Event:
      break;
  }
  co_return co_await paginate_messages_backwards(count);
}

// Through the event cache, which fills its gaps from the server.
base::Task<std::expected<bool, Error>> Timeline::paginate_live_backwards(std::uint16_t count) {
  std::optional<std::string> oldest;
  {
    std::lock_guard lock(mu_);
    oldest = state_.oldest_event_id();
  }
  std::optional<store::EventPosition> before;
  if (oldest) {
    auto cache = client_->event_cache();
    auto find = [cache, room = room_id_.str(), id = *oldest] {
      return cache->find_event(room, id);
    };
    auto found = co_await base::blocking(std::move(find));
    if (!found) co_return std::unexpected(std::move(found.error()));
    // Not in the cache's timeline: the server's pages from where the timeline began.
    if (!*found || !(*found)->position) co_return co_await paginate_messages_backwards(count);
    before = (*found)->position;
  }
  auto request = client_->paginate_backwards(room_id_, before, count);
  auto page = co_await std::move(request);
  if (!page) co_return std::unexpected(std::move(page.error()));
  co_return co_await prepend_cached(std::move(*page));
}

base::Task<std::expected<bool, Error>> Timeline::paginate_messages_backwards(std::uint16_t count) {
  MessagesOptions options;
  {
    std::lock_guard lock(mu_);
    if (back_started_ && !back_token_) {
      state_.set_start_reached(true);
      flush_locked();
      co_return true;
    }
    options.from = back_token_;
  }
  options.limit = count;
  auto request = client_->messages(room_id_, std::move(options));
  auto page = co_await std::move(request);
  if (!page) co_return std::unexpected(std::move(page.error()));
  bool start = !page->end || page->chunk.empty() || has_create_event(page->chunk);
  auto events = co_await decrypted(reversed(std::move(page->chunk)));
  std::lock_guard lock(mu_);
  state_.push_front_events(std::move(events));
  back_token_ = page->end;
  back_started_ = true;
  if (start) state_.set_start_reached(true);
  flush_locked();
  co_return start;
}

base::Task<std::expected<bool, Error>> Timeline::paginate_thread_backwards(std::uint16_t count) {
  RelationsOptions options;
  options.rel_type = "m.thread";
  options.limit = count;
  {
    std::lock_guard lock(mu_);
    options.from = back_token_;
  }
  auto request = client_->relations(room_id_, *focus_event_, std::move(options));
  auto page = co_await std::move(request);
  if (!page) co_return std::unexpected(std::move(page.error()));
  auto events = co_await decrypted(reversed(std::move(page->chunk)));
  std::lock_guard lock(mu_);
  state_.push_front_events(std::move(events));
  back_token_ = page->next_batch;
  back_started_ = true;
  if (!page->next_batch) {
    // The root stands before its oldest reply.
    if (thread_root_) state_.push_front_events(std::span<const Event>(&*thread_root_, 1));
    state_.set_start_reached(true);
  }
  flush_locked();
  co_return state_.start_reached();
}

base::Task<std::expected<bool, Error>> Timeline::paginate_forwards(std::uint16_t count) {
  if (focus_.kind != TimelineFocus::Kind::Event) {
    co_return std::unexpected(invalid("only timelines focused on an event paginate forwards"));
  }
  auto guard = co_await forward_lock_.lock();
  MessagesOptions options;
  options.dir = api::Direction::Forward;
  options.limit = count;
  {
    std::lock_guard lock(mu_);
    if (end_reached_) co_return true;
    options.from = forward_token_;
  }
  if (count == 0) co_return false;
  auto request = client_->messages(room_id_, std::move(options));
  auto page = co_await std::move(request);
  if (!page) co_return std::unexpected(std::move(page.error()));
  bool empty = page->chunk.empty();
  auto events = co_await decrypted(std::move(page->chunk));
  std::lock_guard lock(mu_);
  state_.push_back_events(std::move(events));
  end_reached_ = !page->end || empty;
  forward_token_ = page->end;
  flush_locked();
  co_return end_reached_;
}

void Timeline::receive_sync(const SyncResult& result) {
  {
    // Keys that came with this response open events read before it.
    std::lock_guard lock(mu_);
    bool opened = false;
    for (const auto& late : result.late_decryptions) {
      if (late.room_id == room_id_.str())
        opened |= state_.replace_encrypted_event(late.event.event);
    }
    if (opened) flush_locked();
  }
  if (focus_.kind == TimelineFocus::Kind::Event) return;
  const auto& rooms = result.response.rooms;
  const mxc::Timeline* timeline = nullptr;
  const EventList* state = nullptr;
  const EventList* account_data = nullptr;
  if (auto it = rooms.join.find(room_id_.str()); it != rooms.join.end()) {
    timeline = &it->second.timeline;
    state = &it->second.state;
    account_data = &it->second.account_data;
  } else if (auto left = rooms.leave.find(room_id_.str()); left != rooms.leave.end()) {
    timeline = &left->second.timeline;
    state = &left->second.state;
    account_data = &left->second.account_data;
  } else {
    return;
  }
  std::lock_guard lock(mu_);
  if (timeline->limited && !timeline->events.empty()) {
    // A gap between what the timeline holds and these events: start again from them; back
    // pagination goes through the gap, which the event cache fills.
    state_.clear_events();
  }
  state_.apply_state_events(state->events);
  state_.push_back_events(timeline->events);
  for (const auto& e : account_data->events) {
    if (e.type() != "m.fully_read") continue;
    if (auto id = e.content_str("event_id")) state_.set_read_marker(std::string(*id));
  }
  flush_locked();
}

// ---- receipts and reactions ----

base::Task<std::expected<void, Error>> Timeline::mark_as_read(ReceiptType type) {
  auto latest = latest_event_id();
  if (!latest) co_return std::expected<void, Error>{};
  auto event_id = EventId::parse(*latest);
  if (!event_id) co_return std::unexpected(invalid("invalid event id: " + *latest));
  if (type == ReceiptType::FullyRead) {
    ReadMarkers markers;
    markers.fully_read = *event_id;
    auto request = client_->set_read_markers(room_id_, std::move(markers));
    co_return co_await std::move(request);
  }
  std::optional<std::string> thread;
  if (const std::string* root = focus_.thread()) {
    thread = *root;
  } else {
    auto versions_request = client_->api().versions();
    auto versions = co_await std::move(versions_request);
    if (versions && versions->supports(4)) thread = "main";
  }
  std::string_view name = type == ReceiptType::Read ? "m.read" : "m.read.private";
  if (auto info = client_->room(room_id_)) {
    auto have = info->own_receipt(name, thread.value_or(""));
    if (have && have->event_id == *latest) co_return std::expected<void, Error>{};
  }
  auto request = client_->send_receipt(room_id_, type, std::move(*event_id), std::move(thread));
  co_return co_await std::move(request);
}

base::Task<std::expected<void, Error>> Timeline::toggle_reaction(std::string item_id,
                                                                 std::string key) {
  std::optional<std::string> target;
  std::optional<ReactionSender> own;
  std::optional<EventId> own_reaction;
  {
    std::lock_guard lock(mu_);
    auto item = state_.find_item(item_id);
    if (!item) co_return std::unexpected(invalid("no item " + item_id + " in the timeline"));
    target = item->as_event()->known_event_id();
    if (!target) co_return std::unexpected(invalid("the item has not been sent yet"));
    own = state_.own_reaction(*target, key);
    if (own && own->transaction_id && !own->event_id) {
      // Still on its way: dropped here; the toggle that sends it redacts it once it is sent.
      state_.remove_local_reaction(*own->transaction_id);
      flush_locked();
      co_return std::expected<void, Error>{};
    }
    if (own) {
      auto reaction = EventId::parse(*own->event_id);
      if (!reaction) co_return std::unexpected(invalid("invalid event id: " + *own->event_id));
      own_reaction = std::move(*reaction);
      if (own->transaction_id) state_.remove_local_reaction(*own->transaction_id);
      state_.hide_reaction(*own->event_id);
      flush_locked();
    }
  }
  if (own) {
    auto request = client_->redact(room_id_, *own_reaction);
    auto r = co_await std::move(request);
    if (!r) {
      change([&](TimelineState& s) { s.show_reaction(*own->event_id); });
      co_return std::unexpected(std::move(r.error()));
    }
    co_return std::expected<void, Error>{};
  }
  auto uuid = base::crypto::Uuid::generate();
  if (!uuid) co_return std::unexpected(Error::make(ErrorKind::Store, "no random transaction id"));
  std::string txn = "tovra-r-" + uuid->to_string();
  change([&](TimelineState& s) { s.add_local_reaction(*target, key, txn, now_ms()); });
  Value content = Value::object(
      {{"m.relates_to",
        Value::object({{"rel_type", "m.annotation"}, {"event_id", *target}, {"key", key}})}});
  auto request = client_->send_raw(room_id_, "m.reaction", std::move(content), txn);
  auto sent = co_await std::move(request);
  if (!sent) {
    change([&](TimelineState& s) { s.remove_local_reaction(txn); });
    co_return std::unexpected(std::move(sent.error()));
  }
  bool wanted = false;
  change([&](TimelineState& s) {
    wanted = s.has_local_reaction(txn);
    if (wanted) {
      s.set_local_reaction_sent(txn, *sent);
    } else {
      s.hide_reaction(*sent);
    }
  });
  if (!wanted) {
    // Taken back while it was sent.
    auto sent_id = EventId::parse(*sent);
    if (!sent_id) co_return std::unexpected(invalid("invalid event id: " + *sent));
    auto undo_request = client_->redact(room_id_, std::move(*sent_id));
    auto undone = co_await std::move(undo_request);
    if (!undone) co_return std::unexpected(std::move(undone.error()));
  }
  co_return std::expected<void, Error>{};
}

// ---- local echoes ----

namespace {

SendState send_state_of(const EchoSendState& s) {
  if (const auto* f = std::get_if<EchoSendFailed>(&s))
    return SendState::failed(f->error, f->recoverable);
  if (const auto* sent = std::get_if<EchoSent>(&s)) return SendState::sent(sent->event_id);
  return SendState::not_sent_yet();
}

LocalEcho echo_of(const mxc::LocalEcho& e) {
  return {e.transaction_id, e.event_type,
          e.content,        static_cast<std::uint64_t>(std::max<std::int64_t>(e.created_at, 0)),
          e.handle,         send_state_of(e.state)};
}

}  // namespace

void Timeline::reset_local_echoes(const std::vector<mxc::LocalEcho>& echoes) {
  change([&](TimelineState& s) {
    for (const auto& txn : s.local_echo_transaction_ids()) {
      bool queued = std::any_of(echoes.begin(), echoes.end(),
                                [&](const mxc::LocalEcho& e) { return e.transaction_id == txn; });
      if (!queued) s.remove_local_echo(txn);
    }
    for (const auto& e : echoes) {
      s.add_local_echo(echo_of(e));
      s.replace_local_echo_content(e.transaction_id, e.content);
      s.set_local_echo_state(e.transaction_id, send_state_of(e.state));
    }
  });
}

void Timeline::apply_send_queue_update(const RoomSendQueueUpdate& update) {
  change([&](TimelineState& s) {
    std::visit(
        [&](const auto& u) {
          using U = std::decay_t<decltype(u)>;
          if constexpr (std::is_same_v<U, NewLocalEvent>) {
            s.add_local_echo(echo_of(u.echo));
          } else if constexpr (std::is_same_v<U, RetryEvent>) {
            s.set_local_echo_state(u.transaction_id, SendState::not_sent_yet());
          } else if constexpr (std::is_same_v<U, SentEvent>) {
            s.set_local_echo_state(u.transaction_id, SendState::sent(u.event_id));
          } else if constexpr (std::is_same_v<U, SendErrorUpdate>) {
            s.set_local_echo_state(u.transaction_id, SendState::failed(u.error, u.recoverable));
          } else if constexpr (std::is_same_v<U, CancelledLocalEvent>) {
            s.remove_local_echo(u.transaction_id);
          } else if constexpr (std::is_same_v<U, ReplacedLocalEvent>) {
            s.replace_local_echo_content(u.transaction_id, u.content);
          }
          // Upload progress changes nothing the items show.
        },
        update);
  });
}

base::Task<void> Timeline::follow_send_queue(std::weak_ptr<Timeline> weak,
                                             base::broadcast::Receiver<SendQueueUpdate> updates) {
  for (;;) {
    auto update = co_await updates.recv();
    auto timeline = weak.lock();
    if (!timeline) co_return;
    if (!update) {
      if (std::holds_alternative<base::broadcast::Closed>(update.error())) co_return;
      // Updates were lost: the queue's own list of the room's requests stands in for them.
      timeline->reset_local_echoes(
          timeline->client_->send_queue().local_echoes(timeline->room_id_));
      continue;
    }
    if (update->room_id == timeline->room_id_.str())
      timeline->apply_send_queue_update(update->update);
  }
}

}  // namespace mxc::ui
