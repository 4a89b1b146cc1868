// The proposal list of the tracked operations fixture, apart from the schedule list: each
// instantiation of the tracked operation for a page type is a large part of a file's compile time.
#include <utility>

#include "room_schedule_service/tracked_fixture.hpp"

namespace matrix_core::testing {

CoreResult<Page<ScheduleProposalDto>> TrackedOperations::list_proposals(std::string id) {
  return run(run_tracked_schedule_operation<Page<ScheduleProposalDto>>(
      *core_, std::move(id), room_, list_schedule_proposals_operation(std::nullopt, std::nullopt)));
}

}  // namespace matrix_core::testing
