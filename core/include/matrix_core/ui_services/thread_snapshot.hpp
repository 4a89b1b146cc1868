// The thread snapshot writer: turns a room's thread list, as the library's thread list service
// holds it, into the thread summaries and root messages the front end shows, completed from the
// raw root events, the room's cached events, the homeserver's relations of each root and the
// account's caches of topics, first replies and root reply quotes; writes both lists into the read
// model and tells the front end. Around it: the caches themselves, the helpers that find a
// thread's topic, first reply, root reply quote and latest preview, and the helpers the thread
// event handling uses to keep participation and agent turns current.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/runtime/clock.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/dto/timeline_fwd.hpp"
#include "matrix_core/media/media_store.hpp"
#include "matrix_core/thread_topic/topic_events.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "matrix_core/ui_services/shared_state.hpp"
#include "matrix_core/ui_services/task_supervisor.hpp"
#include "mxc/types/ids.hpp"

namespace mxc {
class Client;
}  // namespace mxc
namespace mxc::ui {
struct ThreadListItem;
}  // namespace mxc::ui
namespace base::json {
class Value;
}  // namespace base::json
namespace matrix_core {
class EventSink;
struct RoomThreadSummary;
struct TimelineReplySummary;
}  // namespace matrix_core
namespace matrix_core::media {
class SenderProfileResolver;
}  // namespace matrix_core::media
namespace matrix_core::store {
struct AgentTurnWrite;
}  // namespace matrix_core::store

namespace matrix_core::ui_services {

using ThreadKey = std::pair<std::string, std::string>;  // room id, thread root event id
using thread_topic::ThreadTopic;

// Loads of one step run at most this many at a time.
inline constexpr std::size_t kThreadSnapshotConcurrency = 8;
// Relations asked for a thread's topic and for its latest preview.
inline constexpr std::uint32_t kThreadTopicRelationsLimit = 20;
inline constexpr std::uint32_t kThreadPreviewRelationsLimit = 20;

struct ThreadFirstReply {
  std::string sender;
  std::optional<std::string> dingtalk_relay_owner_id;
  bool is_own = false;
  friend bool operator==(const ThreadFirstReply&, const ThreadFirstReply&) = default;
};

// Absent value: the thread is known to have no usable topic.
using ThreadTopics = SharedLocked<std::map<ThreadKey, std::optional<ThreadTopic>>>;
using ThreadFirstReplies = SharedLocked<std::map<ThreadKey, ThreadFirstReply>>;
// Absent value: the root is known not to be a reply.
using ThreadRootReplySummaries =
    SharedLocked<std::map<ThreadKey, std::optional<TimelineReplySummary>>>;
// Resolved quotes by (room id, quoted event id).
using ReplySummaries = SharedLocked<std::map<ThreadKey, TimelineReplySummary>>;

// The paging position of a room's list of threads the own user takes part in.
struct ParticipatedThreadListState {
  // The continuation token of the last page received; none before the first page and after the
  // last one.
  std::optional<std::string> next_token;
  // A page fetch of the room has completed, successfully or not.
  bool initial_loaded = false;
  // The last page received carried no continuation token.
  bool reached_end = false;
  friend bool operator==(const ParticipatedThreadListState&,
                         const ParticipatedThreadListState&) = default;
};
using ParticipatedThreadLists =
    SharedLocked<std::unordered_map<std::string, ParticipatedThreadListState>>;

struct ThreadSenderProfile {
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_path;
};
using ThreadSenderProfiles = std::unordered_map<std::string, ThreadSenderProfile>;

// Empty caches, made once where their value types are complete.
ThreadTopics make_thread_topics();
ThreadFirstReplies make_thread_first_replies();
ThreadRootReplySummaries make_thread_root_reply_summaries();
ReplySummaries make_reply_summaries();
ParticipatedThreadLists make_participated_thread_lists();

// --- caches ---
void cache_thread_topic(const ThreadTopics& topics, ThreadKey key,
                        std::optional<ThreadTopic> topic);
void cache_thread_first_reply(const ThreadFirstReplies& replies, std::string_view room_id,
                              std::string_view thread_root, std::string sender,
                              std::optional<std::string> relay_owner, bool is_own);
// The sender's display name and avatar are left for the sender profiles.
void apply_cached_thread_first_reply(RoomThreadSummary& summary, const ThreadFirstReply& reply);

// Runs `make(i)` for every i below `count`, at most `limit` at a time, and waits for all of them.
base::Task<void> run_bounded(std::size_t count, std::size_t limit,
                             std::function<base::Task<void>(std::size_t)> make);

// --- completion steps of one write ---
// The room of a write: the client, the room's id and the own user.
struct ThreadRoom {
  std::shared_ptr<mxc::Client> client;
  mxc::RoomId room_id;
  std::string own_user_id;
};

// The topic of the summary's thread: from the cache when it may be trusted, else from the root's
// topic relations (the root sender's newest topic, else the newest of a service account of the
// own homeserver). A failed lookup is not cached, so the next write asks again.
base::Task<std::optional<ThreadTopic>> resolve_thread_topic(const ThreadRoom& room,
                                                            const ThreadTopics& topics,
                                                            const RoomThreadSummary& summary);

// Fills the first-reply sender of the summaries that lack one: from the cache, from the room's
// cached events when they hold every reply of the thread, else one relations request per thread.
// `room_id` is the text of `room.room_id`, the key of the cache entries.
base::Task<void> load_first_thread_reply(const ThreadRoom& room, std::string room_id,
                                         std::vector<RoomThreadSummary>& summaries,
                                         const ThreadFirstReplies& cache,
                                         trust::SenderTrustPolicy policy);

// Gives every root message that replies to another message its quote, resolved with the
// quoted sender's name as the timeline's quotes are (`resolver` names them).
base::Task<void> hydrate_thread_root_reply_summaries(
    const ThreadRoom& room, std::vector<TimelineMessage>& roots,
    const ReplySummaries& reply_summaries, const ThreadRootReplySummaries& cache,
    const trust::SenderTrustPolicy& policy,
    std::shared_ptr<media::SenderProfileResolver> resolver);

// The newest events of one thread (newest first), or none when they could not be loaded.
base::Task<std::optional<std::vector<base::json::Value>>> load_thread_relations_for_preview(
    ThreadRoom room, std::string thread_root);

// Fills the names and avatars of the root, first-reply and latest senders (absent for a sender
// without a profile); a slot without a sender is left alone.
void apply_thread_sender_profiles(RoomThreadSummary& summary, const ThreadSenderProfiles& profiles);

// Milliseconds since the Unix epoch on the clock's wall time (rounded down): 0 before the epoch,
// the largest signed 64-bit count when it does not fit one.
std::int64_t current_timestamp_millis(const base::Clock& clock);
// The profiles of the root, first-reply and latest senders of the summaries, each sender once;
// none without a resolver.
base::Task<ThreadSenderProfiles> resolve_thread_sender_profiles(
    std::shared_ptr<media::SenderProfileResolver> resolver, const mxc::RoomId& room_id,
    const std::vector<RoomThreadSummary>& summaries);

// Attempts at recovering agent turns: (room id, thread root, status time stamp (the smallest
// value for a thread without a turn), conclusion event id) -> attempts made.
using AgentTurnRecoveryKey =
    std::tuple<std::string, std::string, std::int64_t, std::optional<std::string>>;
using AgentTurnRecoveryAttempts = SharedLocked<std::map<AgentTurnRecoveryKey, std::uint8_t>>;

// --- the writer ---
struct ThreadSnapshotState {
  SharedReadModel read_model;
  std::shared_ptr<EventSink> event_sink;
  media_store::MediaStore media_store;
  std::shared_ptr<media::SenderProfileResolver> sender_profiles;
  ThreadTopics thread_topics;
  ThreadFirstReplies thread_first_replies;
  ReplySummaries reply_summaries;
  ThreadRootReplySummaries reply_summary_lookups;
  trust::SenderTrustPolicy policy;
  // After each write, the agent turns of the written threads are recovered in a task of this
  // supervisor (none without one or without an attempt table), telling the turns file's writer
  // through `schedule_agent_turn_persistence`.
  std::optional<AccountTaskSupervisor> task_supervisor;
  AgentTurnRecoveryAttempts thread_hydration_marks;
  std::function<void()> schedule_agent_turn_persistence;
};

// Writes the room's thread summaries and root messages, in the order of `items`, then tells the
// front end. Never fails: what cannot be completed stays as mapped.
base::Task<void> write_thread_snapshot(ThreadSnapshotState state, ThreadRoom room,
                                       std::vector<std::shared_ptr<const mxc::ui::ThreadListItem>> items);

// --- participation and agent turns ---
// The thread's root sender as the read model knows it: its summary, else the main timeline.
std::optional<std::string> known_thread_root_sender(const SharedReadModel& read_model,
                                                    const std::string& room_id,
                                                    const std::string& thread_root);
// Records that the own user takes part in the thread; when that is news (or the thread was
// waiting in `participated_thread_marks`), the room's participated list loads again from its start.
bool mark_thread_participated_and_invalidate(const SharedReadModel& read_model,
                                             const ParticipatedThreadLists& lists,
                                             const SharedLocked<std::set<ThreadKey>>& pending,
                                             const std::string& room_id,
                                             const std::string& thread_root);
// What one event of a thread's history does to the key's agent turn; none for an unrelated one.
std::optional<store::AgentTurnWrite> recovered_agent_turn_write(
    const TimelineKey& key, const base::json::Value& event, std::string_view own_user_id,
    const trust::SenderTrustPolicy& policy);
// Applies one thread event to the key's agent turn; true when the read model changed.
bool apply_recovered_agent_thread_turn_event(store::AccountState& state, const TimelineKey& key,
                                             const base::json::Value& event,
                                             std::string_view own_user_id,
                                             const trust::SenderTrustPolicy& policy);

}  // namespace matrix_core::ui_services
