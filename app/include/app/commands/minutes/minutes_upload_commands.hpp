#pragma once
// The minutes window's uploads: the offline audio upload batch (select files, read, clear, run,
// confirm into meetings, remove, retry and refresh a file) and the archive parts of recordings
// still waiting for the minutes service (the recovery of every meeting and one meeting's pass).
#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_minutes_upload_commands(ipc::CommandTable& table);

}  // namespace app::commands
