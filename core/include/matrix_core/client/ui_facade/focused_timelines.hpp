// Focused timelines: a room's timeline opened around one event (a search hit, a linked message),
// paged both ways on its own while the room's live timeline keeps running beside it, until the
// two meet and the front end scrolls from the event down to the newest message in one list. At
// most one per room; each opening has its focus id, and requests naming an earlier opening find
// it expired. Closing one leaves the live timeline as it was. Every operation holds the core's
// client lock for its whole core part.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/message_media_requests.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/error/core_error.hpp"

namespace mxc::ui {
class Timeline;
}

namespace matrix_core::client {

// A count of events as the library takes it: 0 asks for 1, anything above 65535 for 65535.
std::uint16_t library_event_count(std::uint32_t count);

// Opens the room's focused timeline around the event with `context_events` events around it,
// replacing the room's earlier one unless that came from a request numbered `request_id` or
// later (InvalidArgument "focused timeline request was superseded"). Once the lock is released,
// a task of the account makes sure the live timeline it joins has items.
base::Task<CoreResult<FocusedTimelineSnapshotDto>> create_focused_timeline(
    MatrixCore core, std::string room_id, std::string target_event_id, std::uint32_t context_events,
    std::uint64_t request_id);

// Pages the focused timeline by `limit` events; once its start is reached and it has met the
// live timeline, backward steps page the live timeline instead. A failure of the library's
// pagination travels in the snapshot, not as an error.
base::Task<CoreResult<FocusedTimelineSnapshotDto>> paginate_focused_timeline(
    MatrixCore core, std::string room_id, std::uint64_t focus_id, PaginationDirection direction,
    std::uint32_t limit);

base::Task<CoreResult<FocusedTimelineSnapshotDto>> get_focused_timeline_snapshot(
    MatrixCore core, std::string room_id, std::uint64_t focus_id);

// Closing an opening that is gone or was replaced does nothing.
base::Task<CoreResult<void>> close_focused_timeline(MatrixCore core, std::string room_id,
                                                    std::uint64_t focus_id);

}  // namespace matrix_core::client

namespace matrix_core::ui_services {

struct UiServices;

// The room's focused timeline of `thread_root` (the main timeline's when none) that shows the
// event, with the opening it belongs to.
struct FocusedReactionTarget {
  std::uint64_t focus_id = 0;
  std::shared_ptr<mxc::ui::Timeline> timeline;
};

// None when there is no such focused timeline or it does not hold the event. Call under the
// core's client lock.
std::optional<FocusedReactionTarget> focused_timeline_showing(
    UiServices& services, const std::string& room_id, const std::optional<std::string>& thread_root,
    const std::string& event_id);

// Builds the focused timeline's items again after a change of the library's timeline, when the
// room's opening `focus_id` is still the current one; an opening closed or replaced meanwhile is
// left alone. Call under the core's client lock.
base::Task<CoreResult<void>> rebuild_focused_timeline_items(
    UiServices& services, std::string room_id, std::uint64_t focus_id,
    std::shared_ptr<mxc::ui::Timeline> timeline);

}  // namespace matrix_core::ui_services
