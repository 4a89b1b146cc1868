// The live timeline of one thread, followed batch by batch. A batch that clears the thread
// records the replies the read model knew, so that a recovery pages back through the thread until
// one of them is shown again; the records carry a generation, so that a late recovery of an
// earlier clear never ends the record of a later one.
#include "base/log/log.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/ui_services/timeline_diffs.hpp"
#include "matrix_core/ui_services/timeline_snapshot.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/ui/timeline.hpp"
#include "ui_services/event_handlers/snapshot_writer.hpp"

namespace matrix_core::ui_services {
namespace {

constexpr std::string_view kLog = "matrix_core::ui_services";
constexpr std::uint16_t kThreadRecoveryPage = 50;
constexpr int kThreadRecoveryPages = 10;

}  // namespace

void UiServices::spawn_thread_timeline_stream(std::shared_ptr<mxc::ui::Timeline> timeline) const {
  const auto* root = timeline->focus().thread();
  if (!root) return;
  auto subscribed = timeline->subscribe();
  std::weak_ptr<mxc::ui::Timeline> weak = timeline;
  const std::string room_id = timeline->room_id();
  const std::string thread_root = *root;
  timeline.reset();
  auto recover = [](std::weak_ptr<mxc::ui::Timeline> weak, RecoveryClaimed claimed,
                    ThreadGapRecoveries recoveries, SharedReadModel read_model,
                    std::string thread_root) -> base::Task<void> {
    const TimelineKey key = claimed.claim.key();
    for (int page = 0; page < kThreadRecoveryPages; ++page) {
      auto timeline = weak.lock();
      if (!timeline) break;
      write_shared_pagination_state(read_model, key, thread_root,
                                    TimelinePaginationState{true, false, std::nullopt});
      auto paginate = timeline->paginate_backwards(kThreadRecoveryPage);
      auto reached = co_await std::move(paginate);
      if (!reached) {
        write_shared_pagination_state(
            read_model, key, thread_root,
            TimelinePaginationState{false, false, reached.error().message});
        break;
      }
      write_shared_pagination_state(read_model, key, thread_root,
                                    TimelinePaginationState{false, *reached, std::nullopt});
      if (*reached) break;
    }
    set_recovery_paginating(recoveries, key, claimed.generation, false);
    remove_recovery(recoveries, key, claimed.generation);
  };
  auto body = [](std::weak_ptr<mxc::ui::Timeline> weak, mxc::ui::TimelineSubscribed subscribed,
                 SnapshotWriterState state, ThreadGapRecoveries recoveries,
                 ThreadRecoveryGeneration generation, PaginationClaims claims,
                 AccountTaskSupervisor supervisor, std::string room_id, std::string thread_root,
                 decltype(recover) recover) -> base::Task<void> {
    const TimelineKey key = TimelineKey::thread(room_id, thread_root);
    std::vector<mxc::ui::TimelineItemPtr> items = std::move(subscribed.initial);
    bool merge_for_recovery = false;
    for (bool first = true;; first = false) {
      if (!first) {
        auto next = subscribed.batches.next();
        auto batch = co_await std::move(next);
        if (!batch) co_return;  // the thread's timeline is gone
        auto diffs = timeline_diff_diagnostics(*batch);
        // The library reports a thread it starts again as a clear or, when something stays, as
        // a reset or truncation: each loses the replies shown so far.
        if (diffs.destructive()) {
          begin_thread_gap_recovery(recoveries, generation, state.read_model, key, room_id,
                                    thread_root);
          reset_timeline_pagination(state.pagination_states, state.read_model, key, thread_root);
          merge_for_recovery = true;
        }
        if (apply_timeline_diffs(items, std::move(*batch)).diverged) {
          base::log::warn(kLog, "thread timeline diff did not fit; reading the items again",
                          {{"room_id", std::string_view(room_id)},
                           {"thread_root_event_id", std::string_view(thread_root)}});
          auto timeline = weak.lock();
          if (!timeline) co_return;
          items = *timeline->items();
        }
      }
      const bool pending = recoveries->with(
          [&](const TimelineKeyMap<ThreadGapRecovery>& m) { return m.contains(key); });
      SnapshotWrite write{
          .items = std::make_shared<const std::vector<mxc::ui::TimelineItemPtr>>(items),
          .room_id = room_id,
          .thread_root_event_id = thread_root,
          .main_gap_merge = std::nullopt,
          .pagination = std::nullopt,
          .thread_gap_merge = merge_for_recovery && pending};
      auto writer = write_timeline_snapshot(state, std::move(write));
      co_await std::move(writer);
      if (!pending) merge_for_recovery = false;
      auto present = collect_event_id_texts(items).event_ids;
      auto outcome = claim_recovery_pagination(recoveries, claims, key, thread_root, present,
                                               std::nullopt, false);
      if (auto* claimed = std::get_if<RecoveryClaimed>(&outcome)) {
        supervisor.spawn(
            recover(weak, std::move(*claimed), recoveries, state.read_model, thread_root));
      }
    }
  };
  task_supervisor.spawn(body(std::move(weak), std::move(subscribed), SnapshotWriterState::of(*this),
                             thread_gap_recoveries, thread_recovery_generation, pagination_claims,
                             task_supervisor, room_id, thread_root, recover));
}

}  // namespace matrix_core::ui_services
