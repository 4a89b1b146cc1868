#pragma once
// Searching the messages of one room, page by page
// (matrix_core/client/ui_facade/message_search.hpp).

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_search_commands(ipc::CommandTable& table);

}  // namespace app::commands
