/*
 * Runs a schedule call that yields text through the core's registry of tracked requests, handing
 * on the id, limit and clock and returning the result unchanged.
 */
#include "room_schedule_tracked.hpp"

namespace app::commands {

base::Task<matrix_core::CoreResult<std::string>> track_schedule_request(
    matrix_core::ScheduleRequestRegistry& registry, base::Clock& clock, std::string request_id,
    base::Duration limit, base::Task<matrix_core::CoreResult<std::string>> call) {
  auto tracked = matrix_core::run_tracked_schedule_request<std::string>(
      registry, clock, std::move(request_id), limit, std::move(call));
  co_return co_await std::move(tracked);
}

}  // namespace app::commands
