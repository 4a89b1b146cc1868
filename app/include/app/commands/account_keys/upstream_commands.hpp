#pragma once
// The user's standing on the upstream platform behind the homeserver: re-authorising its lapsed
// session with a ticket, the session's state and keep-alive, and the user's organisations.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_upstream_commands(ipc::CommandTable& table);

}  // namespace app::commands
