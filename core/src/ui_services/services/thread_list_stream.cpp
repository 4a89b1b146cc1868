/*
 * Keeps one room's thread list in the read model in step with the library's list service. Opening
 * a room registers its service in a shared map and spawns a follower, which writes the first
 * snapshot, loads the first pages and then turns item batches and pagination changes into writes.
 * The map entry decides the follower's life: once the room is dropped, the next registration check
 * after a source ends stops it. A refresh resets and pages the same registered service, writes
 * only failures itself and leaves the new items to the follower.
 */
#include "matrix_core/ui_services/thread_list_stream.hpp"

#include <algorithm>
#include <chrono>
#include <random>

#include "base/log/log.hpp"
#include "base/runtime/time.hpp"
#include "base/runtime/watch.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/ui_services/agent_turn_recovery.hpp"
#include "matrix_core/ui_services/timeline_diffs.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core::ui_services {
namespace {

constexpr std::string_view kLog = "matrix_core::ui_services";
// The thread list's stream belongs to the room timeline's facade, its refresh to the thread facade.
constexpr std::string_view kStreamLog = "matrix_core::ui_services::room_timeline_facade";
constexpr std::string_view kRefreshLog = "matrix_core::ui_services::thread_facade";
constexpr std::size_t kInitialThreads = 10;
constexpr auto kFirstRestart = std::chrono::seconds(1);
constexpr auto kMaxRestart = std::chrono::seconds(30);
// Three waits allow four attempts at a page, with 2.5 seconds of waiting in all before the error
// is given up to the caller.
constexpr std::chrono::milliseconds kForbiddenRetries[] = {std::chrono::milliseconds(250),
                                                           std::chrono::milliseconds(750),
                                                           std::chrono::milliseconds(1500)};

using ThreadListServices =
    SharedLocked<std::unordered_map<std::string, std::shared_ptr<mxc::ui::ThreadListService>>>;

// What one room's thread list stream works with.
struct ThreadListStream {
  std::string room_id;
  // Shared ownership keeps the service usable here after the map has let go of it, and its address
  // is what registered() compares.
  std::shared_ptr<mxc::ui::ThreadListService> service;
  ThreadSnapshotState writer;
  ThreadRoom room;
  SharedReadModel read_model;
  ThreadListServices services;
  // Not owned: the clock must outlive the follower's task.
  base::Clock* clock = nullptr;

  // The room still has this service: it was not left, so a source that ended is followed again.
  bool registered() const {
    // The id alone is not enough. After a leave and a new join the map holds another service under
    // the same id, and the old follower must stop instead of writing beside the new one.
    return services->with([&](const auto& map) {
      auto it = map.find(room_id);
      return it != map.end() && it->second == service;
    });
  }

  void apply_state(const mxc::ui::ThreadListPaginationState& state) const {
    read_model->refresh_thread_list_pagination(room_id,
                                               thread_list_pagination_record(state, std::nullopt));
  }

  // Waits out the source's back-off; false when the room's list is gone meanwhile or before.
  base::Task<bool> back_off(base::Clock::Duration& restart) const {
    // Asked before the wait, so that a dropped room ends its follower at once, not after up to 30
    // seconds.
    if (!registered()) co_return false;
    auto wait = clock->sleep_for(restart);
    co_await std::move(wait);
    // The caller's variable holds the next wait: 1, 2, 4, 8, 16, then 30 seconds, since 32 is cut
    // to the maximum. The caller sets it back to one second when that source delivers again.
    restart = std::min<base::Clock::Duration>(restart * 2, kMaxRestart);
    co_return registered();
  }
};

enum class Wake { Batch, State, BatchesEnded, StatesEnded };

// Waits for whichever source has something, taking nothing from either: what the losing side of
// a race took would be lost. When both have something, a coin decides which goes first.
base::Task<Wake> next_wake(mxc::ui::DiffSubscription<mxc::ui::ThreadListItemPtr>& batches,
                           base::watch::Receiver<mxc::ui::ThreadListPaginationState>& states,
                           std::minstd_rand& coin) {
  // Both sources are looked at before any waiting, so the race is entered only when neither has
  // anything. An item left pending is thus handed out before an end is reported.
  bool batch = batches.has_next();
  bool state = states.has_changed();
  if (!batch && !state) {
    // A copy waits for the state: the change it sees stays unseen by `states`.
    auto watching = states;
    auto ready = batches.ready();
    auto changed = watching.changed();
    auto raced = base::race(std::move(ready), std::move(changed));
    auto woke = co_await std::move(raced);
    // Index 0 is the batch side, following the order of the arguments to race. A false value from
    // the winner means that its source has ended; a change on the other side stays unseen and is
    // found by a later call.
    if (woke.index() == 0) {
      if (!std::get<0>(woke)) co_return Wake::BatchesEnded;
    } else if (!std::get<1>(woke)) {
      co_return Wake::StatesEnded;
    }
    // Asked again because the other source may have become ready too by the time this resumes;
    // then the coin decides here as well.
    batch = batches.has_next();
    state = states.has_changed();
    // The winner reported something that is no longer visible. Its wake is still passed on, which
    // the caller bears: an empty try_next only leads to the same items being written again.
    if (!batch && !state) co_return woke.index() == 0 ? Wake::Batch : Wake::State;
  }
  // A fixed preference would let a source that is always ready keep the other one waiting for
  // good.
  if (batch && state) co_return (coin() & 1) != 0 ? Wake::Batch : Wake::State;
  co_return batch ? Wake::Batch : Wake::State;
}

// Follows the room's service: its first snapshot and pages, then every change of its list and of
// its pagination state, until the room's list is gone. A source that ends is followed again after
// a back-off that doubles with each end in a row.
base::Task<void> follow_thread_list(ThreadListStream s) {
  // Subscribed before any page is loaded, so the changes those pages make queue up as batches and
  // are applied in the loop below.
  auto subscribed = s.service->subscribe_items();
  const auto first_state = s.service->pagination_state();
  auto first = write_thread_snapshot(s.writer, s.room, subscribed.initial);
  co_await std::move(first);
  write_thread_pagination_state(s.read_model, s.room_id, first_state, std::nullopt);
  auto initial = paginate_initial_room_threads(s.service, *s.clock);
  auto loaded = co_await std::move(initial);
  std::optional<std::string> error;
  // A failed first load does not end the follower: the error goes into the pagination record and
  // the list is still followed.
  if (!loaded) error = loaded.error().full_message();
  write_thread_pagination_state(s.read_model, s.room_id, s.service->pagination_state(), error);
  if (error) {
    base::log::warn(kStreamLog, "failed to load Matrix thread list",
                    {{"error", std::string_view(*error)}, {"room_id", std::string_view(s.room_id)}});
  }
  // The start must be the list the subscription gave, not the service's present one: the batches
  // queued during the first load are differences against it and would otherwise be applied twice.
  auto items = std::move(subscribed.initial);
  auto states = s.service->subscribe_pagination_state();
  std::minstd_rand coin(std::random_device{}());
  // Each source has its own back-off, so a healthy one does not shorten the wait of one that keeps
  // ending.
  base::Clock::Duration items_restart = kFirstRestart, states_restart = kFirstRestart;
  for (;;) {
    auto waking = next_wake(subscribed.batches, states, coin);
    switch (co_await std::move(waking)) {
      case Wake::State:
        states_restart = kFirstRestart;
        s.apply_state(states.borrow_and_update());
        break;
      case Wake::Batch: {
        items_restart = kFirstRestart;
        // One snapshot per batch; the next batch waits until it is written.
        if (auto batch = subscribed.batches.try_next()) {
          if (detail::apply_list_diffs(items, std::move(*batch)).diverged) {
            // An insert past the end: the copy has drifted from the service, which is read whole.
            base::log::warn(kStreamLog, "thread list diff did not fit; reading the items again",
                            {{"room_id", std::string_view(s.room_id)}});
            items = s.service->items();
          }
        }
        // Awaited before the loop goes on, which keeps snapshots in the order of their batches.
        auto written = write_thread_snapshot(s.writer, s.room, items);
        co_await std::move(written);
        break;
      }
      case Wake::StatesEnded: {
        base::log::warn(kStreamLog, "thread list pagination stream ended unexpectedly",
                        {{"room_id", std::string_view(s.room_id)}});
        auto waiting = s.back_off(states_restart);
        if (!co_await std::move(waiting)) co_return;
        // The ended receiver would report its end again at once, so a new one takes its place.
        states = s.service->subscribe_pagination_state();
        // What changed while nobody followed.
        s.apply_state(states.borrow());
        break;
      }
      case Wake::BatchesEnded: {
        base::log::warn(kStreamLog, "thread list item stream ended unexpectedly",
                        {{"room_id", std::string_view(s.room_id)}});
        auto waiting = s.back_off(items_restart);
        if (!co_await std::move(waiting)) co_return;
        // List and batches are replaced together, because the new batches count from the new
        // initial list. Keeping the old items would make them drift.
        subscribed = s.service->subscribe_items();
        items = subscribed.initial;
        auto rewritten = write_thread_snapshot(s.writer, s.room, items);
        co_await std::move(rewritten);
        break;
      }
    }
  }
}

}  // namespace

// The end counts only while idle: Loading with end_reached set gives is_loading_more true and
// has_reached_end false, so the two flags are never both true.
store::ThreadListPaginationState thread_list_pagination_record(
    const mxc::ui::ThreadListPaginationState& state, std::optional<std::string> error) {
  using Kind = mxc::ui::ThreadListPaginationState::Kind;
  return store::ThreadListPaginationState{
      .load_more_error = std::move(error),
      .is_loading_more = state.kind == Kind::Loading,
      .has_reached_end = state.kind == Kind::Idle && state.end_reached};
}

void write_thread_pagination_state(const SharedReadModel& read_model, const std::string& room_id,
                                   const mxc::ui::ThreadListPaginationState& state,
                                   std::optional<std::string> error) {
  read_model->set_thread_list_pagination(room_id,
                                         thread_list_pagination_record(state, std::move(error)));
}

base::Task<std::expected<void, mxc::Error>> paginate_initial_room_threads(
    std::shared_ptr<mxc::ui::ThreadListService> service, base::Clock& clock) {
  // Two pages at most, and fewer once ten threads are held or the end is reached. If the first
  // page brings 6, a second is loaded, and whatever it brings is accepted.
  for (int page = 0; page < 2; ++page) {
    if (service->items().size() >= kInitialThreads) co_return std::expected<void, mxc::Error>{};
    auto state = service->pagination_state();
    if (state.kind == mxc::ui::ThreadListPaginationState::Kind::Idle && state.end_reached) {
      co_return std::expected<void, mxc::Error>{};
    }
    for (std::size_t retry = 0;; ++retry) {
      auto paginate = service->paginate();
      auto paged = co_await std::move(paginate);
      if (paged) break;
      const bool forbidden = paged.error().kind == mxc::ErrorKind::Http &&
                             paged.error().errcode == "M_FORBIDDEN";
      // Only an HTTP M_FORBIDDEN is tried again. The bound also guards the index below: retries 0
      // to 2 wait, and the fourth failure is returned. The count starts anew for each page.
      if (!forbidden || retry >= std::size(kForbiddenRetries)) co_return std::unexpected(paged.error());
      auto delay = kForbiddenRetries[retry];
      base::log::debug(kLog, "retrying initial Matrix thread list after forbidden response",
                       {{"retry_delay_ms", static_cast<std::uint64_t>(delay.count())},
                        {"page_index", static_cast<std::uint64_t>(page)},
                        {"retry_index", static_cast<std::uint64_t>(retry + 1)}});
      auto wait = clock.sleep_for(delay);
      co_await std::move(wait);
    }
  }
  co_return std::expected<void, mxc::Error>{};
}

// Does nothing more if the service can't be created or the room already has one, so opening a room
// repeatedly leaves a single follower.
void UiServices::spawn_thread_list_stream(const std::string& room_id, mxc::RoomId room_handle) const {
  auto created = mxc::ui::ThreadListService::create(client, room_handle);
  if (!created) return;
  auto service = *created;
  // Test and insertion share one lock, so of two openings at once only one gets true; the other's
  // new service is discarded.
  bool inserted = thread_list_services->with([&](auto& map) {
    return map.emplace(room_id, service).second;
  });
  if (!inserted) return;
  ThreadSnapshotState writer{.read_model = read_model,
                             .event_sink = event_sink,
                             .media_store = media_store,
                             .sender_profiles = sender_profiles,
                             .thread_topics = thread_topics,
                             .thread_first_replies = thread_first_replies,
                             .reply_summaries = reply_summaries,
                             .reply_summary_lookups = reply_summary_lookups,
                             .policy = sender_trust_policy->get(),
                             .task_supervisor = task_supervisor,
                             .thread_hydration_marks = thread_hydration_marks,
                             .schedule_agent_turn_persistence =
                                 agent_turn_recovery_state(*this).schedule_persistence};
  ThreadRoom room{client, std::move(room_handle), client->user_id().value_or("")};
  task_supervisor.spawn(follow_thread_list(ThreadListStream{.room_id = room_id,
                                                            .service = std::move(service),
                                                            .writer = std::move(writer),
                                                            .room = std::move(room),
                                                            .read_model = read_model,
                                                            .services = thread_list_services,
                                                            .clock = clock}));
}

void spawn_thread_list_refresh(const ThreadRefreshHandles& handles, const std::string& room_id) {
  bool known = handles.services->with([&](auto& map) { return map.contains(room_id); });
  if (!known) return;
  // The mark admits one refresh per room. A request made while one is running is dropped, not
  // queued.
  bool fresh = handles.refreshing->with(
      [&](std::set<std::string>& set) { return set.insert(room_id).second; });
  if (!fresh) return;
  // Everything is passed as a parameter and nothing captured: parameters are kept in the
  // coroutine's frame, while captures would die with this lambda when the function returns, before
  // the task is done.
  auto body = [](std::string room_id, decltype(handles.services) services,
                 decltype(handles.refreshing) refreshing, SharedReadModel read_model,
                 base::Clock* clock) -> base::Task<void> {
    // Looked up again inside the task, since the room may have been dropped after the check above.
    auto service = services->with([&](auto& map) -> std::shared_ptr<mxc::ui::ThreadListService> {
      auto it = map.find(room_id);
      return it == map.end() ? nullptr : it->second;
    });
    std::optional<CoreError> failure;
    if (!service) {
      failure = CoreError::other("room thread list was not created");
    } else {
      // Must come before the paging, which returns at once for a list that already holds ten
      // threads or has reached its end.
      auto reset = service->reset();
      co_await std::move(reset);
      auto initial = paginate_initial_room_threads(service, *clock);
      auto loaded = co_await std::move(initial);
      if (!loaded) {
        write_thread_pagination_state(read_model, room_id, service->pagination_state(),
                                      loaded.error().full_message());
        failure = from_mxc("thread list refresh", loaded.error());
      }
    }
    if (failure) {
      std::string text = failure->display();
      base::log::warn(kRefreshLog, "failed to refresh Matrix thread list",
                      {{"error", std::string_view(text)}, {"room_id", std::string_view(room_id)}});
    }
    // Reached after success and failure alike. An early co_return above would leave the mark set
    // and block later refreshes of this room.
    refreshing->with([&](std::set<std::string>& set) { set.erase(room_id); });
  };
  handles.supervisor.spawn(body(room_id, handles.services, handles.refreshing, handles.read_model,
                                handles.clock));
}

ThreadRefreshHandles thread_refresh_handles(const UiServices& services) {
  return ThreadRefreshHandles{.services = services.thread_list_services,
                              .refreshing = services.thread_list_marks,
                              .read_model = services.read_model,
                              .supervisor = services.task_supervisor,
                              .clock = services.clock};
}

void UiServices::spawn_thread_refresh(const std::string& room_id) const {
  spawn_thread_list_refresh(thread_refresh_handles(*this), room_id);
}

// The account's rooms through the client and the model: defined here, where both are included
// already, rather than in ui_services.cpp.
CoreResult<void> check_room_id(std::string_view room_id) {
  auto refuse = [](mxc::IdError e) -> CoreResult<void> {
    return std::unexpected(CoreError::invalid_argument("room id: " + std::string(mxc::text(e))));
  };
  // Has to precede front(), which is undefined on an empty view. A NUL is tested before the sigil,
  // so an id with both faults is reported as having invalid characters.
  if (room_id.empty()) return refuse(mxc::IdError::MissingSigil);
  if (room_id.find('\0') != std::string_view::npos) return refuse(mxc::IdError::InvalidCharacters);
  if (room_id.front() != '!') return refuse(mxc::IdError::MissingSigil);
  return {};
}

void UiServices::write_pagination_state(const TimelineKey& key,
                                        TimelinePaginationState state) const {
  const std::string* root = key.thread_root_event_id();
  // Qualified to reach the free function; the bare name would find this member instead. The root
  // is null for a key that is not a thread's, and becomes nullopt.
  ui_services::write_pagination_state(
      read_model, key, root ? std::optional<std::string>(*root) : std::nullopt, std::move(state));
}

CoreResult<mxc::RoomInfo> UiServices::room(std::string_view room_id) const {
  if (auto checked = check_room_id(room_id); !checked) return std::unexpected(checked.error());
  auto parsed = mxc::RoomId::parse(room_id);
  // An id that passes the check but does not parse is reported like an unknown room, as not found.
  auto info = parsed ? client->room(*parsed) : std::nullopt;
  if (!info) return std::unexpected(CoreError::room_not_found(std::string(room_id)));
  return std::move(*info);
}

void UiServices::drop_room_timelines(const std::string& room_id) {
  timelines.erase(room_id);
  // The key's first part is itself a pair starting with the room id, so all threads of the room
  // go.
  std::erase_if(thread_timelines, [&](const auto& e) { return e.first.first == room_id; });
  // The thread list goes too: its stream, finding the room without it, ends, and a later opening
  // of the room (joined again) makes a new one.
  auto service = thread_list_services->with(
      [&](auto& map) -> std::shared_ptr<mxc::ui::ThreadListService> {
        auto it = map.find(room_id);
        if (it == map.end()) return nullptr;
        auto taken = std::move(it->second);
        map.erase(it);
        return taken;
      });
  // Comes after the erase: the ended subscription wakes the follower, which must then find its
  // service unregistered, or it would back off and subscribe again. Erasing alone would not wake
  // it, as it holds its own reference.
  if (service) service->end_item_subscriptions();
}

void UiServices::mark_invitation_unavailable(const std::string& room_id) const {
  read_model->mark_invitation_unavailable(room_id);
}

}  // namespace matrix_core::ui_services
