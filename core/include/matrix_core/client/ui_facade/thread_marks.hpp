// The summaries of the threads the user archived or starred. Those threads need not be in any
// list the account holds: a thread the read model knows comes as the read model has it, any other
// is built from its root event and its replies in the room's event cache, or, with none cached,
// the thread's newest replies from the homeserver.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/thread_summary.hpp"
#include "matrix_core/error/core_error.hpp"

namespace matrix_core::client {

// One summary per thread that could be loaded, in the order of the roots; `kind` ("archived" or
// "starred") only names the list in the log. Only an unknown room fails the call.
base::Task<CoreResult<std::vector<RoomThreadSummary>>> load_detached_thread_summaries(
    MatrixCore core, std::string room_id, std::vector<std::string> thread_roots, std::string kind);

}  // namespace matrix_core::client
