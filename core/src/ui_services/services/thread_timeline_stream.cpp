// The live timeline of one thread, followed batch by batch. A batch that clears the thread
// records the replies the read model knew, so that a recovery pages back through the thread until
// one of them is shown again; a thread that stays empty after its clear is recovered by a grace
// task. The records carry a generation, so that a late recovery of an earlier clear never ends
// the record of a later one. Batches that destroy or shrink the thread are logged with what the
// library and the read model held before and after.
#include <algorithm>
#include <chrono>

#include "base/log/log.hpp"
#include "base/runtime/clock.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/ui_services/gap_recovery.hpp"
#include "matrix_core/ui_services/timeline_diffs.hpp"
#include "matrix_core/ui_services/timeline_snapshot.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/ui/timeline.hpp"
#include "ui_services/event_handlers/snapshot_writer.hpp"

namespace matrix_core::ui_services {
namespace {

constexpr std::string_view kLog = "matrix_core::ui_services";
// The wait before a thread's ended stream is followed again, doubled on each end in a row.
constexpr auto kFirstRestart = std::chrono::seconds(1);
constexpr auto kMaxRestart = std::chrono::seconds(30);

}  // namespace

base::Task<void> UiServices::follow_thread_timeline(
    std::shared_ptr<mxc::ui::Timeline> timeline) const {
  const auto* root = timeline->focus().thread();
  if (!root) co_return;
  auto subscribed = timeline->subscribe();
  // The snapshots need the room for their avatars: a room gone since the timeline was built
  // gets no first snapshot and no stream; the thread stays recorded.
  if (auto id = mxc::RoomId::parse(timeline->room_id()); !id || !client->room(*id)) {
    base::log::warn(kLog, "failed to resolve room for thread timeline avatars",
                    {{"room_id", std::string_view(timeline->room_id())}});
    co_return;
  }
  std::weak_ptr<mxc::ui::Timeline> weak = timeline;
  const std::string room_id = timeline->room_id();
  const std::string thread_root = *root;
  timeline.reset();
  SnapshotWriterState state = SnapshotWriterState::of(*this);
  ThreadGapRecoveries recoveries = thread_gap_recoveries;
  ThreadRecoveryGeneration generation = gap_generation_counter;
  PaginationClaims claims = pagination_claims;
  AccountTaskSupervisor supervisor = task_supervisor;
  // The thread is in the read model before its opening returns.
  {
    SnapshotWrite first{
        .items = std::make_shared<const std::vector<mxc::ui::TimelineItemPtr>>(subscribed.initial),
        .room_id = room_id,
        .thread_root_event_id = thread_root,
        .main_gap_merge = std::nullopt,
        .pagination = std::nullopt,
        .thread_gap_merge = false};
    auto writing = write_timeline_snapshot(state, std::move(first));
    co_await std::move(writing);
  }
  auto body = [](std::weak_ptr<mxc::ui::Timeline> weak, mxc::ui::TimelineSubscribed subscribed,
                 SnapshotWriterState state, ThreadGapRecoveries recoveries,
                 ThreadRecoveryGeneration generation, PaginationClaims claims,
                 AccountTaskSupervisor supervisor, base::Clock* clock, std::string room_id,
                 std::string thread_root) -> base::Task<void> {
    const TimelineKey key = TimelineKey::thread(room_id, thread_root);
    auto run_for = [&](std::uint64_t g) {
      return ThreadGapRecoveryRun{.timeline = weak,
                                  .key = key,
                                  .thread_root = thread_root,
                                  .generation = g,
                                  .read_model = state.read_model,
                                  .pagination_states = state.pagination_states,
                                  .recoveries = recoveries};
    };
    std::vector<mxc::ui::TimelineItemPtr> items = std::move(subscribed.initial);
    base::Clock::Duration restart = kFirstRestart;
    for (;;) {
      std::optional<std::uint64_t> cleared;
      auto next = subscribed.batches.next();
      auto batch = co_await std::move(next);
      if (!batch) {
        base::log::warn(kLog, "thread timeline stream ended unexpectedly",
                        {{"room_id", std::string_view(room_id)},
                         {"thread_root_event_id", std::string_view(thread_root)}});
        // A timeline that is gone (the room left, the account's services dropped) has nothing
        // more to follow; one that still lives is followed again after a back-off, so that the
        // thread does not stay frozen for the rest of the session.
        if (weak.expired()) break;
        auto wait = clock->sleep_for(restart);
        co_await std::move(wait);
        restart = std::min<base::Clock::Duration>(restart * 2, kMaxRestart);
        auto timeline = weak.lock();
        if (!timeline) break;
        subscribed = timeline->subscribe();
        timeline.reset();
        items = std::move(subscribed.initial);
        const bool pending = recoveries->with(
            [&](const TimelineKeyMap<ThreadGapRecovery>& m) { return m.contains(key); });
        SnapshotWrite write{
            .items = std::make_shared<const std::vector<mxc::ui::TimelineItemPtr>>(items),
            .room_id = room_id,
            .thread_root_event_id = thread_root,
            .main_gap_merge = std::nullopt,
            .pagination = std::nullopt,
            .thread_gap_merge = pending};
        auto writer = write_timeline_snapshot(state, std::move(write));
        co_await std::move(writer);
        continue;
      }
      restart = kFirstRestart;
      const SdkTimelineDiagnostics before = collect_event_id_texts(items);
      const TimelineDiffDiagnostics diffs = timeline_diff_diagnostics(*batch);
      // A clear starts the thread again: what the read model shows now is what the recovery
      // pages back to. Shrinking batches without one are only logged.
      if (diffs.clear > 0) {
        cleared = begin_thread_gap_recovery(recoveries, generation, state.read_model, key, room_id,
                                            thread_root);
        reset_timeline_pagination(state.pagination_states, state.read_model, key, thread_root);
      }
      if (apply_timeline_diffs(items, std::move(*batch)).diverged) {
        base::log::warn(kLog, "thread timeline diff did not fit; reading the items again",
                        {{"room_id", std::string_view(room_id)},
                         {"thread_root_event_id", std::string_view(thread_root)}});
        auto timeline = weak.lock();
        if (!timeline) continue;  // the stream ends next, and says so
        items = *timeline->items();
      }
      auto after = collect_event_id_texts(items);
      const bool logged = should_log_timeline_diff(diffs, before, after);
      std::string read_model_before;
      if (logged) {
        read_model_before =
            read_model_diagnostics_json(read_model_timeline_diagnostics(state.read_model, key));
      }
      const bool pending = recoveries->with(
          [&](const TimelineKeyMap<ThreadGapRecovery>& m) { return m.contains(key); });
      SnapshotWrite write{
          .items = std::make_shared<const std::vector<mxc::ui::TimelineItemPtr>>(items),
          .room_id = room_id,
          .thread_root_event_id = thread_root,
          .main_gap_merge = std::nullopt,
          .pagination = std::nullopt,
          .thread_gap_merge = pending};
      auto writer = write_timeline_snapshot(state, std::move(write));
      co_await std::move(writer);
      auto outcome = claim_recovery_pagination(recoveries, claims, key, thread_root,
                                               after.event_ids, std::nullopt, false);
      if (auto* claimed = std::get_if<RecoveryClaimed>(&outcome)) {
        supervisor.spawn(
            recover_thread_gap(run_for(claimed->generation), std::move(claimed->claim)));
      }
      if (cleared)
        supervisor.spawn(recover_empty_thread_gap_after_grace(run_for(*cleared), claims));
      if (logged) {
        std::string d = diff_diagnostics_json(diffs), b = sdk_diagnostics_text(before),
                    a = sdk_diagnostics_text(after),
                    rm_after = read_model_diagnostics_json(
                        read_model_timeline_diagnostics(state.read_model, key));
        base::log::warn(kLog, "thread timeline destructive or shrinking diff applied",
                        {{"room_id", std::string_view(room_id)},
                         {"thread_root_event_id", std::string_view(thread_root)},
                         {"diffs", std::string_view(d)},
                         {"sdk_before", std::string_view(b)},
                         {"sdk_after", std::string_view(a)},
                         {"read_model_before", std::string_view(read_model_before)},
                         {"read_model_after", std::string_view(rm_after)}});
      }
    }
  };
  supervisor.spawn(body(std::move(weak), std::move(subscribed), std::move(state),
                        std::move(recoveries), std::move(generation), std::move(claims), supervisor,
                        clock, room_id, thread_root));
}

}  // namespace matrix_core::ui_services
