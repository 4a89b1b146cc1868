// The codecs declared in matrix_core/room_schedule/capabilities.hpp, generated once, here (see
// docs/json.md).
#include "matrix_core/room_schedule/capabilities.hpp"

template struct base::json::Record<matrix_core::ScheduleCapabilitiesDto>;
template struct base::json::Record<matrix_core::ScheduleRelayProjectionResponseDto>;
