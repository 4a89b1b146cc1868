// The timeline's pagination: backwards through the event cache, /messages or a thread's
// relations, and forwards from an event's context.
#include <algorithm>

#include "mxc/api/events.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/event_options.hpp"
#include "mxc/store/event_cache.hpp"
#include "mxc/ui/timeline.hpp"
#include "ui/live/timeline_private.hpp"
#include "ui/live/timeline_support.hpp"
#include "runtime/blocking_job.hpp"

namespace mxc::ui {

using base::json::Value;
using timeline_support::invalid;
using timeline_support::reversed;

namespace {

bool has_create_event(const std::vector<Event>& events) {
  return std::any_of(events.begin(), events.end(),
                     [](const Event& e) { return e.type() == "m.room.create" && e.is_state(); });
}

}  // namespace

base::Task<std::expected<bool, Error>> Timeline::paginate_backwards(std::uint16_t count) {
  auto guard = co_await s_->back_lock_.lock();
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
// A limited sync that arrives while a page is on its way starts the timeline again from newer
// events: the page belongs in front of the events it replaced, not of these, and prepending it
// would hide the gap between them (and may even claim the room's start). Such a page is dropped;
// the next one pages back from the new oldest event through the gap.
base::Task<std::expected<bool, Error>> Timeline::paginate_live_backwards(std::uint16_t count) {
  std::optional<std::string> oldest;
  std::uint64_t restarts = 0;
  {
    std::lock_guard lock(s_->mu_);
    oldest = s_->state_.oldest_event_id();
    restarts = s_->restarts_;
  }
  std::optional<store::EventPosition> before;
  if (oldest) {
    auto cache = client_->event_cache();
    auto find = [cache, room = room_id_.str(), id = *oldest] {
      return cache->find_event(room, id);
    };
    auto find_task = blocking_job(std::move(find));
    auto found = co_await std::move(find_task);
    if (!found) co_return std::unexpected(std::move(found.error()));
    // Not in the cache's timeline: the server's pages from where the timeline began.
    if (!*found || !(*found)->position) {
      co_return co_await paginate_messages_backwards(count, restarts);
    }
    before = (*found)->position;
  }
  auto request = client_->paginate_backwards(room_id_, before, count);
  auto page = co_await std::move(request);
  if (!page || page->failure) {
    // The server could not fill a gap on the way: what the cache holds (what was read before
    // the gap, and behind the gaps where it dropped unreadable events) shows all the same, up
    // to a gap only the server can fill.
    Error failed = page ? std::move(*page->failure) : std::move(page.error());
    auto cache = client_->event_cache();
    auto past = [cache, room = room_id_.str(), before, count] {
      return cache->paginate_backwards(room, before, count, store::DroppedGaps::kReadPast);
    };
    auto past_task = blocking_job(std::move(past));
    auto cached = co_await std::move(past_task);
    if (!cached || (cached->events.empty() && !cached->reached_start)) {
      co_return std::unexpected(std::move(failed));
    }
    page = std::move(cached);
  }
  co_return co_await prepend_cached(std::move(*page), restarts);
}

base::Task<std::expected<bool, Error>> Timeline::paginate_messages_backwards(
    std::uint16_t count, std::optional<std::uint64_t> restarts) {
  MessagesOptions options;
  {
    std::lock_guard lock(s_->mu_);
    if (!restarts) restarts = s_->restarts_;
    if (s_->restarts_ != *restarts) co_return s_->state_.start_reached();
    if (s_->back_started_ && !s_->back_token_) {
      s_->state_.set_start_reached(true);
      flush_locked();
      co_return true;
    }
    options.from = s_->back_token_;
  }
  options.limit = count;
  auto request = client_->messages(room_id_, std::move(options));
  auto page = co_await std::move(request);
  if (!page) co_return std::unexpected(std::move(page.error()));
  bool start = !page->end || page->chunk.empty() || has_create_event(page->chunk);
  auto events = co_await decrypted(reversed(std::move(page->chunk)));
  std::lock_guard lock(s_->mu_);
  if (s_->restarts_ != *restarts) co_return s_->state_.start_reached();
  s_->state_.push_front_events(std::move(events));
  s_->back_token_ = page->end;
  s_->back_started_ = true;
  if (start) s_->state_.set_start_reached(true);
  flush_locked();
  co_return start;
}

base::Task<std::expected<bool, Error>> Timeline::paginate_thread_backwards(std::uint16_t count) {
  RelationsOptions options;
  options.rel_type = "m.thread";
  options.limit = count;
  std::uint64_t restarts = 0;
  {
    std::lock_guard lock(s_->mu_);
    options.from = s_->back_token_;
    restarts = s_->restarts_;
  }
  auto request = client_->relations(room_id_, *focus_event_, std::move(options));
  auto page = co_await std::move(request);
  if (!page) co_return std::unexpected(std::move(page.error()));
  auto events = co_await decrypted(reversed(std::move(page->chunk)));
  std::lock_guard lock(s_->mu_);
  // The thread started again from newer replies meanwhile: this page lies behind that gap.
  if (s_->restarts_ != restarts) co_return s_->state_.start_reached();
  s_->state_.push_front_events(std::move(events));
  s_->back_token_ = page->next_batch;
  s_->back_started_ = true;
  if (!page->next_batch) {
    // The root stands before its oldest reply.
    if (s_->thread_root_) {
      s_->state_.push_front_events(std::span<const Event>(&*s_->thread_root_, 1));
    }
    s_->state_.set_start_reached(true);
  }
  flush_locked();
  co_return s_->state_.start_reached();
}

base::Task<std::expected<bool, Error>> Timeline::paginate_forwards(std::uint16_t count) {
  if (focus_.kind != TimelineFocus::Kind::Event) {
    co_return std::unexpected(invalid("only timelines focused on an event paginate forwards"));
  }
  auto guard = co_await s_->forward_lock_.lock();
  MessagesOptions options;
  options.dir = api::Direction::Forward;
  options.limit = count;
  {
    std::lock_guard lock(s_->mu_);
    if (s_->end_reached_) co_return true;
    options.from = s_->forward_token_;
  }
  if (count == 0) co_return false;
  auto request = client_->messages(room_id_, std::move(options));
  auto page = co_await std::move(request);
  if (!page) co_return std::unexpected(std::move(page.error()));
  bool empty = page->chunk.empty();
  auto events = co_await decrypted(std::move(page->chunk));
  std::lock_guard lock(s_->mu_);
  s_->state_.push_back_events(std::move(events));
  s_->end_reached_ = !page->end || empty;
  s_->forward_token_ = page->end;
  flush_locked();
  co_return s_->end_reached_;
}


}  // namespace mxc::ui
