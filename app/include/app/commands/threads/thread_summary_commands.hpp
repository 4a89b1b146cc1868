#pragma once
// The current summary of one thread, read from the core's read model in memory: no request, no
// timeline started, nothing marked read. Synchronous: it answers inside the dispatcher's call.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_thread_summary_commands(ipc::CommandTable& table);

}  // namespace app::commands
