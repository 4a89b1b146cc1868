#pragma once
// The IPC handler of the application: a guard that keeps the native sign-in window away from
// every application command, and the command table that the dispatcher looks calls up in.

#include <functional>
#include <memory>
#include <string_view>

#include "app/ipc/command_table.hpp"
#include "shell/api/ipc.hpp"

namespace app {

inline constexpr std::string_view kAuthNativeLoginLabel = "auth-native-login";
inline constexpr std::string_view kAuthWindowRefusal =
    "Authentication windows cannot invoke application commands";

// Refuses every call from the webview labelled exactly "auth-native-login", whatever it shows.
shell::GuardDecision auth_window_guard(const shell::InvokeRequest& request);

// The table with every command whose body exists, each registered by the module that owns it,
// sealed once built. `extra` (tests) registers further commands before the seal.
std::shared_ptr<ipc::CommandTable> build_command_table(
    const std::function<void(ipc::CommandTable&)>& extra = {});

}  // namespace app
