// The copy assignment of TimelineMessage (matrix_core/dto/timeline.hpp), generated once, here; a
// file of its own, beside the copy constructor's in timeline_message_copy.cpp, as each alone takes
// as long to compile as a large source file.
#include "matrix_core/dto/timeline.hpp"

namespace matrix_core {

TimelineMessage& TimelineMessage::operator=(const TimelineMessage&) = default;

}  // namespace matrix_core
