// The copy, move and destruction of the room, thread and reply summaries
// (matrix_core/dto/room_summary.hpp, thread_summary.hpp, timeline.hpp), generated once, here,
// rather than in every file that handles a summary: each holds a preview variant.
#include <utility>

#include "matrix_core/dto/room_summary.hpp"
#include "matrix_core/dto/thread_summary.hpp"
#include "matrix_core/dto/timeline.hpp"

namespace matrix_core {

RoomSummary::RoomSummary() = default;
RoomSummary::RoomSummary(const RoomSummary&) = default;
RoomSummary::RoomSummary(RoomSummary&&) noexcept = default;
RoomSummary& RoomSummary::operator=(const RoomSummary&) = default;
RoomSummary& RoomSummary::operator=(RoomSummary&&) noexcept = default;
RoomSummary::~RoomSummary() = default;

RoomThreadSummary::RoomThreadSummary() = default;
RoomThreadSummary::RoomThreadSummary(const RoomThreadSummary&) = default;
RoomThreadSummary::RoomThreadSummary(RoomThreadSummary&&) noexcept = default;
RoomThreadSummary& RoomThreadSummary::operator=(const RoomThreadSummary&) = default;
RoomThreadSummary& RoomThreadSummary::operator=(RoomThreadSummary&&) noexcept = default;
RoomThreadSummary::~RoomThreadSummary() = default;

TimelineReplySummary::TimelineReplySummary() = default;
TimelineReplySummary::TimelineReplySummary(std::string replied_event_id)
    : event_id(std::move(replied_event_id)) {}
TimelineReplySummary::TimelineReplySummary(const TimelineReplySummary&) = default;
TimelineReplySummary::TimelineReplySummary(TimelineReplySummary&&) noexcept = default;
TimelineReplySummary& TimelineReplySummary::operator=(const TimelineReplySummary&) = default;
TimelineReplySummary& TimelineReplySummary::operator=(TimelineReplySummary&&) noexcept = default;
TimelineReplySummary::~TimelineReplySummary() = default;

}  // namespace matrix_core
