#pragma once
// The agent commands: the memory an agent keeps of a room, the user's agent switch for a room,
// and the effort, model and model list of an agent bot, all answered by the agent service of a
// bridge provider on the homeserver.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_agent_commands(ipc::CommandTable& table);

}  // namespace app::commands
