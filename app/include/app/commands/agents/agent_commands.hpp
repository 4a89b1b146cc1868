#pragma once
// The agent commands: the memory an agent keeps of a room, the user's agent switch for a room,
// and the effort, model and model list of an agent bot, all answered by the agent service of a
// bridge provider on the homeserver.

#include "app/ipc/command_table.hpp"

namespace app::commands {

// Registers the bot commands too.
void register_agent_commands(ipc::CommandTable& table);
// The platforms' bots (connect, list), the DingTalk binding and a workspace's assistants and
// members.
void register_bot_commands(ipc::CommandTable& table);

}  // namespace app::commands
