#pragma once
// How the user and their rooms are shown to others: the signed-in user's display name and
// avatar, and a joined room's name and avatar. The profile commands answer the rebuilt login
// state; the room commands update the room list at once and announce the room.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_profile_commands(ipc::CommandTable& table);

}  // namespace app::commands
