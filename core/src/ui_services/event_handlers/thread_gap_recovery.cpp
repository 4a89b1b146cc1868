// Recovering a thread that the library cleared: paging it back until one of the replies the read
// model showed before the clear is there again, and the grace task that starts such a run for a
// thread that stayed empty after its clear.
#include <chrono>

#include "base/log/log.hpp"
#include "base/runtime/time.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/ui_services/gap_recovery.hpp"
#include "matrix_core/ui_services/timeline_diffs.hpp"
#include "mxc/ui/timeline.hpp"

namespace matrix_core::ui_services {
namespace {

constexpr std::string_view kLog = "matrix_core::ui_services::thread_recovery";
constexpr auto kGracePeriod = std::chrono::milliseconds(250);
constexpr auto kClaimRetry = std::chrono::milliseconds(50);

// Both copies of the thread's state become `state`, and the front end is told.
void publish(const ThreadGapRecoveryRun& run, TimelinePaginationState state) {
  run.pagination_states->with([&](TimelineKeyMap<TimelinePaginationState>& all) {
    all.insert_or_assign(run.key, state);
  });
  write_pagination_state(run.read_model, run.key, run.thread_root, std::move(state));
}

TimelinePaginationState stored_state(const ThreadGapRecoveryRun& run) {
  return run.pagination_states->with([&](TimelineKeyMap<TimelinePaginationState>& all) {
    auto it = all.find(run.key);
    return it == all.end() ? TimelinePaginationState{} : it->second;
  });
}

}  // namespace

base::Task<void> recover_thread_gap(ThreadGapRecoveryRun run, PaginationClaim claim) {
  // Held, and the thread's pagination with it, until the run ends whichever way.
  (void)claim;
  for (int page = 0;; ++page) {
    if (page == kGapRecoveryPages) break;
    // The record of this clear, or the run is over: removed (the gap closed) or replaced by a
    // newer clear, whose own run takes over once this one lets the claim go.
    auto known = run.recoveries->with(
        [&](TimelineKeyMap<ThreadGapRecovery>& map) -> std::optional<std::unordered_set<std::string>> {
          auto it = map.find(run.key);
          if (it == map.end() || it->second.generation != run.generation) return std::nullopt;
          return it->second.known_event_ids;
        });
    if (!known) co_return;
    auto timeline = run.timeline.lock();
    if (!timeline) break;
    auto state = stored_state(run);
    state.is_back_paginating = true;
    state.back_pagination_error.reset();
    publish(run, state);
    auto paginating = timeline->paginate_backwards(kGapRecoveryPage);
    auto reached = co_await std::move(paginating);
    state = stored_state(run);
    state.is_back_paginating = false;
    if (!reached) {
      // The record stays: the stream's next batch may claim again.
      state.back_pagination_error = reached.error().message;
      publish(run, std::move(state));
      break;
    }
    state.has_reached_start = *reached;
    state.back_pagination_error.reset();
    publish(run, std::move(state));
    if (*reached) {
      remove_recovery(run.recoveries, run.key, run.generation);
      co_return;
    }
    if (known->empty()) continue;
    auto present = collect_event_id_texts(*timeline->items()).event_ids;
    bool overlap = false;
    for (const auto& id : present) {
      if (id != run.thread_root && known->contains(id)) {
        overlap = true;
        break;
      }
    }
    // Closed from this side; the stream's next claim check sees the reply and drops the record.
    if (overlap) break;
  }
  set_recovery_paginating(run.recoveries, run.key, run.generation, false);
}

base::Task<void> recover_empty_thread_gap_after_grace(ThreadGapRecoveryRun run,
                                                      PaginationClaims claims) {
  co_await base::sleep(kGracePeriod);
  for (;;) {
    auto timeline = run.timeline.lock();
    if (!timeline) co_return;
    auto sdk = collect_event_id_texts(*timeline->items());
    timeline.reset();
    auto outcome = claim_recovery_pagination(run.recoveries, claims, run.key, run.thread_root,
                                             sdk.event_ids, run.generation, true);
    if (std::holds_alternative<RecoveryNotNeeded>(outcome)) co_return;
    if (auto* claimed = std::get_if<RecoveryClaimed>(&outcome)) {
      base::log::warn(kLog, "thread timeline remained empty after clear; starting gap recovery",
                      {{"room_id", std::string_view(run.key.room_id())},
                       {"thread_root_event_id", std::string_view(run.thread_root)},
                       {"generation", run.generation},
                       {"sdk_item_count", sdk.item_count},
                       {"sdk_event_count", sdk.event_count}});
      auto recovering = recover_thread_gap(std::move(run), std::move(claimed->claim));
      co_await std::move(recovering);
      co_return;
    }
    co_await base::sleep(kClaimRetry);
  }
}

}  // namespace matrix_core::ui_services
