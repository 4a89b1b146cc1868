// The room schedule operations the commands run, each as a tracked request under the caller's
// request id (the core's registry and clock; cancellable; bounded in time): the schedule and
// proposal lists, one schedule, proposal or the capabilities, the calendar and the occurrence
// history, the lifecycle actions, dismissal, and the confirmation of a proposal, which makes sure
// the schedule bot is in the room first and, when the service was unavailable or the request ran
// out of time, re-reads the proposal to learn whether the activation happened all the same.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/room_schedule/request_registry.hpp"
#include "matrix_core/room_schedule_service/service.hpp"

namespace matrix_core {

struct ScheduleRequestLimits {
  base::Duration request = kScheduleRequestLimit;
  // One deadline for both re-reads of a confirmation's reconciliation.
  base::Duration reconciliation = std::chrono::seconds(10);
};

// Runs the operation as a tracked request of the core. Defined in the schedule service's sources
// for the pages of schedules and of proposals (the link fails for another answer type).
template <class T>
base::Task<CoreResult<T>> run_tracked_schedule_operation(MatrixCore core, std::string request_id,
                                                         std::string room_id,
                                                         ScheduleOperation operation,
                                                         ScheduleRequestLimits limits = {});

extern template base::Task<CoreResult<Page<ScheduleDto>>>
    run_tracked_schedule_operation<Page<ScheduleDto>>(MatrixCore, std::string, std::string,
                                                      ScheduleOperation, ScheduleRequestLimits);
extern template base::Task<CoreResult<Page<ScheduleProposalDto>>>
    run_tracked_schedule_operation<Page<ScheduleProposalDto>>(MatrixCore, std::string, std::string,
                                                              ScheduleOperation,
                                                              ScheduleRequestLimits);

// Cancels the running schedule request with exactly this id (see ScheduleRequestRegistry).
base::Task<bool> cancel_room_schedule_request(MatrixCore core, std::string request_id);

struct ConfirmProposalRequest {
  std::string request_id;
  std::string room_id;
  std::string proposal_id;
  std::string expected_proposal_digest;
};

// Activates the proposal: capabilities (enabled, may confirm, a schedule bot), the bot invited
// unless it is joined or invited, then the confirm request; all tracked under the request id.
base::Task<CoreResult<ScheduleDto>> confirm_schedule_proposal(MatrixCore core,
                                                              ConfirmProposalRequest request,
                                                              ScheduleRequestLimits limits = {});

// After a confirmation that ended RoomScheduleServiceUnavailable or RoomScheduleRequestTimedOut,
// or RoomScheduleRequestCancelled once the confirm request had been sent (`confirm_sent`), the
// proposal is read again within `limit`: the schedule when it reads as "activated" with a result
// schedule that can be read; otherwise the outcome as it is, except that a confirm whose answer
// was lost (timed out or cancelled after it was sent) and whose re-read fails or outlasts `limit`
// gives RoomScheduleOutcomeUnknown. Every other outcome, a cancellation before the confirm was
// sent included, is passed on.
base::Task<CoreResult<ScheduleDto>> reconcile_confirmed_proposal(
    MatrixCore core, std::string room_id, std::string proposal_id, CoreResult<ScheduleDto> outcome,
    base::Duration limit, bool confirm_sent);

// Dismisses the proposal, tracked under the request id. A dismissal whose answer did not come
// (the request timed out or was cancelled) may still have been made: the proposal is read again
// within the limits' reconciliation time, and when it reads as "dismissed" it is the answer; when
// it reads otherwise the outcome stands, and when it cannot be read in that time the answer is
// RoomScheduleOutcomeUnknown.
base::Task<CoreResult<ScheduleProposalDto>> dismiss_schedule_proposal(
    MatrixCore core, ConfirmProposalRequest request, ScheduleRequestLimits limits = {});

struct RoomScheduleMutationRequest {
  std::string request_id;
  std::string room_id;
  std::string schedule_id;
  std::uint64_t expected_revision = 0;
};

// Pauses, resumes or cancels the schedule, tracked under the request id. A change whose answer
// did not come (the request timed out or was cancelled) may still have been made: the schedule is
// read again within the limits' reconciliation time, and when it shows a revision past the
// expected one in the status the action leads to, it is the answer; when it shows otherwise the
// outcome stands, and when it cannot be read in that time the answer is
// RoomScheduleOutcomeUnknown.
base::Task<CoreResult<ScheduleDto>> change_schedule_state(MatrixCore core,
                                                          RoomScheduleMutationRequest request,
                                                          ScheduleLifecycleAction action,
                                                          ScheduleRequestLimits limits = {});

}  // namespace matrix_core
