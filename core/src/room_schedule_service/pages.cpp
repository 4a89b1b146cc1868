// The operations whose answer is a page of schedules or of proposals, plain and tracked, made
// once here rather than in every file that lists them.
#include "run_operation.hpp"

namespace matrix_core {

template base::Task<CoreResult<Page<ScheduleDto>>> run_schedule_operation<Page<ScheduleDto>>(
    MatrixCore, std::string, ScheduleOperation);
template base::Task<CoreResult<Page<ScheduleProposalDto>>>
    run_schedule_operation<Page<ScheduleProposalDto>>(MatrixCore, std::string, ScheduleOperation);

template base::Task<CoreResult<Page<ScheduleDto>>>
    run_tracked_schedule_operation<Page<ScheduleDto>>(MatrixCore, std::string, std::string,
                                                      ScheduleOperation, ScheduleRequestLimits);
template base::Task<CoreResult<Page<ScheduleProposalDto>>>
    run_tracked_schedule_operation<Page<ScheduleProposalDto>>(MatrixCore, std::string, std::string,
                                                              ScheduleOperation,
                                                              ScheduleRequestLimits);

}  // namespace matrix_core
