#pragma once
// The user's archived and starred threads: two lists in the global account data, so that every
// device of the account shares them. The front end reads them and replaces them whole, and
// loads the summaries of the threads they name.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_thread_mark_commands(ipc::CommandTable& table);

}  // namespace app::commands
