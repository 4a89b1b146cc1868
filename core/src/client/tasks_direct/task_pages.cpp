// The codecs declared in matrix_core/client/tasks_direct/task_pages.hpp, generated once, here (see docs/json.md).
#include "matrix_core/client/tasks_direct/task_pages.hpp"

template struct base::json::Record<matrix_core::client::tasks_direct::TaskListBody>;
