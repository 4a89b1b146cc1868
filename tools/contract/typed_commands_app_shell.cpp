/*
 * Appends the updater, app log, badge and notification settings commands, taking the updater's
 * contract from outside app/commands.
 */
#include "app/commands/app_shell/app_log_contract.hpp"
#include "app/commands/app_shell/badge_contract.hpp"
#include "app/commands/settings/notification_settings_contract.hpp"
#include "app/updater/updater_contract.hpp"
#include "typed_command_info_of.hpp"

namespace tovra_contract {

void add_app_shell_typed_commands(std::vector<TypedCommandInfo>& out) {
  app::updater::updater_contract::for_each_command(AppendInfo{out, "updater"});
  app::commands::app_log_contract::for_each_command(AppendInfo{out, "app_log"});
  app::commands::badge_contract::for_each_command(AppendInfo{out, "badge"});
  // Passes on commands only; main.cpp walks the same contract's event payloads separately, through
  // for_each_event_payload.
  app::commands::notification_settings_contract::for_each_command(
      AppendInfo{out, "notification_settings"});
}

}  // namespace tovra_contract
