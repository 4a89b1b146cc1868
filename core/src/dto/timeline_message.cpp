// The codec of TimelineMessage (matrix_core/dto/timeline.hpp), generated once, here: on its own,
// as the largest record of the family (see docs/json.md).
#include "matrix_core/dto/timeline.hpp"

template struct base::json::Record<matrix_core::TimelineMessage>;
