#pragma once
// What the account commands share: the core handle a command's task works with, and the answer
// of a failed core operation.

#include <expected>
#include <string>

#include "app/commands/app_state.hpp"
#include "app/ipc/command_table.hpp"
#include "app/ipc/error_object.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"

namespace app::commands {

// A copy of the running core (a shared handle), or the call's failure answer.
inline std::expected<matrix_core::MatrixCore, std::string> core_of(const ipc::Call& call) {
  auto state = call.state<AppState>();
  if (!state) return ipc::fail_text(state.error());
  auto core = (*state)->running_core();
  if (!core) return std::unexpected(ipc::error_object_json(core.error()));
  return **core;
}

inline std::unexpected<std::string> core_failure(const matrix_core::CoreError& error) {
  return std::unexpected(ipc::error_object_json(error));
}

// The running core with the signed-in account's client, or the call's failure answer.
struct ActiveCall {
  matrix_core::MatrixCore core;
  matrix_core::ActiveClient active;
};
inline base::Task<std::expected<ActiveCall, std::string>> active_call(const ipc::Call& call) {
  auto core = core_of(call);
  if (!core) co_return std::unexpected(core.error());
  auto take = core->active_client();
  auto active = co_await std::move(take);
  if (!active) co_return core_failure(active.error());
  co_return ActiveCall{.core = std::move(*core), .active = std::move(*active)};
}

}  // namespace app::commands
