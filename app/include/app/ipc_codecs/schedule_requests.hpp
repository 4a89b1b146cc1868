#pragma once
// Record arguments of the room schedule list commands: the proposal list's page request, and a
// room request carrying the query of the schedule list, the calendar or the occurrence history.

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/codec.hpp"
#include "matrix_core/dto/schedule_calendar.hpp"
#include "matrix_core/room_schedule/paging.hpp"

namespace app::ipc {

struct RoomScheduleIntentListRequest {
  std::string request_id;
  std::string room_id;
  std::optional<std::string> cursor;
  std::optional<std::uint8_t> limit;
};

template <class Input>
struct RoomScheduleRoomRequest {
  std::string request_id;
  std::string room_id;
  Input input;
};

}  // namespace app::ipc

namespace base::json {

template <>
struct Codec<app::ipc::RoomScheduleIntentListRequest>
    : Record<app::ipc::RoomScheduleIntentListRequest> {
  using R = app::ipc::RoomScheduleIntentListRequest;
  static constexpr std::string_view name = "RoomScheduleIntentListRequest";
  static constexpr auto fields = Fields{
      field("requestId", &R::request_id),
      field("roomId", &R::room_id),
      field("cursor", &R::cursor),
      field("limit", &R::limit),
  };
};
extern template struct Record<app::ipc::RoomScheduleIntentListRequest>;

template <class Input>
struct Codec<app::ipc::RoomScheduleRoomRequest<Input>>
    : Record<app::ipc::RoomScheduleRoomRequest<Input>> {
  using R = app::ipc::RoomScheduleRoomRequest<Input>;
  static constexpr std::string_view name = "RoomScheduleRoomRequest";
  static constexpr auto fields = Fields{
      field("requestId", &R::request_id),
      field("roomId", &R::room_id),
      field("input", &R::input),
  };
};
// The three room requests of the list commands, and the calendar's page, generated in
// schedule_requests.cpp.
extern template struct Record<app::ipc::RoomScheduleRoomRequest<matrix_core::ScheduleListQuery>>;
extern template struct Record<app::ipc::RoomScheduleRoomRequest<matrix_core::CalendarQuery>>;
extern template struct Record<app::ipc::RoomScheduleRoomRequest<matrix_core::OccurrenceQuery>>;
extern template struct Record<matrix_core::Page<matrix_core::CalendarItemDto>>;

}  // namespace base::json
