// The codecs declared in matrix_core/room_schedule/schedule.hpp, generated once, here (see docs/json.md).
#include "matrix_core/room_schedule/schedule.hpp"

template struct base::json::Record<matrix_core::ScheduleHealthDto>;
template struct base::json::Record<matrix_core::ScheduleLastOccurrenceDto>;
template struct base::json::Record<matrix_core::ScheduleDto>;
template struct base::json::Record<matrix_core::Page<matrix_core::ScheduleDto>>;
