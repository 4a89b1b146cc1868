// What the timeline snapshot writer adds to freshly mapped items before it stores them: agent
// acknowledgements shown as a flag instead of an eyes reaction, sender names and avatar files,
// message media, the names and avatars inside thread summaries, and the summaries of replied-to
// messages. And what it hands to the background afterwards: the latest-reply previews of thread
// roots the library holds no latest reply for.
//
// Every stage only fills or corrects items; none removes or reorders them, and none fails as a
// whole: what cannot be resolved stays as it was, to be tried again by the next snapshot. Loads
// inside one stage run at most 8 at a time.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/json/value.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/dto/timeline_fwd.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "matrix_core/ui_services/shared_state.hpp"
#include "matrix_core/ui_services/task_supervisor.hpp"
#include "mxc/types/ids.hpp"

namespace mxc {
class Client;
struct LoadedEvent;
}  // namespace mxc
namespace matrix_core {
class EventSink;
struct RoomThreadSummary;
struct TimelineReplySummary;
}  // namespace matrix_core
namespace matrix_core::media {
struct SenderProfile;
class SenderProfileResolver;
}  // namespace matrix_core::media
namespace matrix_core::media_store {
class MediaStore;
}  // namespace matrix_core::media_store
namespace matrix_core::mapping {
struct AgentAckCandidate;
}  // namespace matrix_core::mapping

namespace matrix_core::ui_services {

inline constexpr std::size_t kConcurrentSnapshotLoads = 8;

using ReplySummaryCache = SharedLocked<std::map<std::pair<std::string, std::string>, TimelineReplySummary>>;
using ThreadPreviewBackfills = SharedLocked<std::set<std::pair<std::string, std::string>>>;

// An event loaded for a snapshot, decrypted when it was encrypted and the key is at hand.
base::Task<std::optional<mxc::LoadedEvent>> load_snapshot_event(
    std::shared_ptr<mxc::Client> client, mxc::RoomId room, mxc::EventId event_id,
    std::vector<std::string> rel_types);

// Eyes reactions that an agent placed to acknowledge a message become the message's
// `agentAcknowledged` flag (set on the user's own messages only) and leave its reactions.
base::Task<void> hydrate_agent_acknowledgements(std::shared_ptr<mxc::Client> client,
                                                mxc::RoomId room,
                                                trust::SenderTrustPolicy policy,
                                                std::vector<mapping::AgentAckCandidate> candidates,
                                                std::vector<TimelineItemDto>& items);

// The profiles of the senders whose items lack a display name or an avatar.
base::Task<std::unordered_map<std::string, media::SenderProfile>> resolve_snapshot_sender_profiles(
    std::shared_ptr<media::SenderProfileResolver> resolver, mxc::RoomId room,
    const std::vector<TimelineItemDto>& items);

// Item after item: the sender's avatar as a file of the media store (a URI whose file cannot be
// had is cleared), the missing name and avatar from `profiles`, then the message's media.
// `contents` gives the received content of a message by event id, for encrypted media.
base::Task<void> apply_snapshot_sender_profiles(
    media_store::MediaStore store, std::shared_ptr<mxc::Client> client,
    std::shared_ptr<media::SenderProfileResolver> resolver, mxc::RoomId room,
    std::unordered_map<std::string, media::SenderProfile> profiles,
    std::unordered_map<std::string, const base::json::Value*> contents,
    std::vector<TimelineItemDto>& items);

// The root, first-reply and latest senders of the items' thread summaries, each user once.
base::Task<void> hydrate_message_thread_summaries(
    std::shared_ptr<media::SenderProfileResolver> resolver, mxc::RoomId room,
    std::vector<TimelineItemDto>& items);

// Completes reply summaries that name only the replied-to event, from the account's cache or by
// loading the event with its edits. With `include_targets_in_snapshot` false a reply to a
// message of the same snapshot is left alone (the front end shows the message itself).
base::Task<void> hydrate_reply_summaries(std::string room_id, std::vector<TimelineItemDto>& items,
                                         std::shared_ptr<mxc::Client> client,
                                         std::shared_ptr<media::SenderProfileResolver> resolver,
                                         ReplySummaryCache cache, trust::SenderTrustPolicy policy,
                                         bool include_targets_in_snapshot);

// What a quote of a message shows once its sender withdrew it: who sent it and that it was
// removed, as a quote of a withdrawn message of the timeline shows.
TimelineReplySummary withdrawn_reply_summary(const TimelineReplySummary& summary);

// The room's message `event_id` was withdrawn: its cached summary (if any) turns withdrawn, so
// that the next snapshot shows it so.
void withdraw_cached_reply_summary(const ReplySummaryCache& cache, const std::string& room_id,
                                   const std::string& event_id);

// The same for the quotes of it that `items` already show completed. Whether one changed.
bool withdraw_reply_summaries(std::vector<TimelineItemDto>& items, const std::string& event_id);

namespace thread_preview {

// Names and avatars of the summary's root, first-reply and latest senders from `profiles`; a
// sender the map lacks gets neither.
void apply_thread_sender_profiles(RoomThreadSummary& summary,
                                  const std::unordered_map<std::string, media::SenderProfile>& profiles);

}  // namespace thread_preview

// What a back-fill of main-timeline thread previews works with.
struct ThreadPreviewBackfillContext {
  AccountTaskSupervisor supervisor;
  SharedReadModel read_model;
  std::shared_ptr<EventSink> event_sink;
  std::shared_ptr<mxc::Client> client;
  std::shared_ptr<media::SenderProfileResolver> resolver;
  ThreadPreviewBackfills in_flight;
  trust::SenderTrustPolicy policy;
};

// Keeps the roots whose preview the read model still lacks at the current reply count and that
// no back-fill is working on, and spawns one task for all of them. Returns the roots handed to
// the task (empty when none was spawned).
std::vector<std::string> spawn_main_thread_preview_backfills(
    const ThreadPreviewBackfillContext& context, const std::string& room_id,
    const std::vector<std::string>& candidate_roots);

// The task: loads each thread's latest events (8 at a time), builds the preview, resolves the
// latest sender, merges every result into the read model at once, forgets the roots as in flight
// and tells the front end when the main timeline changed.
base::Task<void> run_main_thread_preview_backfills(ThreadPreviewBackfillContext context,
                                                   std::string room_id,
                                                   std::vector<std::string> roots);

}  // namespace matrix_core::ui_services
