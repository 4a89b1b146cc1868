// The timeline snapshot writer: turns the current items of a live timeline (a room's main
// timeline or one thread) into the list the front end shows, writes it into the read model and
// tells the front end. Around it: the local echo bookkeeping of snapshots (contents, send handles
// and retry flags of the messages being sent, keyed by the echo's item id, or "local:" and its
// transaction id when the echo was not found right after sending) and the de-duplication of
// entries that the library may hold twice for a moment.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/json/value.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/media/media_store.hpp"
#include "matrix_core/media/sender_profile.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "matrix_core/ui_services/gap_recovery.hpp"
#include "matrix_core/ui_services/pagination_state.hpp"
#include "matrix_core/ui_services/schedule_relay.hpp"
#include "matrix_core/ui_services/shared_state.hpp"
#include "matrix_core/ui_services/snapshot_generations.hpp"
#include "matrix_core/ui_services/snapshot_hydration.hpp"
#include "matrix_core/ui_services/task_supervisor.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "mxc/ui/timeline.hpp"

namespace matrix_core::ui_services {

struct UiServices;

using LocalEchoContents = SharedLocked<std::unordered_map<std::string, base::json::Value>>;
using SendHandles = SharedLocked<std::unordered_map<std::string, mxc::SendHandle>>;
using RetryableTransactions = SharedLocked<std::unordered_map<std::string, bool>>;

// The marker the send-queue recovery puts into the error of a send it holds back for the user.
inline constexpr std::string_view kManualRetryMarker = "tamsi-manual-retry:";

// The id under which a message whose echo was not found right after sending is kept.
std::string fallback_local_echo_item_id(const mxc::SendHandle& handle);

// Newest first: the unique id of the local echo carrying this handle's transaction.
std::optional<std::string> find_local_echo_item_id_in_items(
    const std::vector<mxc::ui::TimelineItemPtr>& items, const mxc::SendHandle& handle);
// Forgets the contents of echoes no longer in the list (nothing when the list holds no echo).
void prune_local_echo_content(const LocalEchoContents& contents,
                              const std::vector<mxc::ui::TimelineItemPtr>& items);
// The retry flags of this snapshot; records the handles and flags of retryable echoes.
std::unordered_map<std::string, bool> update_retryable_timeline_items(
    const SendHandles& handles, const RetryableTransactions& retryable,
    const std::vector<mxc::ui::TimelineItemPtr>& items);

template <class T>
struct SnapshotEntry {
  T item;
  std::string item_id;
  std::optional<std::string> event_id;
  std::optional<std::string> transaction_id;
  bool is_local = false;
};

// Removes doubles by item id, then transaction id, then event id: a remote copy always wins over
// a local one; otherwise the later copy wins by item and transaction id and the earlier by event
// id. Survivors keep the position of their group's first entry. Each removal is logged.
std::vector<TimelineItemDto> deduplicate_snapshot_entries(
    std::string_view room_id, std::vector<SnapshotEntry<TimelineItemDto>> entries);

// Everything a writer needs of the account's UiServices, copied into its task.
struct SnapshotWriterState {
  SharedReadModel read_model;
  std::shared_ptr<EventSink> event_sink;
  std::shared_ptr<mxc::Client> client;
  LocalEchoContents local_echo_contents;
  SendHandles send_handles;
  RetryableTransactions retryable_transactions;
  SnapshotGenerations snapshot_generations;
  SnapshotGenerationCounter snapshot_generation_counter;
  SnapshotWriteLocks snapshot_write_locks;
  MainLostEvents main_lost_events;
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
// threads when a thread preview changed).
base::Task<void> write_timeline_snapshot(SnapshotWriterState state, SnapshotWrite write);

}  // namespace matrix_core::ui_services
