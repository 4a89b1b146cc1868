/*
 * Instantiates the JSON codecs for schedule requests. RoomScheduleRoomRequest is itself a
 * template, so each query type it wraps needs a line of its own.
 */
#include "app/ipc_codecs/schedule_requests.hpp"

// The codecs declared in schedule_requests.hpp, generated once, here.
template struct base::json::Record<app::ipc::RoomScheduleIntentListRequest>;
template struct base::json::Record<
    app::ipc::RoomScheduleRoomRequest<matrix_core::ScheduleListQuery>>;
template struct base::json::Record<app::ipc::RoomScheduleRoomRequest<matrix_core::CalendarQuery>>;
template struct base::json::Record<
    app::ipc::RoomScheduleRoomRequest<matrix_core::OccurrenceQuery>>;
template struct base::json::Record<matrix_core::Page<matrix_core::CalendarItemDto>>;
