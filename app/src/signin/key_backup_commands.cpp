#include "app/signin/key_backup_commands.hpp"

#include "app/commands/app_state.hpp"
#include "app/ipc/error_object.hpp"
#include "base/json/write.hpp"
#include "matrix_core/accounts/key_backup.hpp"

namespace app::signin {
namespace {

using ipc::Call;
using ipc::Outcome;
namespace accounts = matrix_core::accounts;

const char* flag(bool on) { return on ? "true" : "false"; }

// The running application's core, or the command's failure.
std::expected<matrix_core::MatrixCore, std::string> core_of(Call& call) {
  auto state = call.state<commands::AppState>();
  if (!state) return ipc::fail_text(state.error());
  auto core = (*state)->running_core();
  if (!core) return std::unexpected(ipc::error_object_json(core.error()));
  return **core;
}

base::Task<Outcome> matrix_get_key_backup_state(std::shared_ptr<Call> call) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(std::move(core.error()));
  auto reading = accounts::key_backup_state(*core);
  auto read = co_await std::move(reading);
  co_return ipc::core_outcome(read, [](const accounts::KeyBackupState& s) {
    return std::string("{\"hasEncryptedRooms\":") + flag(s.has_encrypted_rooms) +
           ",\"backupEnabled\":" + flag(s.backup_enabled) + ",\"serverBackup\":" +
           flag(s.server_backup) + "}";
  });
}

base::Task<Outcome> matrix_create_key_backup(std::shared_ptr<Call> call) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(std::move(core.error()));
  auto creating = accounts::create_key_backup(*core);
  auto created = co_await std::move(creating);
  co_return ipc::core_outcome(created, [](const std::string& key) {
    std::string out = "{\"recoveryKey\":";
    base::json::write_string(out, key);
    return out + "}";
  });
}

base::Task<Outcome> matrix_restore_key_backup(std::shared_ptr<Call> call) {
  auto key = call->args.required<std::string>("recoveryKey");
  if (!key) co_return ipc::fail_text(key.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(std::move(core.error()));
  auto restoring = accounts::restore_key_backup(*core, std::move(*key));
  auto restored = co_await std::move(restoring);
  co_return ipc::core_outcome(restored, [](std::size_t imported) {
    return "{\"imported\":" + std::to_string(imported) + "}";
  });
}

}  // namespace

void register_key_backup_commands(ipc::CommandTable& table) {
  table.add_async("matrix_get_key_backup_state", matrix_get_key_backup_state);
  table.add_async("matrix_create_key_backup", matrix_create_key_backup);
  table.add_async("matrix_restore_key_backup", matrix_restore_key_backup);
}

}  // namespace app::signin
