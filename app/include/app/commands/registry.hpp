#pragma once
// Every command of the application with a body, each module adding its own.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_commands(ipc::CommandTable& table);

}  // namespace app::commands
