#pragma once
// The workspaces the user owns at a bridge service and what they run on: visibility, rename and
// the managed list; the hosted workspace's creation, preparation, delete, restore and permanent
// delete; the client agents and their folders; the execution environment chosen for a room.
// Every command goes to the bridge service through the homeserver with the active account.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_workspace_lifecycle_commands(ipc::CommandTable& table);
void register_client_agent_commands(ipc::CommandTable& table);
void register_execution_environment_commands(ipc::CommandTable& table);

}  // namespace app::commands
