// The copy constructor of TimelineMessage (matrix_core/dto/timeline.hpp), generated once, here,
// rather than in every file that copies a message. Its copy assignment is in
// timeline_message_assign.cpp, its move and destruction in timeline_message_move.cpp: each reaches
// into every record and variant nested in a message.
#include "matrix_core/dto/timeline.hpp"

namespace matrix_core {

TimelineMessage::TimelineMessage(const TimelineMessage&) = default;

}  // namespace matrix_core
