#include "app/commands/room_schedule_commands.hpp"

#include "app/ipc_codecs/requests.hpp"
#include "app/ipc_codecs/schedule_requests.hpp"
#include "core_call.hpp"
#include "matrix_core/room_schedule/tracked_operations.hpp"

namespace app::commands {
namespace {

using ipc::Outcome;
namespace mc = matrix_core;

template <class T>
Outcome written(const mc::CoreResult<T>& result) {
  return ipc::core_outcome(result, [](const T& v) { return base::json::to_json(v); });
}

// Reads "request", then runs the operation it describes as a tracked request.
template <class T, class Request, class Describe>
base::Task<Outcome> tracked(std::shared_ptr<ipc::Call> call, Describe describe) {
  auto request = call->args.required<Request>("request");
  if (!request) co_return ipc::fail_text(request.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  mc::ScheduleOperation operation = describe(*request);
  auto running = mc::run_tracked_schedule_operation<T>(*core, request->request_id, request->room_id,
                                                       std::move(operation));
  co_return written(co_await std::move(running));
}

base::Task<Outcome> room_schedule_proposals(std::shared_ptr<ipc::Call> call) {
  return tracked<mc::Page<mc::ScheduleProposalDto>, ipc::RoomScheduleIntentListRequest>(
      std::move(call), [](const ipc::RoomScheduleIntentListRequest& r) {
        return mc::list_schedule_proposals_operation(r.cursor, r.limit);
      });
}

base::Task<Outcome> room_schedule_list(std::shared_ptr<ipc::Call> call) {
  using Request = ipc::RoomScheduleRoomRequest<mc::ScheduleListQuery>;
  return tracked<mc::Page<mc::ScheduleDto>, Request>(
      std::move(call), [](const Request& r) { return mc::list_schedules_operation(r.input); });
}

base::Task<Outcome> room_schedule_calendar(std::shared_ptr<ipc::Call> call) {
  using Request = ipc::RoomScheduleRoomRequest<mc::CalendarQuery>;
  return tracked<mc::Page<mc::CalendarItemDto>, Request>(
      std::move(call), [](const Request& r) { return mc::schedule_calendar_operation(r.input); });
}

base::Task<Outcome> room_schedule_occurrences(std::shared_ptr<ipc::Call> call) {
  using Request = ipc::RoomScheduleRoomRequest<mc::OccurrenceQuery>;
  return tracked<mc::Page<mc::OccurrenceHistoryItemDto>, Request>(
      std::move(call), [](const Request& r) { return mc::list_occurrences_operation(r.input); });
}

base::Task<Outcome> room_schedule_get(std::shared_ptr<ipc::Call> call) {
  return tracked<mc::ScheduleDto, ipc::RoomScheduleResourceRequest>(
      std::move(call), [](const ipc::RoomScheduleResourceRequest& r) {
        return mc::get_schedule_operation(r.resource_id);
      });
}

// `resourceId` must be there; which text it holds does not matter.
base::Task<Outcome> room_schedule_capabilities(std::shared_ptr<ipc::Call> call) {
  return tracked<mc::ScheduleCapabilitiesDto, ipc::RoomScheduleResourceRequest>(
      std::move(call), [](const ipc::RoomScheduleResourceRequest&) {
        return mc::get_schedule_capabilities_operation();
      });
}

base::Task<Outcome> room_schedule_proposal(std::shared_ptr<ipc::Call> call) {
  return tracked<mc::ScheduleProposalDto, ipc::RoomScheduleResourceRequest>(
      std::move(call), [](const ipc::RoomScheduleResourceRequest& r) {
        return mc::get_schedule_proposal_operation(r.resource_id);
      });
}

base::Task<Outcome> room_schedule_dismiss_proposal(std::shared_ptr<ipc::Call> call) {
  return tracked<mc::ScheduleProposalDto, ipc::RoomScheduleConfirmProposalRequest>(
      std::move(call), [](const ipc::RoomScheduleConfirmProposalRequest& r) {
        return mc::dismiss_schedule_proposal_operation(r.proposal_id, r.expected_proposal_digest);
      });
}

template <mc::ScheduleLifecycleAction Action>
base::Task<Outcome> room_schedule_lifecycle(std::shared_ptr<ipc::Call> call) {
  return tracked<mc::ScheduleDto, ipc::RoomScheduleActionRequest>(
      std::move(call), [](const ipc::RoomScheduleActionRequest& r) {
        return mc::schedule_lifecycle_operation(Action, r.schedule_id, r.expected_revision);
      });
}

base::Task<Outcome> room_schedule_confirm_proposal(std::shared_ptr<ipc::Call> call) {
  auto request = call->args.required<ipc::RoomScheduleConfirmProposalRequest>("request");
  if (!request) co_return ipc::fail_text(request.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto confirming = mc::confirm_schedule_proposal(
      *core, mc::ConfirmProposalRequest{
                 .request_id = std::move(request->request_id),
                 .room_id = std::move(request->room_id),
                 .proposal_id = std::move(request->proposal_id),
                 .expected_proposal_digest = std::move(request->expected_proposal_digest)});
  co_return written(co_await std::move(confirming));
}

base::Task<Outcome> room_schedule_request_cancel(std::shared_ptr<ipc::Call> call) {
  auto request_id = call->args.required<std::string>("requestId");
  if (!request_id) co_return ipc::fail_text(request_id.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto cancelling = mc::cancel_room_schedule_request(*core, std::move(*request_id));
  co_return std::string(co_await std::move(cancelling) ? "true" : "false");
}

}  // namespace

void register_room_schedule_commands(ipc::CommandTable& table) {
  using A = mc::ScheduleLifecycleAction;
  table.add_async("room_schedule_proposals", room_schedule_proposals);
  table.add_async("room_schedule_list", room_schedule_list);
  table.add_async("room_schedule_calendar", room_schedule_calendar);
  table.add_async("room_schedule_occurrences", room_schedule_occurrences);
  table.add_async("room_schedule_get", room_schedule_get);
  table.add_async("room_schedule_capabilities", room_schedule_capabilities);
  table.add_async("room_schedule_proposal", room_schedule_proposal);
  table.add_async("room_schedule_dismiss_proposal", room_schedule_dismiss_proposal);
  table.add_async("room_schedule_pause", room_schedule_lifecycle<A::Pause>);
  table.add_async("room_schedule_resume", room_schedule_lifecycle<A::Resume>);
  table.add_async("room_schedule_cancel", room_schedule_lifecycle<A::Cancel>);
  table.add_async("room_schedule_confirm_proposal", room_schedule_confirm_proposal);
  table.add_async("room_schedule_request_cancel", room_schedule_request_cancel);
}

}  // namespace app::commands
