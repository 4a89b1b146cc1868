/*
 * Gives command handlers the running core, the active client or the active account id, with
 * failures already turned into error strings. The functions look up AppState on the call first and
 * go on to running_core where they need the core. A missing state is reported as plain text
 * through fail_text, while a CoreError becomes a JSON error object. The account_data variant keeps
 * the CoreError form instead.
 */
#include "app/commands/core/core_call.hpp"

#include "app/commands/core/account_data_requests.hpp"
#include "app/commands/core/app_state.hpp"
#include "app/commands/core/state_call.hpp"
#include "app/ipc/command_table.hpp"
#include "app/ipc/error_object.hpp"

namespace app::commands {

std::expected<matrix_core::MatrixCore, std::string> core_of(const ipc::Call& call) {
  auto state = call.state<AppState>();
  if (!state) return ipc::fail_text(state.error());
  auto core = (*state)->running_core();
  if (!core) return std::unexpected(ipc::error_object_json(core.error()));
  // Returns a copy of the MatrixCore, so a coroutine can hold it across waits without a pointer
  // into AppState.
  return **core;
}

std::unexpected<std::string> core_failure(const matrix_core::CoreError& error) {
  return std::unexpected(ipc::error_object_json(error));
}

base::Task<std::expected<ActiveCall, std::string>> active_call(const ipc::Call& call) {
  auto core = core_of(call);
  if (!core) co_return std::unexpected(core.error());
  auto take = core->active_client();
  auto active = co_await std::move(take);
  if (!active) co_return core_failure(active.error());
  // The core is moved out only after the wait, because the awaited task was made from it.
  co_return ActiveCall{.core = std::move(*core), .active = std::move(*active)};
}

std::expected<void, std::string> check_app_state(const ipc::Call& call) {
  if (auto state = call.state<AppState>(); !state) return ipc::fail_text(state.error());
  return {};
}

std::expected<std::string, std::string> active_account_id(const ipc::Call& call) {
  auto state = call.state<AppState>();
  if (!state) return ipc::fail_text(state.error());
  auto core = (*state)->running_core();
  if (!core) return std::unexpected(ipc::error_object_json(core.error()));
  auto accounts = (*core)->accounts();
  if (!accounts) return std::unexpected(ipc::error_object_json(accounts.error()));
  for (const auto& account : *accounts) {
    if (account.is_active) return account.id;
  }
  // Having no active account is a success with an empty id, which callers must tell apart from an
  // error.
  return std::string();
}

}  // namespace app::commands

namespace app::commands::account_data {

// Hands out a pointer into AppState rather than a copy, so it must not outlive that state.
CoreResult<const matrix_core::MatrixCore*> core_of(Call& call) {
  auto state = call.state<AppState>();
  if (!state) return std::unexpected(CoreError::other(state.error()));
  return (*state)->running_core();
}

}  // namespace app::commands::account_data
