#pragma once
// The two commands that give the front end a local file of a message's media: a scaled thumbnail
// of an image, or the attachment itself (plain or end-to-end encrypted), each answered with the
// absolute path of the file inside the signed-in account's media store.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_message_media_commands(ipc::CommandTable& table);

}  // namespace app::commands
