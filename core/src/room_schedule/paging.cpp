// The codecs declared in matrix_core/room_schedule/paging.hpp, generated once, here (see docs/json.md).
#include "matrix_core/room_schedule/paging.hpp"

template struct base::json::Record<matrix_core::PageInfo>;
template struct base::json::Record<matrix_core::ScheduleListQuery>;
template struct base::json::Record<matrix_core::OccurrenceQuery>;
template struct base::json::Record<matrix_core::OccurrenceHistoryItemDto>;
template struct base::json::Record<matrix_core::Page<matrix_core::OccurrenceHistoryItemDto>>;
