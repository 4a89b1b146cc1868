#pragma once
// The unread count outside the window: `update_tray_badge` draws it beside the tray icon with the
// connection state, `update_desktop_unread` shows it on the application's launcher entry.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_badge_commands(ipc::CommandTable& table);

}  // namespace app::commands
