#pragma once
// The commands of rooms and the people in them: leaving a room and answering invitations, the
// member list with roles, removals and invitations, the room's capabilities, the users sharing a
// room with the account, and starting direct chats and group rooms.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_room_people_commands(ipc::CommandTable& table);

}  // namespace app::commands
