#pragma once
// The task commands of a bridge workspace: one page of its tasks and one task with its
// documents, always asked through the provider's bridge service.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_bridge_task_commands(ipc::CommandTable& table);

}  // namespace app::commands
