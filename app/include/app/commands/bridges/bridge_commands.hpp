#pragma once
// Withdrawing workspace work the front end no longer wants: an explorer upload in flight, local
// file selections not yet uploaded, a hosted workspace creation still waiting on its request.
// Synchronous; each holds one registry lock for a moment and never waits for the withdrawn work,
// whose own call reports how it ended.

#include "app/ipc/command_table.hpp"

namespace app::commands {

// bridge_explorer_cancel_upload, bridge_explorer_release_local_files,
// hosted_workspace_create_cancel.
void register_bridge_cancel_commands(ipc::CommandTable& table);

}  // namespace app::commands
