// AccountState: the one owner of the signed-in account's live state (rooms, threads, timelines,
// members and unread state, held as a `ReadModel` that nothing outside can reach), behind its own
// lock. Readers take consistent copies or a const view (`read`); writers call the typed
// operations below. Each operation commits under the lock and then publishes what it changed on
// the change feed, outside the lock, on the writer's thread: one writer's changes arrive in the
// order it made them. The feed is relayed to one event sink (`relay_to`), which turns each change
// into the front-end event that reports it.
//
// Listeners may read the state; they must not write it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "matrix_core/account_state/state_change.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/read_model/read_model.hpp"

namespace matrix_core {
class EventSink;
}  // namespace matrix_core

namespace matrix_core::store {

// One avatar found for a room's entry in the room list.
struct RoomAvatarWrite {
  enum class Kind : std::uint8_t { Inviter, Member, Room };
  Kind kind = Kind::Room;
  std::string room_id;
  // The inviter or the member; empty for the room's own picture.
  std::string user_id;
  // The mxc:// URI the picture was resolved from and the cached file that shows it.
  std::string source;
  std::string avatar;
  // For Room: the chat partner's picture shown for a direct room.
  bool direct_member_avatar = false;
};

// What applying a batch of room summaries did.
struct RoomSummariesApplied {
  SetRoomsOutcome outcome;
  // The unread state to save when applying them changed the cleared mention counts.
  std::optional<session::ClearedMentionCounts> unread_state;
};

enum class RoomListReadiness : std::uint8_t { Ready, BackOff, FlushFirst };

// One snapshot of a main or thread timeline, as the snapshot writer commits it.
struct TimelineSnapshotCommit {
  TimelineKey key;
  std::string own_user_id;
  std::vector<TimelineItemDto> items;
  // Main timeline: merge after gap recovery, the gap staying after this event (if any).
  bool main_gap_merge = false;
  std::optional<std::string> gap_anchor_event_id;
  // Main timeline: events lost in a gap that the snapshot keeps.
  std::unordered_set<std::string> preserve_event_ids;
  // Main timeline: the thread previews its items bring.
  std::vector<ThreadLatestPreviewUpdate> preview_updates;
  // Thread timeline: merge after gap recovery.
  bool thread_gap_merge = false;
  std::optional<TimelinePaginationState> pagination;
};

// A notification of a sync response that lies in a thread, to count once.
struct ThreadNotificationCount {
  std::string event_id;
  std::string thread_root_event_id;
  std::optional<std::uint64_t> origin_server_ts;
  bool mentions_user = false;
};

// One change of an agent turn: a human message that starts a thread's turn again (only a turn the
// state holds), an update of a turn's status and stage conclusion, or the content of the event
// that concluded it (kept only when the turn names that event).
struct AgentTurnWrite {
  enum class Kind : std::uint8_t { Reset, Update, Conclusion };
  Kind kind = Kind::Update;
  TimelineKey key;
  std::optional<AgentTurnStatus> status;
  std::optional<TimelineStageConclusion> conclusion;
  std::int64_t at = 0;
};

// The unread mark a live agent turn update leaves on a timeline: a turn in progress clears it
// (unless the mark is newer than the event), any other status sets it.
struct AgentTurnUnreadWrite {
  TimelineKey key;
  AgentTurnStatus status = AgentTurnStatus::InProgress;
  std::int64_t at = 0;
};

// What one of the user's own read receipts in a sync response does to the unread state.
struct ReceiptWrite {
  enum class Kind : std::uint8_t {
    // A reply of the same response is newer: only the thread's read mark rises.
    RaiseThreadReadMark,
    // The thread is read up to `read_ms`.
    MarkThreadRead,
    // The main timeline's mention markers up to `read_ms` are cleared.
    ClearMainMentions,
  };
  Kind kind = Kind::MarkThreadRead;
  std::string room_id;
  // Empty for ClearMainMentions.
  std::string thread_root_event_id;
  std::uint64_t read_ms = 0;
};

// What finishing a local read of a timeline did.
struct ReadFinished {
  // The pending read ended or unread state was cleared: the read state changed.
  bool changed = false;
  // Counts or markers were cleared: the unread files are to be saved.
  bool save_unread_files = false;
};

// The unread bookkeeping of one sync response, applied in this order.
struct SyncUnreadUpdate {
  std::map<std::string, std::vector<ThreadNotificationCount>> thread_notifications;
  // Mentions in muted rooms, which the server's counts leave out; each such room counts as changed.
  std::map<std::string, std::vector<UnreadMentionMarker>> muted_room_mentions;
  std::vector<ReceiptWrite> receipts;
};

// The event-sink calls that report one change (the relay of `AccountState::relay_to`).
void relay_state_change(EventSink& sink, const StateChange& change);

class AccountState {
 public:
  using Listener = std::function<void(const StateChange&)>;

  AccountState();
  AccountState(const AccountState&) = delete;
  AccountState& operator=(const AccountState&) = delete;
  ~AccountState();

  // --- reading ---
  // Runs `f` on a const view of the whole state under the lock; `f` must not block or call out.
  template <class F>
  auto read(F&& f) const {
    std::lock_guard lock(mu_);
    return std::forward<F>(f)(static_cast<const ReadModel&>(model_));
  }

  // --- the change feed ---
  std::uint64_t subscribe(Listener listener);
  void unsubscribe(std::uint64_t id);
  // Relays every change to `sink` from now on, in place of any sink before; the state holds the
  // sink weakly.
  void relay_to(const std::shared_ptr<EventSink>& sink);

  // --- the state as a whole (nothing is announced) ---
  void clear();
  void set_own_user_id(std::string user_id);
  // True the first time: the room list is announced.
  bool mark_initial_sync_seen();
  // Forgets the first sync and the complete room list, for a sync loop that starts anew.
  void clear_sync_readiness();
  void restore_cleared_sdk_mention_counts(session::ClearedMentionCounts counts);

  // --- unread state ---
  // The changed rooms, sorted; announced as one unread change, unless the caller announces it
  // later itself (announce_unread_changed).
  enum class Announce : std::uint8_t { Now, Later };
  std::vector<std::string> apply_sync_unread(SyncUnreadUpdate update,
                                             Announce announce = Announce::Now);
  // The unread change of rooms applied earlier without announcing it.
  void announce_unread_changed(std::vector<std::string> room_ids);
  // What a search found of the threads the user took part in (an incomplete search proves only
  // what it found); the room's unread state is announced when that changed.
  bool record_thread_participation(const std::string& room_id, const std::set<std::string>& roots,
                                   const std::set<std::string>& found, bool complete);
  void set_thread_participation(const std::string& room_id, const std::string& thread_root,
                                bool participated);
  // Copies for the account's unread files, taken under one lock.
  std::pair<session::ClearedMentionCounts, std::vector<UnreadMentionMarker>> unread_files() const;
  // Writes the account's unread files (`unread-state.json`, `unread-mentions.json`, or both) from
  // the state as it is when the write runs. It blocks: call it on the blocking pool. Every saver
  // goes through here, and the copy is taken and written under one writers' lock, so that saves
  // never go out of order and a file never falls back to an older state than one already written.
  struct UnreadFiles {
    bool state = false;
    bool mentions = false;
  };
  struct UnreadFilesSaved {
    std::optional<CoreResult<void>> state;
    std::optional<CoreResult<void>> mentions;
  };
  UnreadFilesSaved save_unread_files(const std::filesystem::path& account_dir,
                                     UnreadFiles which) const;
  // Room -> its unread threads whose participation is not known (after a restore, say).
  std::map<std::string, std::set<std::string>> unread_threads_of_unknown_participation() const;

  // --- rooms ---
  // `name_events`, `workspaces_events`: the rooms' synced name and workspaces events (see
  // ReadModel::set_rooms).
  RoomSummariesApplied apply_room_summaries(std::vector<RoomSummary> batch,
                                            const RoomNameEvents& name_events = {},
                                            const RoomWorkspacesEvents& workspaces_events = {});
  // Marks the list ready once a list flushed after this run's first sync was merged. Ready
  // announces the list.
  RoomListReadiness check_room_list_ready(bool synced_at_last_flush);
  bool mark_invitation_unavailable(const std::string& room_id);
  // True when a room summary changed. The changed rooms are announced once, sorted, unless the
  // caller announces them later itself (announce_rooms_changed).
  bool apply_room_avatars(std::vector<RoomAvatarWrite> writes, Announce announce = Announce::Now);
  // The change of rooms applied earlier without announcing it.
  void announce_rooms_changed(std::vector<std::string> room_ids);
  // The room's own new avatar, shown at once; false for a room the list does not hold.
  bool set_own_room_avatar(const std::string& room_id, const std::string& source,
                           const std::string& avatar);
  bool set_room_name(const std::string& room_id, std::optional<std::string> name);
  // The name the user just set with the name event `event_id`, shown at once and kept until the
  // synced state carries that event or a newer one; false when nothing changed.
  bool set_own_room_name(const std::string& room_id, std::optional<std::string> name,
                         std::string event_id);
  // The workspaces the user just bound or unbound with the workspaces event `event_id`, kept in
  // the same way; false when nothing changed.
  bool set_own_room_workspaces(const std::string& room_id, std::vector<RoomWorkspace> workspaces,
                               std::string event_id);
  // Rooms whose state the Matrix client holds changed (joined, direct marker cleared).
  void rooms_changed_elsewhere(std::vector<std::string> room_ids);
  // Members of the rooms changed in the Matrix client's store.
  void members_changed_elsewhere(const std::vector<std::string>& room_ids);

  // --- timelines ---
  // Announces the timeline; then its room when the summary changed, then its threads when the
  // previews changed. True when the room summary changed.
  bool commit_timeline_snapshot(TimelineSnapshotCommit commit);
  // The same, written while `around` holds a lock of the caller's (it calls the write it is
  // given once); the announcements go out after it returned, so no listener runs under it.
  bool commit_timeline_snapshot(TimelineSnapshotCommit commit,
                                const std::function<void(const std::function<void()>&)>& around);
  // The same, where `around` may decline the write: it calls the write it is given at most once
  // and answers whether it did. Once it returned, the timeline is announced, then its room when
  // the summary changed, then `before_threads` runs, then its threads are announced when the
  // previews changed. Nothing when the write was declined; otherwise whether the summary changed.
  std::optional<bool> commit_timeline_snapshot(
      TimelineSnapshotCommit commit, const std::function<bool(const std::function<void()>&)>& around,
      const std::function<void()>& before_threads);
  // Announced as the timeline of `thread_root_event_id` (the key's thread root, by the callers).
  void set_timeline_pagination(const TimelineKey& key,
                               const std::optional<std::string>& thread_root_event_id,
                               TimelinePaginationState state);
  // Runs `update` on the timeline's items (if it is held); announced when it returns true.
  bool update_timeline_items(const TimelineKey& key,
                             const std::function<bool(std::vector<TimelineItemDto>&)>& update);
  // Announces the main timeline when a preview changed.
  bool apply_thread_preview_backfills(const std::string& room_id,
                                      const std::vector<RoomThreadSummary>& summaries);

  // --- thread lists ---
  void set_thread_list(const std::string& room_id, std::vector<TimelineMessage> roots,
                       std::vector<RoomThreadSummary> summaries);
  void set_thread_list_pagination(const std::string& room_id, ThreadListPaginationState state);
  // The new state with the error of the state before.
  void refresh_thread_list_pagination(const std::string& room_id, ThreadListPaginationState state);
  // Records that the own user takes part in the thread (the flag alone: the participated list
  // learns of it when it is loaded again); when that is news, the room and its threads are
  // announced. True when it was news.
  // `before_announcing` runs, when it was news, once the state is unlocked and before the
  // announcement.
  bool mark_thread_participated(const std::string& room_id, const std::string& thread_root,
                                const std::function<void()>& before_announcing = {});
  // Announces the room and its threads without changing the state (a list reset outside it).
  void announce_room_threads_changed(const std::string& room_id);

  // --- the model's own operations, under the same names ---
  // Readers: copies taken under the lock.
  std::vector<RoomSummary> list_rooms() const;
  std::optional<RoomSummary> get_room(const std::string& room_id) const;
  std::vector<RoomMember> get_members(const std::string& room_id) const;
  std::optional<RoomThreadSummary> get_thread(const std::string& room_id,
                                              const std::string& thread_root) const;
  std::vector<RoomThreadSummary> get_threads(const std::string& room_id) const;
  ThreadListSnapshot get_filtered_thread_list_snapshot(const std::string& room_id,
                                                       ThreadListFilter filter) const;
  ThreadListPaginationState thread_list_pagination_state(const std::string& room_id) const;
  std::optional<bool> thread_participation(const std::string& room_id,
                                           const std::string& thread_root) const;
  std::vector<std::string> unread_thread_root_event_ids(const std::string& room_id) const;
  ThreadUnreadCounts thread_unread(const std::string& room_id,
                                   const std::string& thread_root) const;
  bool pending_read_is_current(const TimelineKey& key, const std::string& event_id) const;
  std::optional<std::string> latest_timeline_event_id(const TimelineKey& key) const;
  std::vector<UnreadMentionMarker> unread_mention_markers() const;
  session::ClearedMentionCounts cleared_sdk_mention_counts() const;
  std::vector<PersistedAgentThreadTurn> persisted_agent_thread_turns() const;
  std::vector<TimelineMessage> get_timeline(const std::string& room_id,
                                            std::optional<std::size_t> limit) const;
  std::vector<TimelineMessage> get_thread_timeline(const std::string& room_id,
                                                   const std::string& thread_root,
                                                   std::optional<std::size_t> limit) const;
  TimelineSnapshotDto get_timeline_snapshot(const std::string& room_id,
                                            std::optional<std::size_t> limit) const;
  TimelineSnapshotDto get_thread_timeline_snapshot(const std::string& room_id,
                                                   const std::string& thread_root,
                                                   std::optional<std::size_t> limit) const;
  bool has_main_timeline(const std::string& room_id) const;
  bool has_thread_timeline(const std::string& room_id, const std::string& thread_root) const;
  std::optional<std::string> get_main_timeline_message_sender(const std::string& room_id,
                                                              const std::string& event_id) const;
  // Writers. A room's summary announces the room; its read, unread and agent-turn state
  // announce an unread change (the room, then its threads); members, thread lists and
  // timelines announce themselves (a timeline also its room when the summary changed). Those
  // that report a change announce only when there was one; restores announce nothing.
  bool set_room_muted(const std::string& room_id, bool muted);
  bool set_room_workspaces(const std::string& room_id, std::vector<RoomWorkspace> workspaces);
  bool mark_room_as_group(const std::string& room_id);
  // A room that lost its direct marker: shown as a group, and announced once whether or not
  // the model already had it so.
  void regroup_room(const std::string& room_id);
  // Records the dismissal and removes the room, announcing nothing: the caller announces the
  // room once its local state is pruned as well.
  bool dismiss_invitation(const std::string& room_id);
  void remove_room(const std::string& room_id);
  // Removes the room like remove_room, announcing nothing: the caller announces it.
  void forget_room(const std::string& room_id);
  bool begin_pending_read(TimelineKey key, const std::string& event_id);
  // Read marking of a timeline: a pending read at the timeline's latest event (none when it has
  // no event yet), ended once the receipt is out. Finishing clears the timeline's unread state
  // only while the pending read is still the current one (a newer read took over otherwise);
  // without a pending read it clears it in any case. A thread's finish also clears its agent
  // turn's unread mark.
  std::optional<std::string> begin_read_at_latest(const TimelineKey& key);
  ReadFinished finish_read(const TimelineKey& key, const std::optional<std::string>& token,
                           std::uint64_t read_ms);
  bool end_pending_read(const TimelineKey& key, const std::string& event_id);
  bool mark_main_unread_as_read(const std::string& room_id);
  bool mark_thread_unread_as_read(const std::string& room_id, const std::string& thread_root,
                                  std::uint64_t read_ms);
  // The room's read watermark moves to `read_ms` when that is later, and its mention marker is
  // dropped; true when it had one. Announces nothing.
  bool set_room_read_watermark(const std::string& room_id, std::uint64_t read_ms);
  bool apply_unread_mentions(const std::string& room_id, std::vector<UnreadMentionMarker> markers);
  bool add_thread_unread(const std::string& room_id, const std::string& thread_root,
                         ThreadUnreadCounts added);
  void restore_unread_mentions(std::vector<UnreadMentionMarker> markers);
  bool update_current_agent_turn(TimelineKey key, std::optional<AgentTurnStatus> status,
                                 std::optional<TimelineStageConclusion> conclusion,
                                 std::int64_t at);
  bool reset_existing_agent_thread_turn(const std::string& room_id, const std::string& thread_root,
                                        std::int64_t at);
  bool hydrate_agent_thread_conclusion(const TimelineKey& key, TimelineStageConclusion conclusion);
  bool update_agent_turn_unread(TimelineKey key, AgentTurnStatus status, std::int64_t at);
  bool clear_agent_unread(const TimelineKey& key);
  void restore_agent_thread_turns(std::vector<PersistedAgentThreadTurn> turns);
  // A live agent turn event: the turn, then its unread mark, in one commit; announced as the
  // room's main timeline and the room, and for a thread's turn also the room's threads.
  bool apply_live_agent_turn(const AgentTurnWrite& turn,
                             const std::optional<AgentTurnUnreadWrite>& unread);
  // Turns recovered from the history of a room's threads, applied in order in one commit and
  // announced once, as the room's main timeline and then its threads, when any of them changed;
  // `before_announcing` runs first then (with no lock held).
  bool apply_recovered_agent_turns(const std::string& room_id, std::vector<AgentTurnWrite> writes,
                                   const std::function<void()>& before_announcing = {});
  // Stores a loaded member list without announcing it (the loader announces what its caller asks
  // for); true when the list changed.
  bool set_members(const std::string& room_id, std::vector<RoomMember> members);
  // One member's record changed by the account's own request: stored, not announced (the caller
  // announces what its request calls for, or leaves it to the sync that follows).
  bool remove_member(const std::string& room_id, const std::string& user_id);
  void upsert_member(RoomMember member);
  void set_threads(const std::string& room_id, std::vector<RoomThreadSummary> threads);
  bool set_thread_topic(const std::string& room_id, const std::string& thread_root,
                        std::optional<std::string> topic);
  void set_participated_thread_list_pagination(const std::string& room_id,
                                               ThreadListPaginationState state);
  void append_participated_threads(const std::string& room_id,
                                   std::vector<RoomThreadSummary> threads);
  void replace_participated_threads(const std::string& room_id,
                                    std::vector<RoomThreadSummary> threads);
  // One page of the room's participated list, in one section: each listed thread is marked as
  // one the user takes part in, the page replaces the list (`replace`) or is appended to it, and
  // when the listing is `complete` every other known thread of the room is marked as not taken
  // part in. The list itself is announced by the pagination record written after it; only a
  // changed participation flag (which the room list's unread-thread mark reads) is announced.
  void store_participated_page(const std::string& room_id, std::vector<RoomThreadSummary> threads,
                               bool replace, bool complete);
  bool set_timeline_items(const std::string& room_id, std::vector<TimelineItemDto> items);
  bool set_thread_timeline(const std::string& room_id, const std::string& thread_root,
                           std::vector<TimelineMessage> messages);
  void set_timeline_by_key(const TimelineKey& key, std::vector<TimelineMessage> messages);
  void clear_timeline_gap(const TimelineKey& key);

 private:
  friend struct AccountStateTestAccess;

  struct Feed;
  struct Retired;
  template <class F>
  auto commit(F&& f);
  static bool mark_participation(ReadModel& m, std::vector<StateChange>& changes,
                                 const std::string& room_id, const std::string& thread_root);
  void publish(std::vector<StateChange> changes);

  mutable std::mutex mu_;
  // Held by the savers of the unread files while they copy the state and write; taken before mu_.
  mutable std::mutex unread_writers_;
  ReadModel model_;
  std::unique_ptr<Feed> feed_;
};

// For tests only (no product source calls it): the writable state, for a test's own set-up;
// nothing is announced.
struct AccountStateTestAccess {
  template <class F>
  static auto write(AccountState& state, F&& f) {
    std::lock_guard lock(state.mu_);
    return std::forward<F>(f)(state.model_);
  }
};

}  // namespace matrix_core::store
