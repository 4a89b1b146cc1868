// The cancellation of a tracked schedule request and the re-read after a confirmation whose
// outcome is not known.
#include "matrix_core/room_schedule_service/tracked_operations.hpp"

#include "base/runtime/time.hpp"

namespace matrix_core {
namespace {

using K = CoreError::Kind;

std::string_view status_after(ScheduleLifecycleAction action) {
  switch (action) {
    case ScheduleLifecycleAction::Pause:
      return "paused";
    case ScheduleLifecycleAction::Resume:
      return "active";
    case ScheduleLifecycleAction::Cancel:
      break;
  }
  return "cancelled";
}

// What a re-read after a change whose answer was lost shows: the record as changed, none when
// the change reads as not made, or the re-read's own failure.
template <class T>
using Reread = CoreResult<std::optional<T>>;

// The schedule when it reads as changed by the action.
base::Task<Reread<ScheduleDto>> reread_change(MatrixCore core, RoomScheduleMutationRequest request,
                                              ScheduleLifecycleAction action) {
  auto reading = run_schedule_operation<ScheduleDto>(core, request.room_id,
                                                     get_schedule_operation(request.schedule_id));
  auto schedule = co_await std::move(reading);
  if (!schedule) co_return std::unexpected(std::move(schedule.error()));
  if (schedule->revision <= request.expected_revision ||
      schedule->status != status_after(action)) {
    co_return std::optional<ScheduleDto>();
  }
  co_return std::optional<ScheduleDto>(std::move(*schedule));
}

// The proposal when it reads as dismissed.
base::Task<Reread<ScheduleProposalDto>> reread_dismissal(MatrixCore core, std::string room_id,
                                                         std::string proposal_id) {
  auto reading = run_schedule_operation<ScheduleProposalDto>(
      core, std::move(room_id), reconcile_schedule_proposal_operation(std::move(proposal_id)));
  auto proposal = co_await std::move(reading);
  if (!proposal) co_return std::unexpected(std::move(proposal.error()));
  if (proposal->status != "dismissed") co_return std::optional<ScheduleProposalDto>();
  co_return std::optional<ScheduleProposalDto>(std::move(*proposal));
}

// The activated schedule when the proposal reads as "activated" with a result schedule; none when
// it reads otherwise.
base::Task<Reread<ScheduleDto>> reread_activation(MatrixCore core, std::string room_id,
                                                  std::string proposal_id) {
  auto reading = run_schedule_operation<ScheduleProposalDto>(
      core, room_id, reconcile_schedule_proposal_operation(proposal_id));
  auto proposal = co_await std::move(reading);
  if (!proposal) co_return std::unexpected(std::move(proposal.error()));
  if (proposal->status != "activated" || !proposal->result_schedule_id) {
    co_return std::optional<ScheduleDto>();
  }
  auto fetching = run_schedule_operation<ScheduleDto>(
      core, room_id, reconcile_activated_schedule_operation(*proposal->result_schedule_id));
  auto schedule = co_await std::move(fetching);
  if (!schedule) co_return std::unexpected(std::move(schedule.error()));
  co_return std::optional<ScheduleDto>(std::move(*schedule));
}

// The answer of a change whose own answer was lost, once its re-read is over (or outlasted its
// time): the changed record when the re-read shows it, the lost answer's error when it shows the
// change not made, and an unknown outcome when the re-read could not tell.
template <class T, class Timed>
CoreResult<T> settle_lost_change(CoreResult<T> outcome, Timed reread) {
  if (!reread || !*reread) return std::unexpected(CoreError(K::RoomScheduleOutcomeUnknown));
  if (**reread) return std::move(***reread);
  return outcome;
}

// Only a change abandoned by its time-out or a cancellation may have been made unseen; an
// unavailable service is answered as it stands.
bool answer_lost(const CoreError& error) {
  K kind = error.kind();
  return kind == K::RoomScheduleRequestTimedOut || kind == K::RoomScheduleRequestCancelled;
}

}  // namespace

base::Task<CoreResult<ScheduleProposalDto>> dismiss_schedule_proposal(
    MatrixCore core, ConfirmProposalRequest request, ScheduleRequestLimits limits) {
  auto call = run_schedule_operation<ScheduleProposalDto>(
      core, request.room_id,
      dismiss_schedule_proposal_operation(request.proposal_id, request.expected_proposal_digest));
  auto tracked = run_tracked_schedule_request<ScheduleProposalDto>(
      core.schedule_requests(), core.clock(), request.request_id, limits.request, std::move(call));
  CoreResult<ScheduleProposalDto> outcome = co_await std::move(tracked);
  if (outcome || !answer_lost(outcome.error())) co_return outcome;
  auto rereading = base::timeout(
      core.clock(), limits.reconciliation,
      reread_dismissal(core, std::move(request.room_id), std::move(request.proposal_id)));
  auto reread = co_await std::move(rereading);
  co_return settle_lost_change(std::move(outcome), std::move(reread));
}

base::Task<CoreResult<ScheduleDto>> change_schedule_state(MatrixCore core,
                                                          RoomScheduleMutationRequest request,
                                                          ScheduleLifecycleAction action,
                                                          ScheduleRequestLimits limits) {
  auto call = run_schedule_operation<ScheduleDto>(
      core, request.room_id,
      schedule_lifecycle_operation(action, request.schedule_id, request.expected_revision));
  auto tracked = run_tracked_schedule_request<ScheduleDto>(
      core.schedule_requests(), core.clock(), request.request_id, limits.request, std::move(call));
  CoreResult<ScheduleDto> outcome = co_await std::move(tracked);
  if (outcome || !answer_lost(outcome.error())) co_return outcome;
  auto rereading = base::timeout(core.clock(), limits.reconciliation,
                                 reread_change(core, std::move(request), action));
  auto reread = co_await std::move(rereading);
  co_return settle_lost_change(std::move(outcome), std::move(reread));
}

base::Task<bool> cancel_room_schedule_request(MatrixCore core, std::string request_id) {
  auto cancelling = core.schedule_requests().cancel(std::move(request_id));
  co_return co_await std::move(cancelling);
}

base::Task<CoreResult<ScheduleDto>> reconcile_confirmed_proposal(
    MatrixCore core, std::string room_id, std::string proposal_id, CoreResult<ScheduleDto> outcome,
    base::Duration limit, bool confirm_sent) {
  if (outcome) co_return outcome;
  const K kind = outcome.error().kind();
  // A cancellation before the confirm went out changed nothing: it stands as it is. One after may
  // have come too late to stop the activation, and is checked like a time-out.
  if (kind == K::RoomScheduleRequestCancelled && !confirm_sent) co_return outcome;
  if (kind != K::RoomScheduleRequestCancelled && kind != K::RoomScheduleRequestTimedOut &&
      kind != K::RoomScheduleServiceUnavailable) {
    co_return outcome;
  }
  // Only a confirm abandoned on its way has an outcome that a failed re-read leaves unknown; an
  // unavailable service answered, and a run stopped before the confirm was sent made no change.
  const bool lost = answer_lost(outcome.error()) && confirm_sent;
  auto rereading = base::timeout(
      core.clock(), limit, reread_activation(core, std::move(room_id), std::move(proposal_id)));
  auto reread = co_await std::move(rereading);
  if (lost) co_return settle_lost_change(std::move(outcome), std::move(reread));
  if (reread && *reread && **reread) co_return std::move(***reread);
  co_return outcome;
}

}  // namespace matrix_core
