/*
 * Carries out the decisions on a schedule proposal, confirm or dismiss, and the cancellation of a
 * running request by its id. Each coroutine takes the core from the call first and returns that
 * error at once when there is none, then moves the request's fields into one core call and awaits
 * it. The two decisions pass their results through core_reply.
 */
#include "app/commands/core/core_call.hpp"
#include "app/ipc/command_table.hpp"
#include "matrix_core/room_schedule_service/tracked_operations.hpp"
#include "room_schedule_operations.hpp"

namespace app::commands {

namespace mc = matrix_core;

base::Task<ipc::Reply<mc::ScheduleDto>> room_schedule_confirm_proposal(
    std::shared_ptr<ipc::Call> call, room_schedule_contract::ProposalDecision args) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // The arguments are held by value in the coroutine's frame, so this reference and the moves from
  // it stay valid across the co_await below.
  auto& request = args.request;
  auto confirming = mc::confirm_schedule_proposal(
      *core, mc::ConfirmProposalRequest{
                 .request_id = std::move(request.request_id),
                 .room_id = std::move(request.room_id),
                 .proposal_id = std::move(request.proposal_id),
                 .expected_proposal_digest = std::move(request.expected_proposal_digest)});
  auto confirmed = co_await std::move(confirming);
  co_return core_reply(std::move(confirmed));
}

base::Task<ipc::Reply<mc::ScheduleProposalDto>> room_schedule_dismiss_proposal(
    std::shared_ptr<ipc::Call> call, room_schedule_contract::ProposalDecision args) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto& request = args.request;
  // A dismissal sends the same request record as a confirmation, digest included; only the core
  // function and the type of the answer differ.
  auto dismissing = mc::dismiss_schedule_proposal(
      *core, mc::ConfirmProposalRequest{
                 .request_id = std::move(request.request_id),
                 .room_id = std::move(request.room_id),
                 .proposal_id = std::move(request.proposal_id),
                 .expected_proposal_digest = std::move(request.expected_proposal_digest)});
  auto dismissed = co_await std::move(dismissing);
  co_return core_reply(std::move(dismissed));
}

base::Task<ipc::Reply<bool>> room_schedule_request_cancel(
    std::shared_ptr<ipc::Call> call, room_schedule_contract::RequestCancel request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto cancelling = mc::cancel_room_schedule_request(*core, std::move(request.request_id));
  // The awaited result is returned as it is, without core_reply.
  co_return co_await std::move(cancelling);
}

}  // namespace app::commands
