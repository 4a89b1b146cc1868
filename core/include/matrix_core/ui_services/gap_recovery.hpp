// Gaps in live timelines. A main timeline can drop events the user has already seen (a batch
// removes them without a clear, truncate or reset, or a destructive batch replaces the window): the
// ids that vanished without a reset are remembered so that the snapshot writer keeps the read
// model's copies of them, and a gap is recorded and recovered by paginating backwards, at most
// three attempts per gap. A thread timeline that the library clears keeps a record of the replies
// the read model knew, until they are back. How a timeline event counts for the agent turn of its
// thread is in agent_turn_events.hpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/runtime/task.hpp"
#include "matrix_core/ui_services/pagination_state.hpp"
#include "matrix_core/ui_services/snapshot_generations.hpp"
#include "matrix_core/ui_services/timeline_diffs.hpp"

namespace mxc::ui {
class Timeline;
}  // namespace mxc::ui


namespace mxc {
class Client;
}  // namespace mxc

namespace matrix_core::ui_services {

// A lost set holds at most this many ids.
inline constexpr std::size_t kMaxLostEvents = 64;
// Recovery attempts started for one main-timeline gap.
inline constexpr std::uint8_t kMaxMainGapAttempts = 3;

struct MainGapRecovery {
  // Set once, never replaced while the record lives.
  std::optional<std::string> anchor_event_id;
  std::unordered_set<std::string> missing_event_ids;
  bool paginating = false;
  std::uint8_t attempts = 0;
};

using MainLostEvents = SharedLocked<TimelineKeyMap<std::unordered_set<std::string>>>;
using MainGapRecoveries = SharedLocked<TimelineKeyMap<MainGapRecovery>>;

// Empty maps, made once in the recovery sources.
MainLostEvents make_main_lost_events();
MainGapRecoveries make_main_gap_recoveries();

// A pending gap of a main timeline, handed to the snapshot writer's merge.
struct MainGapMerge {
  std::optional<std::string> anchor_event_id;
};

// Forgets the ids that are back, adds the removed ones (at most kMaxLostEvents kept) and answers
// the key's set afterwards.
std::unordered_set<std::string> update_main_lost_events(const MainLostEvents& lost,
                                                        const TimelineKey& key,
                                                        const std::vector<std::string>& removed,
                                                        const std::vector<std::string>& after);

// Records what vanished between `before` and `after` (and the anchor, when it is not present);
// none when no gap is pending for the key (a gap whose missing events are back is dropped).
std::optional<MainGapMerge> update_main_gap_recovery(const MainGapRecoveries& recoveries,
                                                     const TimelineKey& key,
                                                     const std::vector<std::string>& before,
                                                     const std::vector<std::string>& after,
                                                     const std::optional<std::string>& anchor);

// A claim when a recovery attempt may start now: the gap is still open, no attempt runs, fewer
// than three were started and nobody else paginates the timeline.
std::optional<PaginationClaim> prepare_main_gap_recovery(const MainGapRecoveries& recoveries,
                                                         const PaginationClaims& claims,
                                                         const TimelineKey& key,
                                                         const std::vector<std::string>& present);

void set_main_gap_recovery_paginating(const MainGapRecoveries& recoveries, const TimelineKey& key,
                                      bool paginating);
void remove_main_gap_recovery(const MainGapRecoveries& recoveries, const TimelineKey& key);

// Events asked for per page of a gap recovery, and pages per run.
inline constexpr std::uint16_t kGapRecoveryPage = 50;
inline constexpr int kGapRecoveryPages = 10;

// What a main-timeline recovery run works with.
struct MainGapRecoveryRun {
  std::weak_ptr<mxc::ui::Timeline> timeline;
  PaginationClaim claim;
  PaginationStates pagination_states;
  MainGapRecoveries recoveries;
  SharedReadModel read_model;
  // The timeline's snapshot writers' turns: the gap marker is cleared in one of them, so that a
  // write that still merges for the gap cannot set it again afterwards.
  SnapshotWriteLocks write_locks;
};

// Pages the main timeline back, showing its progress in the timeline's pagination state, until
// a missing event is back, the start of the room is reached (the record and the gap marker go),
// a page fails or ten pages were fetched (the error "timeline gap recovery page limit reached").
// Ends early when the record is gone; the claim is released at every end.
base::Task<void> recover_main_gap(MainGapRecoveryRun run);

// The anchor of a destructive batch: in the read model's copy of the main timeline, newest
// first, the first message of remote origin without process output.
std::optional<std::string> main_gap_anchor(const SharedReadModel& read_model,
                                           const std::string& room_id);

// Of the first 64 ids the live timeline lost, those the room's event cache still holds, in order;
// empty without an event cache. Ids that are no event ids are skipped, a failed lookup is logged
// at DEBUG and skipped.
base::Task<std::vector<std::string>> events_known_to_event_cache(
    std::shared_ptr<mxc::Client> client, std::string room_id, std::vector<std::string> event_ids);

// The read model's copy of a timeline, for the log of an unusual batch. Empty when it has none.
ReadModelTimelineDiagnostics read_model_timeline_diagnostics(const SharedReadModel& read_model,
                                                             const TimelineKey& key);

struct ThreadGapRecovery {
  std::unordered_set<std::string> known_event_ids;
  std::uint64_t generation = 0;
  bool paginating = false;
};

using ThreadGapRecoveries = SharedLocked<TimelineKeyMap<ThreadGapRecovery>>;
using ThreadRecoveryGeneration = std::shared_ptr<std::atomic<std::uint64_t>>;

ThreadGapRecoveries make_thread_gap_recoveries();

// The reply ids ("$...", not the root) of the read model's copy of the thread.
std::unordered_set<std::string> known_thread_event_ids(const SharedReadModel& read_model,
                                                       const std::string& room_id,
                                                       const std::string& thread_root);

// What a thread stream does when a batch clears the thread: draws a generation, records the
// replies known so far under the key (replacing an earlier record) and answers the generation.
std::uint64_t begin_thread_gap_recovery(const ThreadGapRecoveries& recoveries,
                                        const ThreadRecoveryGeneration& generation,
                                        const SharedReadModel& read_model, const TimelineKey& key,
                                        const std::string& room_id,
                                        const std::string& thread_root);

struct RecoveryClaimed {
  PaginationClaim claim;
  std::uint64_t generation = 0;
};
struct RecoveryBusy {};
struct RecoveryNotNeeded {};
using RecoveryClaimOutcome = std::variant<RecoveryClaimed, RecoveryBusy, RecoveryNotNeeded>;

RecoveryClaimOutcome claim_recovery_pagination(const ThreadGapRecoveries& recoveries,
                                               const PaginationClaims& claims,
                                               const TimelineKey& key,
                                               const std::string& thread_root,
                                               const std::vector<std::string>& present,
                                               std::optional<std::uint64_t> expected_generation,
                                               bool force);

// Act only on a record of that generation, so a late recovery never touches a newer clear's.
void set_recovery_paginating(const ThreadGapRecoveries& recoveries, const TimelineKey& key,
                             std::uint64_t generation, bool paginating);
void remove_recovery(const ThreadGapRecoveries& recoveries, const TimelineKey& key,
                     std::uint64_t generation);

// What a thread recovery works with; `generation` is the clear it recovers from.
struct ThreadGapRecoveryRun {
  std::weak_ptr<mxc::ui::Timeline> timeline;
  TimelineKey key;
  std::string thread_root;
  std::uint64_t generation = 0;
  SharedReadModel read_model;
  PaginationStates pagination_states;
  ThreadGapRecoveries recoveries;
};

// Pages the thread back while the record of `run.generation` lasts, until a known reply is back
// (the stream's next claim check drops the record), the start of the thread is reached (the
// record goes), a page fails (the error is shown, the record stays) or ten pages were fetched.
base::Task<void> recover_thread_gap(ThreadGapRecoveryRun run, PaginationClaim claim);

// Started after every batch that cleared a thread: waits 250 ms, then claims the recovery by
// force (an emptied thread has no ids to offer) and runs it; retries every 50 ms while another
// pagination of the thread holds the claim, ends when the record is gone or of another clear.
base::Task<void> recover_empty_thread_gap_after_grace(ThreadGapRecoveryRun run,
                                                      PaginationClaims claims);

}  // namespace matrix_core::ui_services
