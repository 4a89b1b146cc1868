// UiServices: everything the background streams, snapshot writers and facades of the signed-in
// account share: the Matrix client and its room list service, the read model and event sink, the
// media store, the task supervisor, the live timelines, and the small shared maps and caches,
// each behind its own lock so that tasks can work on them independently. Built once per account
// start and dropped when the account stops; tasks that still hold copies of its handles keep
// those parts alive until they end.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/runtime/clock.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/media/media_store.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "matrix_core/ui_services/agent_thread_turn_persistence.hpp"
#include "matrix_core/ui_services/focused_timeline.hpp"
#include "matrix_core/ui_services/gap_recovery.hpp"
#include "matrix_core/ui_services/pagination_state.hpp"
#include "matrix_core/ui_services/schedule_relay.hpp"
#include "matrix_core/ui_services/snapshot_generations.hpp"
#include "matrix_core/ui_services/stop_ui_services.hpp"
#include "matrix_core/ui_services/task_supervisor.hpp"
#include "matrix_core/ui_services/thread_snapshot.hpp"

// Only held or named here; a file that works on them includes their headers.
namespace base::json {
class Value;
}  // namespace base::json
namespace matrix_core {
class EventSink;
struct RoomMember;
}  // namespace matrix_core
namespace matrix_core::media {
class SenderProfileResolver;
}  // namespace matrix_core::media

// The Matrix client's types are only held here; a file that calls them includes their headers.
namespace mxc {
class Client;
class RoomId;
class SendHandle;
struct Error;
struct RoomInfo;
}  // namespace mxc
namespace mxc::ui {
class RoomListService;
class ThreadListService;
class Timeline;
}  // namespace mxc::ui

namespace matrix_core::ui_services {

// What the account's start hands to the record.
struct UiServicesParts {
  std::shared_ptr<mxc::Client> client;
  std::shared_ptr<mxc::ui::RoomListService> room_list_service;
  SharedReadModel read_model;
  std::shared_ptr<EventSink> event_sink;
  media_store::MediaStore media_store;
  AccountTaskSupervisor task_supervisor;
  AvatarMemberRefreshState avatar_member_refresh;
  std::filesystem::path account_dir;
  base::Clock* clock = &base::SystemClock::instance();
  trust::SenderTrustPolicy sender_trust_policy;
  // How relay messages are checked with the schedule service (schedule_relay_verifier of the
  // account's client); without one no relay message gets its display.
  ScheduleRelayVerifier schedule_relay_verifier = nullptr;
  // The account's own policy behind its lock, when the start built it already (its refresh task
  // replaces it); otherwise one is made from `sender_trust_policy`.
  std::shared_ptr<trust::SharedSenderTrustPolicy> shared_sender_trust_policy;
  // The writer the start already set going; otherwise the record starts one.
  std::optional<AgentThreadTurnPersistence> agent_turn_persistence;
};

struct UiServices {
  explicit UiServices(UiServicesParts parts);
  UiServices(const UiServices&) = delete;
  UiServices& operator=(const UiServices&) = delete;
  // Out of line: its members' destructors are compiled once, not in every file that drops one.
  ~UiServices();

  std::shared_ptr<mxc::Client> client;
  std::shared_ptr<mxc::ui::RoomListService> room_list_service;
  SharedReadModel read_model;
  std::shared_ptr<EventSink> event_sink;
  media_store::MediaStore media_store;
  AccountTaskSupervisor task_supervisor;
  // Changed only under the core's client lock.
  std::unordered_map<std::string, std::shared_ptr<mxc::ui::Timeline>> timelines;
  // Local echo bookkeeping, by local echo item id.
  SharedLocked<std::unordered_map<std::string, mxc::SendHandle>> send_handles;
  SharedLocked<std::unordered_map<std::string, base::json::Value>> local_echo_contents;
  SharedLocked<std::unordered_map<std::string, bool>> local_echo_flags;
  SharedLocked<std::unordered_map<std::string, std::shared_ptr<mxc::ui::ThreadListService>>>
      thread_list_services;
  ParticipatedThreadLists participated_thread_lists;
  SharedLocked<TextPairSet> participated_thread_marks;
  // Changed only under the core's client lock.
  std::map<TextPair, std::shared_ptr<mxc::ui::Timeline>> thread_timelines;
  // Changed only under the core's client lock; by room id.
  std::unordered_map<std::string, FocusedTimeline> focused_timelines;
  SharedLocked<std::map<TextPair, TimelineReplySummary>> reply_summaries;
  ThreadRootReplySummaries reply_summary_lookups;
  PaginationStates pagination_states;
  PaginationClaims pagination_claims;
  MainGapRecoveries main_gap_recoveries;
  MainLostEvents lost_event_ids;
  ThreadGapRecoveries thread_gap_recoveries;
  ThreadRecoveryGeneration gap_generation_counter;
  SnapshotGenerations snapshot_generations;
  SnapshotGenerationCounter snapshot_generation_counter;
  SnapshotWriteLocks snapshot_write_locks;
  ThreadTopics thread_topics;
  ThreadFirstReplies thread_first_replies;
  SharedLocked<std::set<std::string>> thread_list_marks;
  SharedLocked<TextPairSet> thread_preview_backfills;
  // Attempts at recovering the agent turns of threads from their history.
  AgentTurnRecoveryAttempts thread_hydration_marks;
  AgentThreadTurnPersistence agent_turn_persistence;
  std::shared_ptr<trust::SharedSenderTrustPolicy> sender_trust_policy;
  AvatarMemberRefreshState avatar_member_refresh;
  ScheduleRelayEnrichment schedule_relay;
  // The focus id the next focused timeline takes; never 0. Changed only under the client lock.
  std::uint64_t next_focus_id = 1;
  std::shared_ptr<media::SenderProfileResolver> sender_profiles;
  // The back-offs of the streams that are followed again after an unexpected end.
  base::Clock* clock;
  // The client's handler of synced timeline events; removed from the client with the record.
  std::shared_ptr<void> timeline_event_handler;
  // Set once these services are the core's active ones and the read model's readiness flags
  // were cleared for them. Services are built while the previous account still runs, whose
  // flags the shared read model holds until then: the room list judges its readiness only once
  // this is set.
  std::shared_ptr<std::atomic<bool>> installed = std::make_shared<std::atomic<bool>>(false);
  void mark_installed() const { installed->store(true, std::memory_order_release); }

  // The client's room (joined, invited or left); InvalidArgument for an id that check_room_id
  // refuses, RoomNotFound for one the client does not know.
  CoreResult<mxc::RoomInfo> room(std::string_view room_id) const;
  // The read model's copy of the timeline's pagination state becomes `state`, and the timeline
  // (under its thread root) is announced.
  void write_pagination_state(const TimelineKey& key, TimelinePaginationState state) const;
  // The read model marks the invitation unavailable; the front end is told when that changed.
  void mark_invitation_unavailable(const std::string& room_id) const;
  // Forgets the room's pagination states and claims, gap records and lost events, main and
  // thread timelines alike, and announces an agent turn change for the caller's removal of the
  // room's turns.
  void prune_room_local_state(const std::string& room_id) const;
  // Leaves the room on the homeserver, then forgets it locally: its read model entries, its
  // pagination and gap state and its timelines. Nothing local changes when the leave fails.
  // Under the core's client lock.
  base::Task<CoreResult<void>> leave_room(const std::string& room_id);
  // Drops the room's main and thread timelines and its thread list, which ends their streams: a
  // room the account left has nothing more to follow. Under the core's client lock.
  void drop_room_timelines(const std::string& room_id);

  // Registers with the client the handler of every synced timeline event: agent turns, thread
  // topics and the user's part in threads.
  void register_timeline_event_handler();

  // The streams every account runs, each under the supervisor.
  void spawn_send_queue_recovery_stream() const;
  void spawn_room_list_stream(const std::filesystem::path& account_dir) const;
  // The room's main timeline, opened, registered in timelines and followed, with the room's
  // thread list; nothing when it is open already. Only under the core's client lock.
  base::Task<CoreResult<void>> spawn_timeline_stream(const std::string& room_id);
  // Writes the first snapshot of a live main timeline (held in timelines by the caller), then
  // follows it in a task of its own until it is dropped.
  base::Task<void> follow_main_timeline(std::shared_ptr<mxc::ui::Timeline> timeline) const;
  // The same for a thread-focused timeline (held in thread_timelines by the caller).
  base::Task<void> follow_thread_timeline(std::shared_ptr<mxc::ui::Timeline> timeline) const;
  // A thread's timeline, opened, registered in thread_timelines and followed when it is not open
  // yet. Only under the core's client lock.
  base::Task<CoreResult<void>> spawn_thread_timeline_stream(std::string room_id,
                                                            std::string thread_root);
  // Writes a fresh snapshot of an open timeline in a task of its own; nothing when the timeline
  // is not open or the room unknown.
  void refresh_timeline_snapshot(const TimelineKey& key) const;
  // The room's thread list service, created once, and its stream; `room` is the joined room's
  // handle.
  void spawn_thread_list_stream(const std::string& room_id, mxc::RoomId room) const;
  // Empties the room's thread list and loads its first pages again; dropped while one runs.
  void spawn_thread_refresh(const std::string& room_id) const;

  // Focused timelines. The live snapshot of the room's main timeline or of a thread (empty when
  // the read model has none).
  TimelineSnapshotDto focused_live_snapshot(const std::string& room_id,
                                            const std::optional<std::string>& thread_root) const;
  // InvalidArgument "focused timeline expired" when the room has no focused timeline of that
  // opening.
  CoreResult<FocusedTimelineSnapshotDto> focused_timeline_snapshot(const std::string& room_id,
                                                                   std::uint64_t focus_id) const;
  // Closes the room's focused timeline of that opening; a newer opening stays.
  void close_focused_timeline(const std::string& room_id, std::uint64_t focus_id);
};

// Whether a send that failed with `error` may go through by itself later: the homeserver could
// not be reached (no connection, a time-out, a gateway's 502 to 504) or the local store failed
// (a full disk). The recovery stream parks such sends as resumable.
bool send_failure_passes_by_itself(const mxc::Error& error);
// Sends the parked resumable messages of the client's send queue again; run once the homeserver
// answered a sync, so that what failed while it was away goes out by itself.
base::Task<void> resume_send_queue(std::shared_ptr<mxc::Client> client);

// Whether an error of the library means that the invitation is gone.
bool invitation_error_means_unavailable(const mxc::Error& error);

// The check a room id passes before a lookup: not empty, "!" first, no NUL; else InvalidArgument
// "room id: " with the identifier check's text. An id that passes and still fails the full
// grammar names no room the client can know.
CoreResult<void> check_room_id(std::string_view room_id);

// The user ids of the members whose membership is "invite", in order.
std::vector<std::string> pending_invite_user_ids(const std::vector<RoomMember>& members);

}  // namespace matrix_core::ui_services
