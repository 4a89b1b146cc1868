#pragma once
// The complete current state of a room as the homeserver holds it, every state event as raw
// JSON, asked afresh on each call.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_room_state_commands(ipc::CommandTable& table);

}  // namespace app::commands
