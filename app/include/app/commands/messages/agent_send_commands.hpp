#pragma once
// The user's answers to agents, sent into a room's main timeline or a thread: a tool call's
// approval or refusal, the press of a card action and the answers to an ask-user question. Each
// prompt is answered once in a run of the application.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_agent_send_commands(ipc::CommandTable& table);

}  // namespace app::commands
