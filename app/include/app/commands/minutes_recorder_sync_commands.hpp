#pragma once
// The recorder sync commands on batches that exist: the signed-in account's unfinished batches
// (interrupted runs marked failed first), discarding one, cancelling a running sync (the flag its
// steps read) and forgetting the Wi-Fi restores earlier batches owe.
#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_minutes_recorder_sync_commands(ipc::CommandTable& table);

}  // namespace app::commands
