// ReadModel: the in-memory picture of one signed-in account that the user interface is fed from:
// the room list, thread lists, open timelines, member lists and all unread state (unread mention
// markers, pending reads, cleared counters, agent turns).
//
// It has no lock of its own: its one owner, `store::AccountState`
// (matrix_core/account_state/account_state.hpp), keeps it behind its mutex, calls these
// operations for its writers and announces what they changed; every operation is one short
// critical section that neither blocks nor calls out. Operations never
// fail: rooms, keys and users the model does not hold are ignored, setters report whether
// anything changed, getters return copies that stay valid after the lock is released. Nothing is
// kept on disk here; the unread files are written from the records it hands out and restored
// into it at start.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "matrix_core/dto/agent_run.hpp"
#include "matrix_core/dto/room_member.hpp"
#include "matrix_core/dto/room_summary.hpp"
#include "matrix_core/dto/thread_summary.hpp"
#include "matrix_core/dto/timeline_fwd.hpp"
#include "matrix_core/dto/turn_and_mention.hpp"
#include "matrix_core/read_model/indirect.hpp"
#include "matrix_core/read_model/timeline_key.hpp"
#include "matrix_core/session/cleared_mention_counts.hpp"
#include "matrix_core/session/thread_unread_state.hpp"
#include "matrix_core/session/unread_mention_marker.hpp"

// The agent turn record by name (matrix_core/session/unread_state.hpp defines it, with its file).
namespace matrix_core {
struct PersistedAgentThreadTurn;
}  // namespace matrix_core

namespace matrix_core::store {

// Hash of a pair of texts: (room, user), (room, thread root).
struct TextPairHash {
  std::size_t operator()(const std::pair<std::string, std::string>& p) const noexcept;
};

using TextPair = std::pair<std::string, std::string>;

struct StoredRoomAvatarSource {
  // The mxc:// URI the avatar was resolved from.
  std::string source;
  // The chat partner's avatar shown for a direct room, not an avatar of the room itself.
  bool direct_member_avatar = false;
  friend bool operator==(const StoredRoomAvatarSource&, const StoredRoomAvatarSource&) = default;
};

// A room name the user set, shown in place of the synced one until the synced state carries the
// name event that was sent or a newer one. `stands_over` holds the name events it was set over:
// the synced one of the time (none when the room had no name event) and the user's own earlier
// renames still on their way.
struct LocalRoomName {
  std::optional<std::string> name;
  std::string event_id;
  std::vector<std::optional<std::string>> stands_over;
  friend bool operator==(const LocalRoomName&, const LocalRoomName&) = default;
};

// The workspaces the user bound or unbound with the workspaces event `event_id`, shown in place of
// the synced ones the way a LocalRoomName is.
struct LocalRoomWorkspaces {
  std::vector<RoomWorkspace> workspaces;
  std::string event_id;
  std::vector<std::optional<std::string>> stands_over;
};

// The event id of each room's synced m.room.name state event, for the rooms that have one.
using RoomNameEvents = std::unordered_map<std::string, std::string>;
// The event id of each room's synced workspaces state event, for the rooms that have one.
using RoomWorkspacesEvents = std::unordered_map<std::string, std::string>;

// Name (and workspaces) events remembered per room: the synced ones seen last, and the earlier
// changes of the user a local value stands over.
inline constexpr std::size_t kRememberedRoomNameEvents = 8;

struct ThreadUnreadCounts {
  std::uint64_t unread = 0;
  std::uint64_t mentions = 0;
  friend bool operator==(const ThreadUnreadCounts&, const ThreadUnreadCounts&) = default;
};

struct UnreadAgentTurn {
  std::int64_t updated_at = 0;
  std::uint64_t sequence = 0;
  AgentTurnStatus status = AgentTurnStatus::InProgress;
  friend bool operator==(const UnreadAgentTurn&, const UnreadAgentTurn&) = default;
};

struct CurrentAgentTurn {
  std::optional<AgentTurnStatus> status;
  std::optional<std::int64_t> status_origin_server_ts;
  std::optional<std::int64_t> turn_started_origin_server_ts;
  std::optional<std::int64_t> conclusion_origin_server_ts;
  std::optional<std::string> conclusion_event_id;
  std::optional<TimelineStageConclusion> stage_conclusion;
};

// What the thread recovery task needs to know of a thread's current turn.
struct AgentThreadTurnRecovery {
  std::optional<std::string> conclusion_event_id;
  std::int64_t status_origin_server_ts = 0;
  bool stage_conclusion_loaded = false;
  AgentTurnStatus status = AgentTurnStatus::InProgress;
  friend bool operator==(const AgentThreadTurnRecovery&, const AgentThreadTurnRecovery&) = default;
};

struct ThreadListPaginationState {
  std::optional<std::string> load_more_error;
  bool is_loading_more = false;
  bool has_reached_end = false;
  friend bool operator==(const ThreadListPaginationState&,
                         const ThreadListPaginationState&) = default;
};

// The ids of the notifications of a room already counted by the sync handling, oldest first.
inline constexpr std::size_t kRememberedNotifications = 4096;

// One room's thread list (all threads, or the threads the user took part in) with the room's read
// watermark, per-thread unread counts and read marks, and the counters cleared by local reads.
struct ThreadListEntry {
  // Only grows.
  std::optional<std::uint64_t> room_read_watermark;
  std::deque<std::string> notification_ids;
  ThreadListPaginationState pagination;
  std::unordered_map<std::string, RoomThreadSummary> summaries;
  std::unordered_map<std::string, ThreadUnreadCounts> thread_unread_counts;
  // Thread root -> time of the newest reply its unread counts hold (milliseconds), where known.
  std::unordered_map<std::string, std::uint64_t> thread_unread_latest_ts;
  std::unordered_set<std::string> notification_id_set;
  // Thread root -> read mark (milliseconds); each only grows.
  std::unordered_map<std::string, std::uint64_t> thread_read_watermarks;
  std::unordered_map<std::string, ThreadLatestPreviewUpdate> latest_preview_updates;
  std::uint64_t cleared_unread_count = 0;
  std::uint64_t cleared_mention_count = 0;

  // Remembers the notification; false when it was remembered already.
  bool remember_notification(const std::string& event_id);
  // The larger of the thread's read mark and the room's watermark, whichever exist.
  std::optional<std::uint64_t> watermark_for_thread(const std::string& thread_root) const;
};

// What is remembered of one local echo until its remote echo arrives.
struct PendingLocalDisplayOrder {
  std::string render_key;
  std::unordered_set<std::string> item_ids;
  std::unordered_set<std::string> event_ids;
  std::unordered_set<std::string> transaction_ids;
  LocalDisplayOrder display_order;
  std::int64_t display_order_ts = 0;

  static PendingLocalDisplayOrder from_message(const TimelineMessage& message,
                                               LocalDisplayOrder order);
};

struct TimelineEntry {
  std::vector<TimelineItemDto> items;
  std::vector<PendingLocalDisplayOrder> pending_local_display_orders;
  TimelinePaginationState pagination;
  // The event after which the main timeline, after gap recovery, still has a gap.
  std::optional<std::string> gap_marker;
  std::uint64_t next_local_sequence = 0;
};

struct SetRoomsOutcome {
  std::vector<std::string> changed_room_ids;
  bool emit_rooms_updated = false;
  bool cleared_mention_counts_changed = false;
};

enum class ThreadListFilter { All, Participated };

struct ThreadListSnapshot {
  std::vector<RoomThreadSummary> threads;
  ThreadListPaginationState pagination;
};

// At most this many current agent turns of threads are kept; the least recent go first.
inline constexpr std::size_t kMaxAgentThreadTurns = 500;

// Made, moved and destroyed in read_model.cpp and copied in read_model_copy.cpp, not in every file
// that holds one: that reaches into every map below and the timeline and summary records they hold.
struct ReadModel {
  ReadModel();
  ReadModel(const ReadModel&);
  ReadModel(ReadModel&&) noexcept;
  ReadModel& operator=(const ReadModel&);
  ReadModel& operator=(ReadModel&&) noexcept;
  ~ReadModel();

  std::optional<std::string> own_user_id;
  std::unordered_map<std::string, RoomSummary> rooms;
  std::unordered_map<std::string, StoredRoomAvatarSource> room_avatar_sources;
  std::unordered_map<TextPair, std::string, TextPairHash> member_avatar_sources;
  std::unordered_map<std::string, std::string> inviter_avatar_sources;
  // Room -> the synced name events `set_rooms` saw, oldest first, the current one last.
  std::unordered_map<std::string, std::vector<std::string>> synced_room_name_events;
  std::unordered_map<std::string, LocalRoomName> local_room_names;
  // Room -> the synced workspaces events `set_rooms` saw, oldest first, the current one last.
  std::unordered_map<std::string, std::vector<std::string>> synced_room_workspaces_events;
  std::unordered_map<std::string, LocalRoomWorkspaces> local_room_workspaces;
  // Ordered by room: the timelines of one room are found without walking the others'.
  std::map<TimelineKey, TimelineEntry, TimelineKeyOrder> timelines;
  std::unordered_map<std::string, ThreadListEntry> thread_lists;
  std::unordered_map<std::string, ThreadListEntry> participated_thread_lists;
  // Room -> thread root -> whether the own user took part.
  std::unordered_map<std::string, std::unordered_map<std::string, bool>> participation;
  // The records are named forward here: a map may not hold them directly.
  std::unordered_map<TextPair, Indirect<TimelineMessage>, TextPairHash> thread_roots;
  std::unordered_map<TextPair, std::uint32_t, TextPairHash> thread_preview_backfills;
  std::unordered_map<TimelineKey, UnreadAgentTurn, TimelineKeyHash> unread_agent_turns;
  std::unordered_map<TimelineKey, CurrentAgentTurn, TimelineKeyHash> agent_turns;
  std::unordered_map<TimelineKey, std::string, TimelineKeyHash> pending_reads;
  std::unordered_map<std::string, std::unordered_map<std::string, RoomMember>> members;
  // Room -> event id -> marker.
  std::unordered_map<std::string, std::unordered_map<std::string, UnreadMentionMarker>>
      unread_mentions;
  std::unordered_set<std::string> unavailable_invitations;
  std::unordered_set<std::string> dismissed_invitations;
  std::uint64_t agent_turn_sequence = 0;
  // `set_rooms` has run at least once.
  bool rooms_loaded = false;
  // The sync loop has handled its first response.
  bool initial_sync_seen = false;
  // The room-list stream reports its list complete.
  bool room_list_ready = false;
  // When set, the item lists that timeline writes replace are kept in `retired_items`, and the
  // summaries `set_rooms` replaces in `retired_rooms`, rather than freed: the account state frees
  // them once its lock is released, so that no other writer or reader waits for that.
  bool retire_replaced_items = false;
  std::vector<std::vector<TimelineItemDto>> retired_items;
  std::unordered_map<std::string, RoomSummary> retired_rooms;

  // --- the model as a whole ---
  void set_own_user_id(std::string user_id);
  // Forgets the room: summary, markers, avatar sources, timelines, agent turns, thread lists,
  // participation, thread roots, back-fill records, members, name and workspaces events. Pending reads, inviter avatar sources and the invitation sets stay.
  void remove_room(const std::string& room_id);

  // --- rooms ---
  // `name_events` are the rooms' synced name events: a name the user set (`set_own_room_name`)
  // stays until they move past the events it was set over; `workspaces_events` the same for
  // workspaces the user bound (`set_own_room_workspaces`).
  SetRoomsOutcome set_rooms(std::vector<RoomSummary> batch, const RoomNameEvents& name_events = {},
                            const RoomWorkspacesEvents& workspaces_events = {});
  // Projected (local unread, mention, thread and agent-turn state applied), in room-list order.
  std::vector<RoomSummary> list_rooms() const;
  std::optional<RoomSummary> get_room(const std::string& room_id) const;
  bool set_room_name(const std::string& room_id, std::optional<std::string> name);
  // The name the user just set with the name event `event_id`: shown at once, and kept by later
  // batches until the synced state carries that event or a newer one.
  bool set_own_room_name(const std::string& room_id, std::optional<std::string> name,
                         std::string event_id);
  bool set_room_muted(const std::string& room_id, bool muted);
  bool set_room_avatar(const std::string& room_id, const std::string& source,
                       bool direct_member_avatar, const std::string& avatar);
  bool set_room_avatar_member(const std::string& room_id, const std::string& user_id,
                              const std::string& source, const std::string& avatar);
  bool set_room_inviter_avatar(const std::string& room_id, const std::string& inviter_user_id,
                               const std::string& source, const std::string& avatar);
  bool set_room_workspaces(const std::string& room_id, std::vector<RoomWorkspace> workspaces);
  // The workspaces the user just bound or unbound with the workspaces event `event_id`: shown at
  // once, and kept by later batches until the synced state carries that event or a newer one.
  bool set_own_room_workspaces(const std::string& room_id, std::vector<RoomWorkspace> workspaces,
                               std::string event_id);
  // The workspaces the user bound or unbound last, while they stand over the synced workspaces
  // event `synced_event` (none when the room has none); nothing otherwise.
  std::optional<std::vector<RoomWorkspace>> own_room_workspaces(
      const std::string& room_id, const std::optional<std::string>& synced_event) const;
  bool mark_room_as_group(const std::string& room_id);
  bool dismiss_invitation(const std::string& room_id);
  bool mark_invitation_unavailable(const std::string& room_id);

  // --- read and unread state ---
  bool begin_pending_read(TimelineKey key, const std::string& event_id);
  bool end_pending_read(const TimelineKey& key, const std::string& event_id);
  bool pending_read_is_current(const TimelineKey& key, const std::string& event_id) const;
  std::optional<std::string> latest_timeline_event_id(const TimelineKey& key) const;
  // Stores the markers newer than the room's watermark (or the thread's read mark); true when a
  // marker was added under a new event id.
  bool apply_unread_mentions(const std::string& room_id, std::vector<UnreadMentionMarker> markers);
  std::vector<UnreadMentionMarker> unread_mention_markers() const;
  void restore_unread_mentions(std::vector<UnreadMentionMarker> markers);
  session::ClearedMentionCounts cleared_sdk_mention_counts() const;
  void restore_cleared_sdk_mention_counts(session::ClearedMentionCounts counts);
  // The unread threads with the user's participation in them, as unread-state.json keeps them.
  session::StoredThreadUnreads stored_thread_unreads() const;
  // Takes in the kept unread threads; a thread the model counts already keeps its own state.
  void restore_thread_unreads(const session::StoredThreadUnreads& threads);
  // Room -> the unread threads whose participation the model does not know.
  std::map<std::string, std::set<std::string>> unread_threads_of_unknown_participation() const;
  bool mark_main_unread_as_read(const std::string& room_id);
  bool mark_thread_unread_as_read(const std::string& room_id, const std::string& thread_root,
                                  std::uint64_t read_ms);
  std::vector<std::string> unread_thread_root_event_ids(const std::string& room_id) const;
  std::optional<bool> thread_participation(const std::string& room_id,
                                           const std::string& thread_root) const;
  // The sync handling's tally of thread notifications: adds to the thread's counts (saturating);
  // true when they changed.
  bool add_thread_unread(const std::string& room_id, const std::string& thread_root,
                         ThreadUnreadCounts added);
  ThreadUnreadCounts thread_unread(const std::string& room_id,
                                   const std::string& thread_root) const;

  // --- agent thread turns ---
  bool update_current_agent_turn(TimelineKey key, std::optional<AgentTurnStatus> status,
                                 std::optional<TimelineStageConclusion> conclusion,
                                 std::int64_t at);
  bool reset_existing_agent_thread_turn(const std::string& room_id, const std::string& thread_root,
                                        std::int64_t at);
  bool hydrate_agent_thread_conclusion(const TimelineKey& key, TimelineStageConclusion conclusion);
  std::optional<AgentThreadTurnRecovery> agent_thread_turn_recovery(
      const std::string& room_id, const std::string& thread_root) const;
  bool update_agent_turn_unread(TimelineKey key, AgentTurnStatus status, std::int64_t at);
  bool clear_agent_unread(const TimelineKey& key);
  std::vector<PersistedAgentThreadTurn> persisted_agent_thread_turns() const;
  void restore_agent_thread_turns(std::vector<PersistedAgentThreadTurn> turns);

  // --- members ---
  std::vector<RoomMember> get_members(const std::string& room_id) const;
  // Whether the room's list was not loaded before or differs from `members`.
  bool set_members(const std::string& room_id, std::vector<RoomMember> members);
  bool remove_member(const std::string& room_id, const std::string& user_id);
  void upsert_member(RoomMember member);

  // --- thread lists ---
  std::optional<RoomThreadSummary> get_thread(const std::string& room_id,
                                              const std::string& thread_root) const;
  std::vector<RoomThreadSummary> get_threads(const std::string& room_id) const;
  void set_threads(const std::string& room_id, std::vector<RoomThreadSummary> threads);
  void set_thread_roots(const std::string& room_id, std::vector<TimelineMessage> roots);
  bool set_thread_topic(const std::string& room_id, const std::string& thread_root,
                        std::optional<std::string> topic);
  // Raises the room's watermark and clears its unread mention markers; true when one was cleared.
  bool set_room_read_watermark(const std::string& room_id, std::uint64_t read_ms);
  void apply_thread_participation(std::vector<RoomThreadSummary>& threads) const;
  void set_thread_list_pagination(const std::string& room_id, ThreadListPaginationState state);
  void set_participated_thread_list_pagination(const std::string& room_id,
                                               ThreadListPaginationState state);
  ThreadListPaginationState thread_list_pagination_state(const std::string& room_id) const;
  void append_participated_threads(const std::string& room_id,
                                   std::vector<RoomThreadSummary> threads);
  void replace_participated_threads(const std::string& room_id,
                                    std::vector<RoomThreadSummary> threads);
  ThreadListSnapshot get_filtered_thread_list_snapshot(const std::string& room_id,
                                                       ThreadListFilter filter) const;
  void apply_agent_turn_status_to_threads(std::vector<RoomThreadSummary>& threads) const;
  void apply_agent_turn_status_to_thread(RoomThreadSummary& thread) const;
  bool apply_thread_latest_preview_updates(const std::string& room_id,
                                           std::vector<ThreadLatestPreviewUpdate> updates);
  void apply_thread_unread_state_to_summary(RoomThreadSummary& thread) const;

  // --- timelines ---
  std::vector<TimelineMessage> get_timeline(const std::string& room_id,
                                            std::optional<std::size_t> limit) const;
  bool has_main_timeline(const std::string& room_id) const;
  bool has_thread_timeline(const std::string& room_id, const std::string& thread_root) const;
  void clear_timeline_gap(const TimelineKey& key);
  // Each writer returns whether the room summary changed as a side effect.
  bool set_timeline_items(const std::string& room_id, std::vector<TimelineItemDto> items);
  bool set_timeline_items_preserving(const std::string& room_id, std::vector<TimelineItemDto> items,
                                     const std::unordered_set<std::string>& preserve_event_ids);
  bool set_thread_timeline(const std::string& room_id, const std::string& thread_root,
                           std::vector<TimelineMessage> messages);
  void set_timeline_by_key(const TimelineKey& key, std::vector<TimelineMessage> messages);
  void set_timeline_pagination(const TimelineKey& key, TimelinePaginationState state);
  std::vector<TimelineMessage> get_thread_timeline(const std::string& room_id,
                                                   const std::string& thread_root,
                                                   std::optional<std::size_t> limit) const;
  TimelineSnapshotDto get_timeline_snapshot(const std::string& room_id,
                                            std::optional<std::size_t> limit) const;
  TimelineSnapshotDto get_thread_timeline_snapshot(const std::string& room_id,
                                                   const std::string& thread_root,
                                                   std::optional<std::size_t> limit) const;
  std::optional<std::string> get_main_timeline_message_sender(const std::string& room_id,
                                                              const std::string& event_id) const;
  std::optional<RoomThreadSummary> get_main_timeline_thread_summary(
      const std::string& room_id, const std::string& thread_root) const;
  bool merge_main_timeline_for_gap_recovery(const std::string& room_id,
                                            std::vector<TimelineItemDto> items,
                                            std::optional<std::string> gap_marker);
  bool merge_thread_timeline_for_gap_recovery(const std::string& room_id,
                                              const std::string& thread_root,
                                              std::vector<TimelineMessage> messages);
  bool main_timeline_thread_preview_needs_backfill(const std::string& room_id,
                                                   const std::string& thread_root) const;
  bool apply_main_timeline_thread_preview_backfill(const std::string& room_id,
                                                   const RoomThreadSummary& summary);

 private:
  RoomSummary project_room_summary(RoomSummary summary) const;
  void merge_thread_summaries(ThreadListEntry& entry, std::vector<RoomThreadSummary> incoming);
  void update_room_latest_from_threads(const std::string& room_id,
                                       const std::vector<RoomThreadSummary>& threads);
  void update_thread_summary_from_timeline(const std::string& room_id,
                                           const std::string& thread_root,
                                           const std::vector<TimelineMessage>& messages);
  void refresh_room_reply_summaries(const std::string& room_id);
  void update_room_latest_from_timeline(const std::string& room_id,
                                        const std::vector<TimelineItemDto>& items);
  void prune_agent_thread_turns();
  std::vector<TimelineMessage> thread_timeline_with_root(const std::string& room_id,
                                                         const std::string& thread_root,
                                                         std::optional<std::size_t> limit,
                                                         bool reached_start) const;
  bool own_message(const TimelineMessage& message) const;
};

// Sorted copies of an entry's summaries, newest activity first.
std::vector<RoomThreadSummary> sorted_thread_summaries(const ThreadListEntry& entry);

}  // namespace matrix_core::store
