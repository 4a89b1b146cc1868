#pragma once
// Forwarding messages of one room to rooms and threads of the signed-in account, one by one or
// as one bundle; the answer holds one result per target.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_forward_commands(ipc::CommandTable& table);

}  // namespace app::commands
