#pragma once
// The tracked request every room schedule command that sends one operation runs: registered
// under the caller's request id, bounded by `limit` on the clock, cancellable by that id. Its
// answer is the command's JSON text, so this one instantiation serves every command; it lives
// in room_schedule_tracked.cpp, away from the files that read the commands' records.

#include <string>

#include "base/runtime/clock.hpp"
#include "base/runtime/task.hpp"
#include "base/runtime/time.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/room_schedule/request_registry.hpp"

namespace app::commands {

// The registry and the clock must outlive the task (the core that holds them is kept by the
// caller until it ends).
base::Task<matrix_core::CoreResult<std::string>> track_schedule_request(
    matrix_core::ScheduleRequestRegistry& registry, base::Clock& clock, std::string request_id,
    base::Duration limit, base::Task<matrix_core::CoreResult<std::string>> call);

}  // namespace app::commands
