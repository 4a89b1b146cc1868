#pragma once
// The IPC handler of the application: a guard that keeps the native sign-in window away from
// every application command, and the dispatcher that hands each call to its command by name.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/api/app.hpp"
#include "shell/api/ipc.hpp"

namespace app {

inline constexpr std::string_view kAuthNativeLoginLabel = "auth-native-login";
inline constexpr std::string_view kAuthWindowRefusal =
    "Authentication windows cannot invoke application commands";

// Refuses every call from the webview labelled exactly "auth-native-login", whatever it shows.
shell::GuardDecision auth_window_guard(const shell::InvokeRequest& request);

// Commands by name. A command answers through the call's responder, now or later.
class CommandDispatcher {
 public:
  using Command = std::function<void(shell::App&, shell::Invoke&&)>;

  // False when the name is taken.
  bool add(std::string name, Command command);
  // Starts the command; false for an unknown name, which the shell then answers with
  // "Command {name} not found".
  bool dispatch(shell::App& app, shell::Invoke&& invoke) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace app
