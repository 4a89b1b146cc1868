/*
 * Holds two pieces that stand between a page's invocation and a command: a guard that refuses
 * calls from one window label, and the builder of the command table.
 */
#include "app/entry/ipc.hpp"

#include "app/commands/registry.hpp"
#include "app/signin/key_backup_commands.hpp"
#include "app/signin/login_device_commands.hpp"
#include "app/updater/commands.hpp"
#include "base/json/write.hpp"

namespace app {

shell::GuardDecision auth_window_guard(const shell::InvokeRequest& request) {
  if (request.webview_label != kAuthNativeLoginLabel) return shell::GuardDecision::allow();
  std::string error;
  // The refusal goes out as a JSON string, with its quotes and escapes.
  base::json::write_string(error, kAuthWindowRefusal);
  return shell::GuardDecision::deny(std::move(error));
}

std::shared_ptr<ipc::CommandTable> build_command_table(
    const std::function<void(ipc::CommandTable&)>& extra) {
  auto table = std::make_shared<ipc::CommandTable>();
  commands::register_commands(*table);
  updater::register_update_commands(*table);
  signin::register_login_device_commands(*table);
  signin::register_key_backup_commands(*table);
  // Extra commands go in after the built-in ones and before the table is sealed.
  if (extra) extra(*table);
  table->seal();
  return table;
}

}  // namespace app
