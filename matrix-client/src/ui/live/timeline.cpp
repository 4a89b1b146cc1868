#include "mxc/ui/timeline.hpp"

#include <algorithm>
#include <asio/this_coro.hpp>
#include <type_traits>
#include <variant>

#include "mxc/api/events.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/event_options.hpp"
#include "mxc/client/results.hpp"
#include "mxc/crypto/machine.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "mxc/store/event_cache.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/types/sync.hpp"
#include "mxc/ui/thread_list.hpp"
#include "runtime/blocking_job.hpp"
#include "ui/live/timeline_private.hpp"
#include "ui/live/timeline_support.hpp"

namespace mxc::ui {

using base::json::Value;
using timeline_support::invalid;
using timeline_support::reversed;

namespace {

// A cache page's events, oldest first.
std::vector<Event> events_of(store::CachedPage page) {
  std::vector<Event> events;
  events.reserve(page.events.size());
  for (auto& c : page.events) events.push_back(std::move(c.event));
  return events;
}

// Whether a limited response leaves a gap in the thread of `root`: not when the oldest event of
// the thread it carries is held already. The thread's pages are one run of its replies back from
// the newest at the time, so a held reply has every reply between it and the oldest page before
// it; those the response left out are older than the reply, and were paged or will be.
bool leaves_thread_gap(const TimelineState& state, const std::string& root,
                       const std::vector<Event>& events) {
  auto is = [](const Value* v, std::string_view text) {
    return v && v->as_string() && *v->as_string() == text;
  };
  for (const auto& e : events) {
    auto id = e.event_id();
    if (!id) continue;
    const Value* rel = e.content().find("m.relates_to");
    bool in_thread = *id == root || (rel && is(rel->find("rel_type"), "m.thread") &&
                                     is(rel->find("event_id"), root));
    if (in_thread) return !state.holds_event(std::string(*id));
  }
  return true;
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
      s_(std::make_unique<State>(std::move(focus), client_->user_id().value_or(""))) {}

Timeline::~Timeline() {
  if (listener_) client_->remove_sync_listener(*listener_);
  if (late_listener_) client_->remove_late_decryption_listener(*late_listener_);
  if (s_->echo_task_) s_->echo_task_->abort();
}

const std::string& Timeline::room_id() const {
  return room_id_.str();
}

const TimelineFocus& Timeline::focus() const {
  return focus_;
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
    std::lock_guard lock(timeline->s_->mu_);
    timeline->s_->state_.set_member_profiles(profiles_of(*members));
  }
  // Listening before the first events are read: what a sync brings meanwhile is newer than
  // them, and what both bring is held once. (A timeline around an event takes only the keys
  // of its events from syncs.)
  std::weak_ptr<Timeline> weak = timeline;
  timeline->listener_ =
      client->add_room_sync_listener(room_id.str(), [weak](const SyncResponse& r) {
        if (auto t = weak.lock()) t->receive_sync(r);
      });
  timeline->late_listener_ =
      client->add_late_decryption_listener([weak](const std::vector<LateDecryption>& late) {
        if (auto t = weak.lock()) t->receive_late_decryptions(late);
      });
  if (focus.kind != TimelineFocus::Kind::Event) {
    auto [echoes, updates] = client->send_queue().subscribe_room(timeline->room_id_);
    timeline->reset_local_echoes(echoes);
    auto executor = co_await asio::this_coro::executor;
    auto follow = follow_send_queue(weak, std::move(updates));
    timeline->s_->echo_task_ = base::spawn(executor, std::move(follow)).abort_handle();
  }
  if (focus.kind == TimelineFocus::Kind::Live) {
    auto marker_request = client->room_account_data(room_id, "m.fully_read");
    auto marker = co_await std::move(marker_request);
    if (marker && *marker) {
      if (const Value* id = (*marker)->find("event_id"); id && id->as_string()) {
        std::lock_guard lock(timeline->s_->mu_);
        timeline->s_->state_.set_read_marker(*id->as_string());
      }
    }
  }
  auto loaded = co_await timeline->load_initial(options);
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  {
    std::lock_guard lock(timeline->s_->mu_);
    timeline->flush_locked();
  }
  co_return timeline;
}

base::Task<std::expected<void, Error>> Timeline::load_initial(TimelineOptions options) {
  switch (focus_.kind) {
    case TimelineFocus::Kind::Live: {
      // The newest cached events, without the network. A limited sync may restart the
      // timeline while they are read: its events are newer, and the page is dropped.
      std::uint64_t restarts = 0;
      {
        std::lock_guard lock(s_->mu_);
        restarts = s_->restarts_;
      }
      auto cache = client_->event_cache();
      auto read = [cache, room = room_id_.str(), n = options.initial_events] {
        return cache->paginate_backwards(room, std::nullopt, n);
      };
      auto read_task = blocking_job(std::move(read));
      auto page = co_await std::move(read_task);
      if (!page) co_return std::unexpected(std::move(page.error()));
      if (page->gap && page->gap->prev_batch.empty() &&
          page->events.size() < options.initial_events) {
        // The cache dropped events it could not read among the newest: they come from the
        // server again now, not only once the user scrolls back (offline, the cached ones show).
        auto refill = client_->paginate_backwards(room_id_, std::nullopt, options.initial_events);
        auto refilled = co_await std::move(refill);
        if (refilled && !refilled->failure) {
          page = std::move(refilled);
        } else {
          // The server cannot give them now: the cached events behind the gap show, and the gap
          // stays for the next opening to fill.
          auto past = [cache, room = room_id_.str(), n = options.initial_events] {
            return cache->paginate_backwards(room, std::nullopt, n, store::DroppedGaps::kReadPast);
          };
          auto past_task = blocking_job(std::move(past));
          auto cached = co_await std::move(past_task);
          if (cached) page = std::move(cached);
        }
      }
      co_await prepend_cached(std::move(*page), restarts);
      co_return std::expected<void, Error>{};
    }
    case TimelineFocus::Kind::Thread: {
      auto root_request = client_->load_event(room_id_, *focus_event_);
      auto root = co_await std::move(root_request);
      if (!root) co_return std::unexpected(std::move(root.error()));
      std::vector<Event> root_event;
      root_event.push_back(std::move(root->event));
      root_event = co_await decrypted(std::move(root_event));
      s_->thread_root_ = std::move(root_event.front());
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
      std::lock_guard lock(s_->mu_);
      s_->state_.push_back_events(std::move(events));
      s_->back_token_ = page->start;
      s_->back_started_ = true;
      s_->forward_token_ = page->end;
      s_->end_reached_ = !page->end;
      if (!page->start) s_->state_.set_start_reached(true);
      co_return std::expected<void, Error>{};
    }
  }
  co_return std::expected<void, Error>{};
}

base::Task<std::vector<Event>> Timeline::decrypted(std::vector<Event> events) {
  // A root's bundled latest reply and newest edit are opened with it: a summary shows the bundled
  // reply when the timeline does not hold the reply itself.
  auto reading = readable_thread_roots(client_, room_id_, std::move(events));
  co_return co_await std::move(reading);
}

base::Task<bool> Timeline::prepend_cached(store::CachedPage page, std::uint64_t restarts) {
  bool start = page.reached_start;
  auto events = co_await decrypted(events_of(std::move(page)));
  std::lock_guard lock(s_->mu_);
  if (s_->restarts_ != restarts) co_return s_->state_.start_reached();
  s_->state_.push_front_events(std::move(events));
  if (start) s_->state_.set_start_reached(true);
  flush_locked();
  co_return start;
}

TimelineItems Timeline::items() const {
  std::lock_guard lock(s_->mu_);
  return s_->snapshot_;
}

TimelineSubscribed Timeline::subscribe() {
  std::lock_guard lock(s_->mu_);
  return s_->publisher_.subscribe(*s_->snapshot_);
}

void Timeline::end_subscriptions() {
  std::lock_guard lock(s_->mu_);
  s_->publisher_.close();
}

void Timeline::flush_locked() {
  auto diffs = s_->state_.take_diffs();
  if (diffs.empty()) return;
  s_->snapshot_ = std::make_shared<const std::vector<TimelineItemPtr>>(s_->state_.items());
  s_->publisher_.publish(diffs);
}

bool Timeline::start_reached() const {
  std::lock_guard lock(s_->mu_);
  return s_->state_.start_reached();
}

bool Timeline::end_reached() const {
  std::lock_guard lock(s_->mu_);
  return s_->end_reached_;
}

std::optional<std::string> Timeline::latest_event_id() const {
  std::lock_guard lock(s_->mu_);
  return s_->state_.latest_event_id();
}

void Timeline::receive_late_decryptions(const std::vector<LateDecryption>& late) {
  std::lock_guard lock(s_->mu_);
  bool opened = false;
  for (const auto& l : late) {
    if (l.room_id != room_id_.str()) continue;
    opened |= s_->state_.replace_encrypted_event(l.event.event) ||
              s_->state_.open_bundled_latest(l.event.event);
  }
  if (opened) flush_locked();
}

void Timeline::receive_sync(const SyncResponse& response) {
  // Events read before this response that its keys open came through the late decryption
  // listener already.
  if (focus_.kind == TimelineFocus::Kind::Event) return;
  const auto& rooms = response.rooms;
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
  std::lock_guard lock(s_->mu_);
  const std::string* root = focus_.thread();
  if (timeline->limited && !timeline->events.empty() &&
      (!root || leaves_thread_gap(s_->state_, *root, timeline->events))) {
    // A gap between what the timeline holds and these events: start again from them; back
    // pagination goes through the gap, which the event cache fills. A thread pages its
    // relations again from the newest: the token of its earlier pages lies behind the gap. A
    // thread opened while the sync was behind may hold the response's replies already; then
    // there is no gap in it, and what it paged (and its start) stays.
    s_->state_.clear_events();
    s_->back_token_.reset();
    s_->back_started_ = false;
    ++s_->restarts_;
  }
  s_->state_.apply_state_events(state->events);
  s_->state_.push_back_events(timeline->events);
  for (const auto& e : account_data->events) {
    if (e.type() != "m.fully_read") continue;
    if (auto id = e.content_str("event_id")) s_->state_.set_read_marker(std::string(*id));
  }
  flush_locked();
}

}  // namespace mxc::ui
