// The codecs declared in matrix_core/bridge_workspace/records/tasks.hpp, generated once, here (see docs/json.md).
#include "matrix_core/bridge_workspace/records/tasks.hpp"

// Instantiates the JSON codecs for task lists, statistics and details, all as Record except
// TaskDocContentDto, which goes through UntaggedEnum; the document error is a Record from the
// nested task_doc namespace.
template struct base::json::Record<matrix_core::TaskMatrixEventDto>;
template struct base::json::Record<matrix_core::TaskSummaryDto>;
template struct base::json::Record<matrix_core::TaskListResponseDto>;
template struct base::json::Record<matrix_core::TaskStatsDto>;
template struct base::json::Record<matrix_core::task_doc::Error>;
template struct base::json::UntaggedEnum<matrix_core::TaskDocContentDto>;
template struct base::json::Record<matrix_core::TaskDetailDto>;
