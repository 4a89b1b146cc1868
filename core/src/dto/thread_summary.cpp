// The codecs declared in matrix_core/dto/thread_summary.hpp, generated once, here (see docs/json.md).
#include "matrix_core/dto/thread_summary.hpp"

template struct base::json::Record<matrix_core::RoomThreadSummary>;
