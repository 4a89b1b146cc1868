#pragma once
// Sending messages from the composer (text, images and files, into a room or a thread), editing
// an own message, redacting a message, and retrying or removing one that failed to send. A send
// answers the item id of the message's local echo; what happens to it later reaches the front end
// through the timeline's updates.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_message_send_commands(ipc::CommandTable& table);

}  // namespace app::commands
