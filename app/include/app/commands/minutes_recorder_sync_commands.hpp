#pragma once
// The recorder sync commands that need neither the pen nor a minutes session: cancelling a
// running sync (the flag its steps read) and forgetting the Wi-Fi restores earlier batches owe.
#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_minutes_recorder_sync_commands(ipc::CommandTable& table);

}  // namespace app::commands
