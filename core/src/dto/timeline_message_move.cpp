// The construction, move and destruction of TimelineMessage (matrix_core/dto/timeline.hpp),
// generated once, here; its copy is in timeline_message_copy.cpp.
#include "matrix_core/dto/timeline.hpp"

namespace matrix_core {

TimelineMessage::TimelineMessage() = default;
TimelineMessage::TimelineMessage(TimelineMessage&&) noexcept = default;
TimelineMessage& TimelineMessage::operator=(TimelineMessage&&) noexcept = default;
TimelineMessage::~TimelineMessage() = default;

}  // namespace matrix_core
