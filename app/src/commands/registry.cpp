/*
 * Fills the command table by handing it to one registration function per command group, in a fixed
 * sequence and without checking any result. A group's commands enter the table only through its
 * call here, so a new group needs both its header and its call.
 */
#include "app/commands/registry.hpp"

#include "app/commands/account_commands.hpp"
#include "app/commands/app_log.hpp"
#include "app/commands/auxiliary_windows.hpp"
#include "app/commands/bridge_commands.hpp"
#include "app/commands/profile_commands.hpp"
#include "app/commands/room_state_commands.hpp"
#include "app/commands/saved_phrase_commands.hpp"
#include "app/commands/search_media_commands.hpp"
#include "app/commands/upstream_commands.hpp"
#include "app/commands/upstream_reauth_window.hpp"

namespace app::commands {

void register_commands(ipc::CommandTable& table) {
  register_app_log_commands(table);
  register_auxiliary_window_commands(table);
  register_bridge_cancel_commands(table);
  register_account_commands(table);
  register_search_media_commands(table);
  register_profile_commands(table);
  register_room_state_commands(table);
  register_saved_phrase_commands(table);
  register_upstream_commands(table);
  register_upstream_reauth_window_commands(table);
}

}  // namespace app::commands
