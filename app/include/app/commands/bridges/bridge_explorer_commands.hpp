#pragma once
// The bridge explorer's commands that read a workspace's files through its bridge service.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_bridge_explorer_commands(ipc::CommandTable& table);
// Previews and downloads of one file.
void register_bridge_explorer_transfer_commands(ipc::CommandTable& table);
// The local files chosen for upload.
void register_bridge_explorer_local_file_commands(ipc::CommandTable& table);
// Saving a file to disk, uploading a chosen local file, the explorer's settings and the HTML
// preview window.
void register_bridge_explorer_file_commands(ipc::CommandTable& table);
// The isolated HTML preview window of a workspace's HTML files.
void register_bridge_html_preview_commands(ipc::CommandTable& table);
// The account's workspace lists, their categories and a provider's browser origin.
void register_bridge_workspace_list_commands(ipc::CommandTable& table);

}  // namespace app::commands
