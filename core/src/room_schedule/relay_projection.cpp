// The codecs declared in matrix_core/room_schedule/relay_projection.hpp, generated once, here (see docs/json.md).
#include "matrix_core/room_schedule/relay_projection.hpp"

template struct base::json::Record<matrix_core::ScheduleRelayProjectionDto>;
