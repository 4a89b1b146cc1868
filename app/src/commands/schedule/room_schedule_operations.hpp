#pragma once
// The room schedule commands that run one service operation, each as a function that describes
// the operation its request asks for. Defined in room_schedule_operations.cpp;
// room_schedule_commands.cpp runs them all through one tracked request and reads each answer as
// the command's own record.

#include <memory>
#include <string>

#include "app/commands/schedule/room_schedule_contract.hpp"
#include "app/ipc/command_table.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/room_schedule_service/service.hpp"

namespace app::commands {

struct ScheduleCommandOperation {
  std::string request_id;
  std::string room_id;
  matrix_core::ScheduleOperation operation;
};

ScheduleCommandOperation describe_room_schedule_proposals(ipc::RoomScheduleIntentListRequest r);
ScheduleCommandOperation describe_room_schedule_list(
    ipc::RoomScheduleRoomRequest<matrix_core::ScheduleListQuery> r);
ScheduleCommandOperation describe_room_schedule_calendar(
    ipc::RoomScheduleRoomRequest<matrix_core::CalendarQuery> r);
ScheduleCommandOperation describe_room_schedule_occurrences(
    ipc::RoomScheduleRoomRequest<matrix_core::OccurrenceQuery> r);
ScheduleCommandOperation describe_room_schedule_get(ipc::RoomScheduleResourceRequest r);
// Which text `resourceId` holds does not matter.
ScheduleCommandOperation describe_room_schedule_capabilities(ipc::RoomScheduleResourceRequest r);
ScheduleCommandOperation describe_room_schedule_proposal(ipc::RoomScheduleResourceRequest r);

// The commands that run more than one operation, in room_schedule_confirm.cpp: the confirmation
// and the dismissal of a proposal, and the cancellation of a running request by its id.
base::Task<ipc::Reply<matrix_core::ScheduleDto>> room_schedule_confirm_proposal(
    std::shared_ptr<ipc::Call> call, room_schedule_contract::ProposalDecision request);
base::Task<ipc::Reply<matrix_core::ScheduleProposalDto>> room_schedule_dismiss_proposal(
    std::shared_ptr<ipc::Call> call, room_schedule_contract::ProposalDecision request);
base::Task<ipc::Reply<bool>> room_schedule_request_cancel(
    std::shared_ptr<ipc::Call> call, room_schedule_contract::RequestCancel request);

}  // namespace app::commands
