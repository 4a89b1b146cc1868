#include "app/entry/ipc.hpp"

#include "base/json/write.hpp"

namespace app {

shell::GuardDecision auth_window_guard(const shell::InvokeRequest& request) {
  if (request.webview_label != kAuthNativeLoginLabel) return shell::GuardDecision::allow();
  std::string error;
  base::json::write_string(error, kAuthWindowRefusal);
  return shell::GuardDecision::deny(std::move(error));
}

bool CommandDispatcher::add(std::string name, Command command) {
  std::lock_guard lock(mutex_);
  return commands_.try_emplace(std::move(name), std::move(command)).second;
}

bool CommandDispatcher::dispatch(shell::App& app, shell::Invoke&& invoke) const {
  Command command;
  {
    std::lock_guard lock(mutex_);
    auto it = commands_.find(invoke.request.command);
    if (it == commands_.end()) return false;
    command = it->second;
  }
  command(app, std::move(invoke));
  return true;
}

}  // namespace app
