#include "matrix_core/ui_services/thread_list_stream.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_set>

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
constexpr std::chrono::milliseconds kForbiddenRetries[] = {std::chrono::milliseconds(250),
                                                           std::chrono::milliseconds(750),
                                                           std::chrono::milliseconds(1500)};

// A thread joined the room's list after its first pages: the participated list, paged apart from
// it, is read from its start again when next asked for, so that a thread the user took part in
// is not missing there.
void forget_participated_pages(const ParticipatedThreadLists& lists, const std::string& room_id) {
  lists->with([&](auto& map) {
    auto it = map.find(room_id);
    if (it == map.end()) return;
    it->second.next_token.reset();
    it->second.initial_loaded = false;
    it->second.reached_end = false;
  });
}

// Writes each pagination state of a room's thread list into the read model until the list is gone.
base::Task<void> follow_thread_pagination(std::string room_id,
                                          base::watch::Receiver<mxc::ui::ThreadListPaginationState> states,
                                          SharedReadModel read_model) {
  for (;;) {
    auto changing = states.changed();
    if (auto changed = co_await std::move(changing); !changed) {
      base::log::warn(kStreamLog, "thread list pagination stream ended unexpectedly",
                      {{"room_id", std::string_view(room_id)}});
      co_return;
    }
    auto state = states.borrow_and_update();
    read_model->refresh_thread_list_pagination(room_id,
                                               thread_list_pagination_record(state, std::nullopt));
  }
}

}  // namespace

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

void UiServices::spawn_thread_list_stream(const std::string& room_id) const {
  auto parsed = mxc::RoomId::parse(room_id);
  if (!parsed) return;
  auto created = mxc::ui::ThreadListService::create(client, *parsed);
  if (!created) return;
  auto service = *created;
  bool inserted = thread_list_services->with([&](auto& map) {
    return map.emplace(room_id, service).second;
  });
  if (!inserted) return;
  auto body = [](std::string room_id, std::shared_ptr<mxc::ui::ThreadListService> service,
                 ThreadSnapshotState writer, ThreadRoom room, SharedReadModel read_model,
                 ParticipatedThreadLists participated, base::Clock* clock,
                 AccountTaskSupervisor supervisor) -> base::Task<void> {
    auto subscribed = service->subscribe_items();
    const auto first_state = service->pagination_state();
    auto first = write_thread_snapshot(writer, room, subscribed.initial);
    co_await std::move(first);
    write_thread_pagination_state(read_model, room_id, first_state, std::nullopt);
    auto initial = paginate_initial_room_threads(service, *clock);
    auto loaded = co_await std::move(initial);
    std::optional<std::string> error;
    if (!loaded) error = loaded.error().full_message();
    write_thread_pagination_state(read_model, room_id, service->pagination_state(), error);
    if (error) {
      base::log::warn(kStreamLog, "failed to load Matrix thread list",
                      {{"error", std::string_view(*error)}, {"room_id", std::string_view(room_id)}});
    }
    // The pagination state is followed by a task of its own: raced against the item stream, a
    // state change that completed while the other side won would be dropped, and the list would
    // show itself loading for good.
    supervisor.spawn(follow_thread_pagination(room_id, service->subscribe_pagination_state(),
                                              read_model));
    auto items = std::move(subscribed.initial);
    base::Clock::Duration restart = kFirstRestart;
    for (;;) {
      auto next = subscribed.batches.next();
      auto batch = co_await std::move(next);
      if (!batch) {
        base::log::warn(kStreamLog, "thread list item stream ended unexpectedly",
                        {{"room_id", std::string_view(room_id)}});
        // The service lives as long as the account's services: it is followed again after a
        // back-off, so that the room's thread list does not stay frozen for the session.
        base::log::debug(
            kStreamLog, "restarting thread list item stream",
            {{"room_id", std::string_view(room_id)},
             {"delay_ms",
              static_cast<std::uint64_t>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(restart).count())}});
        auto wait = clock->sleep_for(restart);
        co_await std::move(wait);
        restart = std::min<base::Clock::Duration>(restart * 2, kMaxRestart);
        std::unordered_set<std::string> before;
        for (const auto& item : items) {
          if (item) before.insert(item->root.event_id);
        }
        subscribed = service->subscribe_items();
        items = subscribed.initial;
        if (std::ranges::any_of(items, [&](const mxc::ui::ThreadListItemPtr& item) {
              return item && !before.contains(item->root.event_id);
            })) {
          forget_participated_pages(participated, room_id);
        }
        auto rewritten = write_thread_snapshot(writer, room, items);
        co_await std::move(rewritten);
        continue;
      }
      restart = kFirstRestart;
      std::unordered_set<std::string> listed;
      for (const auto& item : items) {
        if (item) listed.insert(item->root.event_id);
      }
      if (detail::apply_list_diffs(items, std::move(*batch)).diverged) {
        // An insert past the end: the copy has drifted from the service, which is read whole.
        base::log::warn(kStreamLog, "thread list diff did not fit; reading the items again",
                        {{"room_id", std::string_view(room_id)}});
        items = service->items();
      }
      if (std::ranges::any_of(items, [&](const mxc::ui::ThreadListItemPtr& item) {
            return item && !listed.contains(item->root.event_id);
          })) {
        forget_participated_pages(participated, room_id);
      }
      auto written = write_thread_snapshot(writer, room, items);
      co_await std::move(written);
    }
  };
  ThreadSnapshotState writer{.read_model = read_model,
                             .event_sink = event_sink,
                             .media_store = media_store,
                             .sender_profiles = sender_profiles,
                             .thread_topics = thread_topics,
                             .thread_first_replies = thread_first_replies,
                             .reply_summaries = reply_summaries,
                             .thread_root_reply_summaries = thread_root_reply_summaries,
                             .policy = sender_trust_policy->get(),
                             .task_supervisor = task_supervisor,
                             .recovered_agent_turns = recovered_agent_turns,
                             .schedule_agent_turn_persistence =
                                 agent_turn_recovery_state(*this).schedule_persistence};
  ThreadRoom room{client, *parsed, client->user_id().value_or("")};
  task_supervisor.spawn(body(room_id, std::move(service), std::move(writer), std::move(room),
                             read_model, participated_thread_lists, clock, task_supervisor));
}

void spawn_thread_list_refresh(const ThreadRefreshHandles& handles, const std::string& room_id) {
  bool known = handles.services->with([&](auto& map) { return map.contains(room_id); });
  if (!known) return;
  bool fresh = handles.refreshing->with(
      [&](std::set<std::string>& set) { return set.insert(room_id).second; });
  if (!fresh) return;
  auto body = [](std::string room_id, decltype(handles.services) services,
                 decltype(handles.refreshing) refreshing, SharedReadModel read_model,
                 base::Clock* clock) -> base::Task<void> {
    auto service = services->with([&](auto& map) -> std::shared_ptr<mxc::ui::ThreadListService> {
      auto it = map.find(room_id);
      return it == map.end() ? nullptr : it->second;
    });
    std::optional<CoreError> failure;
    if (!service) {
      failure = CoreError::other("room thread list was not created");
    } else {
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
    refreshing->with([&](std::set<std::string>& set) { set.erase(room_id); });
  };
  handles.supervisor.spawn(body(room_id, handles.services, handles.refreshing, handles.read_model,
                                handles.clock));
}

ThreadRefreshHandles thread_refresh_handles(const UiServices& services) {
  return ThreadRefreshHandles{.services = services.thread_list_services,
                              .refreshing = services.refreshing_thread_lists,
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
  if (room_id.empty()) return refuse(mxc::IdError::MissingSigil);
  if (room_id.find('\0') != std::string_view::npos) return refuse(mxc::IdError::InvalidCharacters);
  if (room_id.front() != '!') return refuse(mxc::IdError::MissingSigil);
  return {};
}

CoreResult<mxc::RoomInfo> UiServices::room(std::string_view room_id) const {
  if (auto checked = check_room_id(room_id); !checked) return std::unexpected(checked.error());
  auto parsed = mxc::RoomId::parse(room_id);
  auto info = parsed ? client->room(*parsed) : std::nullopt;
  if (!info) return std::unexpected(CoreError::room_not_found(std::string(room_id)));
  return std::move(*info);
}

void UiServices::mark_invitation_unavailable(const std::string& room_id) const {
  read_model->mark_invitation_unavailable(room_id);
}

}  // namespace matrix_core::ui_services
