/*
 * Answers three typed commands about the saved accounts and the automatic acceptance of contact
 * invites. Each handler takes the AppState from its call, asks that for the running core and makes
 * one request of the core, stopping at the first step that fails. A missing state is answered as a
 * text failure, while a failure of the core goes out as an error object in JSON. The two reads
 * answer synchronously; the write is a coroutine that hands its work to a blocking helper.
 */
#include "app/commands/account/account_commands.hpp"

#include "app/commands/account/session_contract.hpp"
#include "app/commands/core/app_state.hpp"
#include "app/ipc/error_object.hpp"
#include "app/ipc_codecs/account_results.hpp"
#include "base/runtime/blocking.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using namespace session_contract;
template <class T>
using Reply = ipc::Reply<T>;

Reply<std::vector<ipc::AccountListEntry>> matrix_list_accounts(Call& call, ipc::NoArgs) {
  auto state = call.state<AppState>();
  if (!state) return ipc::fail_text(state.error());
  auto core = (*state)->running_core();
  if (!core) return std::unexpected(ipc::error_object_json(core.error()));
  auto accounts = (*core)->accounts();
  if (!accounts) return std::unexpected(ipc::error_object_json(accounts.error()));
  return ipc::account_list(*accounts);
}

Reply<bool> matrix_get_auto_accept_contact_invites(Call& call, ipc::NoArgs) {
  auto state = call.state<AppState>();
  if (!state) return ipc::fail_text(state.error());
  auto core = (*state)->running_core();
  if (!core) return std::unexpected(ipc::error_object_json(core.error()));
  auto on = (*core)->auto_accept_contact_invites();
  if (!on) return std::unexpected(ipc::error_object_json(on.error()));
  return *on;
}

// The shared call is a parameter of the coroutine, so it stays alive across the suspension.
base::Task<Reply<void>> matrix_set_auto_accept_contact_invites(std::shared_ptr<Call> call,
                                                               EnabledRequest request) {
  auto state = call->state<AppState>();
  if (!state) co_return ipc::fail_text(state.error());
  auto core = (*state)->running_core();
  if (!core) co_return std::unexpected(ipc::error_object_json(core.error()));
  // A plain pointer that owns nothing: the core has to outlive the write. The lambda copies it and
  // the flag, so it refers to nothing in this frame.
  const matrix_core::MatrixCore* matrix = *core;
  bool flag = request.enabled;
  // Awaited as a named task (see "Coroutines and GCC 12" in docs/conventions.md).
  auto write =
      base::blocking([matrix, flag] { return matrix->set_auto_accept_contact_invites(flag); });
  auto written = co_await std::move(write);
  if (!written) co_return std::unexpected(ipc::error_object_json(written.error()));
  co_return Reply<void>();
}

}  // namespace

void register_account_commands(ipc::CommandTable& table) {
  table.add(kListAccounts, matrix_list_accounts);
  table.add(kGetAutoAcceptContactInvites, matrix_get_auto_accept_contact_invites);
  table.add(kSetAutoAcceptContactInvites, matrix_set_auto_accept_contact_invites);
}

}  // namespace app::commands
