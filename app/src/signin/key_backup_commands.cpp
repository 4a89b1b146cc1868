/*
 * Exposes key backup to the page as three commands: read its state, create a backup, and restore
 * one from a recovery key. Each handler first obtains the running core, then awaits one account
 * operation and wraps its result in the contract's reply type. Errors travel as strings in the
 * reply, so the handlers share `failed` and `core_of` to produce them.
 */
#include "app/signin/key_backup_commands.hpp"

#include "app/commands/core/app_state.hpp"
#include "app/ipc/error_object.hpp"
#include "app/signin/key_backup_contract.hpp"
#include "matrix_core/accounts/key_backup.hpp"

namespace app::signin {
namespace {

using ipc::Call;
using ipc::Reply;
namespace accounts = matrix_core::accounts;
namespace contract = key_backup_contract;

// Serialises the core's error as a JSON object inside the string, so its structure survives a
// reply type that carries plain text.
std::unexpected<std::string> failed(const matrix_core::CoreError& error) {
  return std::unexpected(ipc::error_object_json(error));
}

// The running application's core, or the command's failure.
std::expected<matrix_core::MatrixCore, std::string> core_of(Call& call) {
  // Two different failures: missing application state is passed through fail_text, while a core
  // that is not running gives a structured error.
  auto state = call.state<commands::AppState>();
  if (!state) return ipc::fail_text(state.error());
  auto core = (*state)->running_core();
  if (!core) return failed(core.error());
  // Returned by value, so the handler's coroutine frame holds its own MatrixCore object across the
  // await.
  return **core;
}

base::Task<Reply<accounts::KeyBackupState>> matrix_get_key_backup_state(std::shared_ptr<Call> call,
                                                                        ipc::NoArgs) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(std::move(core.error()));
  auto reading = accounts::key_backup_state(*core);
  auto read = co_await std::move(reading);
  if (!read) co_return failed(read.error());
  co_return *read;
}

base::Task<Reply<contract::CreatedKeyBackup>> matrix_create_key_backup(std::shared_ptr<Call> call,
                                                                       ipc::NoArgs) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(std::move(core.error()));
  auto creating = accounts::create_key_backup(*core);
  auto created = co_await std::move(creating);
  if (!created) co_return failed(created.error());
  co_return contract::CreatedKeyBackup{std::move(*created)};
}

base::Task<Reply<contract::RestoredKeyBackup>> matrix_restore_key_backup(
    std::shared_ptr<Call> call, contract::RecoveryKeyRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(std::move(core.error()));
  // The recovery key is moved out of the request, which must not be read for it afterwards.
  auto restoring = accounts::restore_key_backup(*core, std::move(request.recovery_key));
  auto restored = co_await std::move(restoring);
  if (!restored) co_return failed(restored.error());
  // The cast fixes the width of the number to the 64 bits the contract declares.
  co_return contract::RestoredKeyBackup{static_cast<std::uint64_t>(*restored)};
}

}  // namespace

void register_key_backup_commands(ipc::CommandTable& table) {
  // The names come from the contract header, which keeps them in one place.
  table.add(contract::kGetKeyBackupState, matrix_get_key_backup_state);
  table.add(contract::kCreateKeyBackup, matrix_create_key_backup);
  table.add(contract::kRestoreKeyBackup, matrix_restore_key_backup);
}

}  // namespace app::signin
