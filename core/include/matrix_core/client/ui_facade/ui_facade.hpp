// What the front end reads of the signed-in account and the few things it does while reading:
// the room list (with room pictures filled in on the way), a room's main timeline and its older
// history, reactions, read marks with their receipts, the raw source of an event, and local files
// of a message's image or attachment. Reads come from the read model; a timeline a room shows for
// the first time is opened first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/message_media_requests.hpp"
#include "matrix_core/dto/room_summary.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/read_model/read_model.hpp"
#include "matrix_core/read_model/timeline_key.hpp"

namespace matrix_core::client {

// --- room list ---

struct RoomListAnswer {
  std::vector<RoomSummary> rooms;
  // A batch of room summaries has been merged.
  bool ready = false;
  // The room-list stream has delivered its list.
  bool room_list_ready = false;
};

// The read model's item of exactly that id.
std::optional<RoomSummary> get_room(const MatrixCore& core, const std::string& room_id);
RoomListAnswer cached_room_list(const MatrixCore& core);
// The cached list, after resolving the pictures of the rooms that have none yet (one after
// another; a room that fails keeps none). An account change meanwhile answers the list as it
// was before.
base::Task<RoomListAnswer> list_rooms(MatrixCore core);

// --- main timeline ---

bool has_rendered_main_timeline(const MatrixCore& core, const std::string& room_id);
// The room's main timeline stream, started when it does not run yet (under the client lock).
base::Task<CoreResult<void>> ensure_room_timeline(MatrixCore core, std::string room_id);
// A thread's timeline stream, started when it does not run yet (under the client lock).
base::Task<CoreResult<void>> ensure_thread_timeline(MatrixCore core, std::string room_id,
                                                    std::string thread_root);
// The same, skipped when the read model already holds the room's main timeline.
base::Task<CoreResult<void>> ensure_room_timeline_rendered(MatrixCore core, std::string room_id);
// The newest `limit` message records (every one without a limit), oldest first.
std::vector<TimelineMessage> get_timeline(const MatrixCore& core, const std::string& room_id,
                                          std::optional<std::size_t> limit);
TimelineSnapshotDto get_timeline_snapshot(const MatrixCore& core, const std::string& room_id,
                                          std::optional<std::size_t> limit);
// Asks for `limit` older events of the room's main timeline; they arrive through its stream.
base::Task<CoreResult<void>> paginate_room_timeline(MatrixCore core, std::string room_id,
                                                    PaginationDirection direction,
                                                    std::uint32_t limit);
// Toggles the account's reaction `key` on the event in the main timeline or the thread's:
// true when it was added.
base::Task<CoreResult<bool>> toggle_timeline_reaction(MatrixCore core, std::string room_id,
                                                      std::optional<std::string> thread_root,
                                                      std::string event_id, std::string key);

// --- read marks ---

// The timeline's latest event as a pending read (announced); none when it has no latest event.
std::optional<std::string> begin_pending_read(const MatrixCore& core,
                                              const store::TimelineKey& key);
void cancel_pending_read(const MatrixCore& core, const store::TimelineKey& key,
                         const std::optional<std::string>& token);
// Sends the unthreaded read receipt for the main timeline's latest event unless the own receipt
// covers it, then clears the room's unread state: true when anything changed.
base::Task<CoreResult<bool>> mark_room_timeline_as_read(MatrixCore core, std::string room_id);
// Marks one thread read through its timeline, finishing the caller's pending read `token`.
base::Task<CoreResult<bool>> mark_thread_timeline_as_read_with_pending(
    MatrixCore core, std::optional<std::string> token, std::string room_id, std::string thread_root,
    std::uint64_t read_ms);
// One thread: its pending read begun at the time of the call, then marked.
base::Task<CoreResult<bool>> mark_thread_timeline_as_read(MatrixCore core, std::string room_id,
                                                          std::string thread_root);
// The main timeline and every unread thread of the room, then the room's read watermark.
base::Task<CoreResult<bool>> mark_room_and_threads_as_read(MatrixCore core, std::string room_id);

// --- event source ---

struct EventSourceRecord {
  base::json::Value event;
  std::vector<base::json::Value> replace_events;
};
struct EventSourceAnswer {
  EventSourceRecord main;
  std::vector<EventSourceRecord> merged;
};
// {"event":...,"replaceEvents":[...],"mergedEvents":[{"event":...,"replaceEvents":[...]}]}
std::string event_source_answer_json(const EventSourceAnswer& answer);
base::Task<CoreResult<EventSourceAnswer>> load_event_source(MatrixCore core, std::string room_id,
                                                            std::string event_id,
                                                            std::vector<std::string> merged_ids);

// --- message media ---

// The absolute path of a file inside the account's media store.
base::Task<CoreResult<std::string>> download_message_thumbnail(
    MatrixCore core, DownloadMessageThumbnailRequest request);
base::Task<CoreResult<std::string>> download_message_media(MatrixCore core,
                                                           DownloadMessageMediaRequest request);

}  // namespace matrix_core::client

namespace base::json {

template <>
struct Codec<matrix_core::client::RoomListAnswer> : Record<matrix_core::client::RoomListAnswer> {
  using R = matrix_core::client::RoomListAnswer;
  static constexpr std::string_view name = "RoomListAnswer";
  static constexpr auto fields = Fields{
      field("rooms", &R::rooms),
      field("ready", &R::ready),
      field("roomListReady", &R::room_list_ready),
  };
};
extern template struct Record<matrix_core::client::RoomListAnswer>;

}  // namespace base::json
