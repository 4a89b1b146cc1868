#pragma once
// The user's saved phrases: reading the list, recording a phrase at its front and removing one.
// The list lives in the account's global account data, so every device shares it.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_saved_phrase_commands(ipc::CommandTable& table);

}  // namespace app::commands
