/*
 * Turns the request of each single-operation schedule command into a ScheduleCommandOperation: the
 * request id, the room id and the core operation built from the remaining fields. Nothing is sent
 * here; the caller passes the description on to be run. Each function builds its operation first
 * and then lets described take the two ids.
 */
#include "room_schedule_operations.hpp"

namespace app::commands {

namespace mc = matrix_core;

namespace {

// Takes the request by reference and empties its request_id and room_id; the other fields are left
// alone, so they may be read or moved from before this call.
template <class Request>
ScheduleCommandOperation described(Request& request, mc::ScheduleOperation operation) {
  return ScheduleCommandOperation{.request_id = std::move(request.request_id),
                                  .room_id = std::move(request.room_id),
                                  .operation = std::move(operation)};
}

}  // namespace

ScheduleCommandOperation describe_room_schedule_proposals(ipc::RoomScheduleIntentListRequest r) {
  auto operation = mc::list_schedule_proposals_operation(r.cursor, r.limit);
  return described(r, std::move(operation));
}

ScheduleCommandOperation describe_room_schedule_list(
    ipc::RoomScheduleRoomRequest<mc::ScheduleListQuery> r) {
  auto operation = mc::list_schedules_operation(r.input);
  return described(r, std::move(operation));
}

ScheduleCommandOperation describe_room_schedule_calendar(
    ipc::RoomScheduleRoomRequest<mc::CalendarQuery> r) {
  auto operation = mc::schedule_calendar_operation(r.input);
  return described(r, std::move(operation));
}

ScheduleCommandOperation describe_room_schedule_occurrences(
    ipc::RoomScheduleRoomRequest<mc::OccurrenceQuery> r) {
  auto operation = mc::list_occurrences_operation(r.input);
  return described(r, std::move(operation));
}

ScheduleCommandOperation describe_room_schedule_get(ipc::RoomScheduleResourceRequest r) {
  // Moving resource_id out first is fine because described touches only the two other ids.
  auto operation = mc::get_schedule_operation(std::move(r.resource_id));
  return described(r, std::move(operation));
}

ScheduleCommandOperation describe_room_schedule_capabilities(ipc::RoomScheduleResourceRequest r) {
  // resource_id is not read: the operation is built without arguments.
  return described(r, mc::get_schedule_capabilities_operation());
}

ScheduleCommandOperation describe_room_schedule_proposal(ipc::RoomScheduleResourceRequest r) {
  auto operation = mc::get_schedule_proposal_operation(std::move(r.resource_id));
  return described(r, std::move(operation));
}

}  // namespace app::commands

template struct base::json::Record<app::commands::room_schedule_contract::RequestCancel>;
