// The codecs declared in matrix_core/client/tasks_direct/task_counts.hpp, generated once, here (see docs/json.md).
#include "matrix_core/client/tasks_direct/task_counts.hpp"

template struct base::json::Record<matrix_core::client::tasks_direct::TaskCounts>;
template struct base::json::Record<matrix_core::client::tasks_direct::TaskCountsBody>;
template struct base::json::Record<matrix_core::client::tasks_direct::UpstreamTaskConversation>;
