#pragma once
// The rooms pinned to the top of the room list: reading the account's list and replacing it.
// The list lives in the account's global account data, so every device shares it.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_pinned_room_commands(ipc::CommandTable& table);

}  // namespace app::commands
