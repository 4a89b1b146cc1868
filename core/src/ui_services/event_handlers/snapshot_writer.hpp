// The timeline snapshot writer and what it works with, private to the UI services: the account's
// timeline streams hand it the items of a live timeline, it writes their snapshot.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/runtime/task.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/media/media_store.hpp"
#include "matrix_core/media/sender_profile.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "matrix_core/ui_services/gap_recovery.hpp"
#include "matrix_core/ui_services/pagination_state.hpp"
#include "matrix_core/ui_services/schedule_relay.hpp"
#include "matrix_core/ui_services/snapshot_generations.hpp"
#include "matrix_core/ui_services/task_supervisor.hpp"
#include "matrix_core/ui_services/timeline_snapshot.hpp"

namespace mxc {
class Client;
}  // namespace mxc

namespace matrix_core::ui_services {

struct UiServices;

// Everything a writer needs of the account's UiServices, copied into its task.
struct SnapshotWriterState {
  SharedReadModel read_model;
  std::shared_ptr<EventSink> event_sink;
  std::shared_ptr<mxc::Client> client;
  LocalEchoContents local_echo_contents;
  SendHandles send_handles;
  RetryableTransactions local_echo_flags;
  SnapshotGenerations snapshot_generations;
  SnapshotGenerationCounter snapshot_generation_counter;
  SnapshotWriteLocks snapshot_write_locks;
  MainLostEvents lost_event_ids;
  MainGapRecoveries main_gap_recoveries;
  PaginationStates pagination_states;
  std::shared_ptr<trust::SharedSenderTrustPolicy> sender_trust_policy;
  media_store::MediaStore media_store{std::filesystem::path()};
  std::shared_ptr<media::SenderProfileResolver> sender_profiles;
  SharedLocked<std::map<TextPair, TimelineReplySummary>> reply_summaries;
  SharedLocked<TextPairSet> thread_preview_backfills;
  AccountTaskSupervisor task_supervisor;
  ScheduleRelayEnrichment schedule_relay;

  static SnapshotWriterState of(const UiServices& services);
};

struct SnapshotWrite {
  std::shared_ptr<const std::vector<mxc::ui::TimelineItemPtr>> items;
  std::string room_id;
  std::optional<std::string> thread_root_event_id;
  std::optional<MainGapMerge> main_gap_merge;
  std::optional<TimelinePaginationState> pagination;
  bool thread_gap_merge = false;
};

// Writes the snapshot, unless a later writer of the same timeline reserved a newer generation
// meanwhile; then tells the front end (timeline, and the room when its entry changed, and the
// threads when a thread preview changed). True when the snapshot was stored, false when it was
// discarded.
base::Task<bool> write_timeline_snapshot(SnapshotWriterState state, SnapshotWrite write);

}  // namespace matrix_core::ui_services
