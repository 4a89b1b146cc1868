#pragma once
// screen_capture_ready: a capture overlay's page has loaded. The call that completes the
// session's count shows every overlay together, in label order, and focuses the chosen one.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_screen_capture_commands(ipc::CommandTable& table);

}  // namespace app::commands
