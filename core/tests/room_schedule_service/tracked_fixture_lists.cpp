// The list operations of the tracked operations fixture, apart from its other members: running a
// page's operation, blocking on it and spawning it are a large part of a file's compile time.
#include "room_schedule_service/tracked_fixture.hpp"

#include <optional>
#include <utility>

namespace matrix_core::testing {

CoreResult<Page<ScheduleDto>> TrackedOperations::list(std::string id, ScheduleListQuery query) {
  return run(run_tracked_schedule_operation<Page<ScheduleDto>>(*core_, std::move(id), room_,
                                                               list_schedules_operation(query)));
}

base::JoinHandle<CoreResult<Page<ScheduleDto>>> TrackedOperations::start_list(std::string id) {
  return base::spawn(rt_, run_tracked_schedule_operation<Page<ScheduleDto>>(
                              *core_, std::move(id), room_, list_schedules_operation({})));
}

CoreResult<Page<ScheduleProposalDto>> TrackedOperations::list_proposals(std::string id) {
  return run(run_tracked_schedule_operation<Page<ScheduleProposalDto>>(
      *core_, std::move(id), room_, list_schedule_proposals_operation(std::nullopt, std::nullopt)));
}

}  // namespace matrix_core::testing
