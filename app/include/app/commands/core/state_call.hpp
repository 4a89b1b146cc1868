#pragma once
// Checks on the application state for commands that need neither the state's members nor a core
// handle, declared without the state's header (which costs more to compile than most command
// files' own code). Defined in core_call.cpp.

#include <expected>
#include <string>

namespace app::ipc {
struct Call;
}  // namespace app::ipc

namespace app::commands {

// Nothing when the application state is managed; otherwise the call's failure answer.
std::expected<void, std::string> check_app_state(const ipc::Call& call);

// The identifier of the active account (empty when none is active), or the call's failure
// answer when the application runs without a core or its accounts cannot be read.
std::expected<std::string, std::string> active_account_id(const ipc::Call& call);

}  // namespace app::commands
