#pragma once
// The two preferences of the room list: the rooms pinned to its top (the account's list, read
// and replaced; it lives in the global account data, so every device shares it) and muting or
// unmuting one room.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_pinned_room_commands(ipc::CommandTable& table);

}  // namespace app::commands
