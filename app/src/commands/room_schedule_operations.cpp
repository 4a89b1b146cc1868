#include "room_schedule_operations.hpp"

#include "app/ipc/command_table.hpp"
#include "app/ipc_codecs/requests.hpp"
#include "app/ipc_codecs/schedule_requests.hpp"
#include "base/json/codec.hpp"

namespace app::commands {
namespace {

namespace mc = matrix_core;

template <class T>
mc::CoreResult<std::string> answer_text(std::string_view body, std::string_view label) {
  auto answer = mc::read_schedule_answer<T>(body, label);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return base::json::to_json(*answer);
}

// Reads "request" and describes the operation it asks for; the answer is read as T.
template <class T, class Request, class Describe>
ScheduleCommandRead described(const ipc::Call& call, Describe describe) {
  auto request = call.args.required<Request>("request");
  if (!request) return ipc::fail_text(request.error());
  mc::ScheduleOperation operation = describe(*request);
  return ScheduleCommandOperation{.request_id = std::move(request->request_id),
                                  .room_id = std::move(request->room_id),
                                  .operation = std::move(operation),
                                  .answer_text = &answer_text<T>};
}

}  // namespace

ScheduleCommandRead describe_room_schedule_proposals(const ipc::Call& call) {
  return described<mc::Page<mc::ScheduleProposalDto>, ipc::RoomScheduleIntentListRequest>(
      call, [](const ipc::RoomScheduleIntentListRequest& r) {
        return mc::list_schedule_proposals_operation(r.cursor, r.limit);
      });
}

ScheduleCommandRead describe_room_schedule_list(const ipc::Call& call) {
  using Request = ipc::RoomScheduleRoomRequest<mc::ScheduleListQuery>;
  return described<mc::Page<mc::ScheduleDto>, Request>(
      call, [](const Request& r) { return mc::list_schedules_operation(r.input); });
}

ScheduleCommandRead describe_room_schedule_calendar(const ipc::Call& call) {
  using Request = ipc::RoomScheduleRoomRequest<mc::CalendarQuery>;
  return described<mc::Page<mc::CalendarItemDto>, Request>(
      call, [](const Request& r) { return mc::schedule_calendar_operation(r.input); });
}

ScheduleCommandRead describe_room_schedule_occurrences(const ipc::Call& call) {
  using Request = ipc::RoomScheduleRoomRequest<mc::OccurrenceQuery>;
  return described<mc::Page<mc::OccurrenceHistoryItemDto>, Request>(
      call, [](const Request& r) { return mc::list_occurrences_operation(r.input); });
}

ScheduleCommandRead describe_room_schedule_get(const ipc::Call& call) {
  return described<mc::ScheduleDto, ipc::RoomScheduleResourceRequest>(
      call, [](const ipc::RoomScheduleResourceRequest& r) {
        return mc::get_schedule_operation(r.resource_id);
      });
}

ScheduleCommandRead describe_room_schedule_capabilities(const ipc::Call& call) {
  return described<mc::ScheduleCapabilitiesDto, ipc::RoomScheduleResourceRequest>(
      call, [](const ipc::RoomScheduleResourceRequest&) {
        return mc::get_schedule_capabilities_operation();
      });
}

ScheduleCommandRead describe_room_schedule_proposal(const ipc::Call& call) {
  return described<mc::ScheduleProposalDto, ipc::RoomScheduleResourceRequest>(
      call, [](const ipc::RoomScheduleResourceRequest& r) {
        return mc::get_schedule_proposal_operation(r.resource_id);
      });
}

ScheduleCommandRead describe_room_schedule_dismiss_proposal(const ipc::Call& call) {
  return described<mc::ScheduleProposalDto, ipc::RoomScheduleConfirmProposalRequest>(
      call, [](const ipc::RoomScheduleConfirmProposalRequest& r) {
        return mc::dismiss_schedule_proposal_operation(r.proposal_id, r.expected_proposal_digest);
      });
}

template <mc::ScheduleLifecycleAction Action>
ScheduleCommandRead describe_room_schedule_lifecycle(const ipc::Call& call) {
  return described<mc::ScheduleDto, ipc::RoomScheduleActionRequest>(
      call, [](const ipc::RoomScheduleActionRequest& r) {
        return mc::schedule_lifecycle_operation(Action, r.schedule_id, r.expected_revision);
      });
}

template ScheduleCommandRead describe_room_schedule_lifecycle<mc::ScheduleLifecycleAction::Pause>(
    const ipc::Call&);
template ScheduleCommandRead describe_room_schedule_lifecycle<mc::ScheduleLifecycleAction::Resume>(
    const ipc::Call&);
template ScheduleCommandRead describe_room_schedule_lifecycle<mc::ScheduleLifecycleAction::Cancel>(
    const ipc::Call&);

}  // namespace app::commands
