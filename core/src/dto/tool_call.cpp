// The codecs declared in matrix_core/dto/tool_call.hpp, generated once, here (see docs/json.md).
#include "matrix_core/dto/tool_call.hpp"

// An explicit instantiation compiles all ordinary member functions of the codec, so a field type
// they cannot handle fails here even if nothing calls them.
template struct base::json::UnitEnum<matrix_core::TimelineToolCallStatus>;
template struct base::json::Record<matrix_core::TimelineToolApproval>;
template struct base::json::Record<matrix_core::TimelineToolCall>;
template struct base::json::Record<matrix_core::TimelineDiffSummary>;
template struct base::json::Record<matrix_core::TimelineDiffFile>;
template struct base::json::Record<matrix_core::TimelineDiffRef>;
template struct base::json::Record<matrix_core::TimelineDiff>;
