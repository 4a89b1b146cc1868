/*
 * Answers the account list command and the commands that read and change automatic acceptance of
 * contact invitations, all from the running core. The two reads finish synchronously, while the
 * change is a coroutine that hands its write to base::blocking. Failures to find the state or the
 * core are returned before any core method is called.
 */
#include "app/commands/account_commands.hpp"

#include "app/commands/app_state.hpp"
#include "app/ipc/error_object.hpp"
#include "app/ipc_codecs/account_results.hpp"
#include "base/runtime/blocking.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Outcome;

Outcome matrix_list_accounts(Call& call) {
  auto state = call.state<AppState>();
  if (!state) return ipc::fail_text(state.error());
  auto core = (*state)->running_core();
  if (!core) return std::unexpected(ipc::error_object_json(core.error()));
  return ipc::core_outcome((*core)->accounts(), [](const auto& accounts) {
    return base::json::to_json(ipc::account_list(accounts));
  });
}

Outcome matrix_get_auto_accept_contact_invites(Call& call) {
  auto state = call.state<AppState>();
  if (!state) return ipc::fail_text(state.error());
  auto core = (*state)->running_core();
  if (!core) return std::unexpected(ipc::error_object_json(core.error()));
  // The flag is written directly as the bare JSON literal, so no codec is needed.
  return ipc::core_outcome((*core)->auto_accept_contact_invites(),
                           [](bool on) { return std::string(on ? "true" : "false"); });
}

base::Task<Outcome> matrix_set_auto_accept_contact_invites(std::shared_ptr<Call> call) {
  // The argument is checked first, so a call without `enabled` reports that even when the core is
  // not running.
  auto enabled = call->args.required<bool>("enabled");
  if (!enabled) co_return ipc::fail_text(enabled.error());
  auto state = call->state<AppState>();
  if (!state) co_return ipc::fail_text(state.error());
  auto core = (*state)->running_core();
  if (!core) co_return std::unexpected(ipc::error_object_json(core.error()));
  // The lambda captures this pointer and the flag by value. The pointer does not own the core,
  // which must stay alive until the awaited write has returned.
  const matrix_core::MatrixCore* matrix = *core;
  bool flag = *enabled;
  // Awaited as a named task (see "Coroutines and GCC 12" in docs/conventions.md).
  auto write =
      base::blocking([matrix, flag] { return matrix->set_auto_accept_contact_invites(flag); });
  auto written = co_await std::move(write);
  co_return ipc::core_outcome(written);
}

}  // namespace

// The registration call must match the handler's form: the reads return an Outcome directly, the
// change returns a task.
void register_account_commands(ipc::CommandTable& table) {
  table.add_sync("matrix_list_accounts", matrix_list_accounts);
  table.add_sync("matrix_get_auto_accept_contact_invites", matrix_get_auto_accept_contact_invites);
  table.add_async("matrix_set_auto_accept_contact_invites", matrix_set_auto_accept_contact_invites);
}

}  // namespace app::commands
