#include "app/commands/minutes_recorder_sync_commands.hpp"

#include <fmt/format.h>

#include "app/minutes/ledger/runtime_ledger.hpp"
#include "app/minutes/recorder_sync/runner.hpp"
#include "app/minutes/service/minutes_errors.hpp"
#include "app/settings/settings.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Outcome;
using minutes::MinutesCommandError;

std::expected<std::filesystem::path, MinutesCommandError> minutes_root(shell::App& app) {
  auto location = app.state<settings::SettingsLocation>();
  if (!location || location->data_dir.empty()) {
    return std::unexpected(MinutesCommandError::from(matrix_core::CoreError::storage(
        "resolve Minutes archive root: the application data folder is unknown")));
  }
  return location->data_dir / "minutes";
}

base::Task<Outcome> minutes_recorder_sync_cancel(std::shared_ptr<Call>) {
  minutes::recorder_sync::recorder_sync_cancelled = true;
  co_return std::string("null");
}

base::Task<Outcome> minutes_recorder_sync_clear_restore_pending(std::shared_ptr<Call> call) {
  auto root = minutes_root(call->app);
  if (!root) co_return std::unexpected(root.error().to_json());
  auto ledger = minutes::ledger::RuntimeLedger::open(*root);
  if (!ledger) co_return std::unexpected(MinutesCommandError::from_ledger("open Minutes ledger", ledger.error()).to_json());
  if (auto cleared = ledger->clear_recorder_sync_network_restore_pending(); !cleared) {
    co_return std::unexpected(
        MinutesCommandError::from_ledger("clear recorder network restore flag", cleared.error()).to_json());
  }
  co_return std::string("null");
}

}  // namespace

void register_minutes_recorder_sync_commands(ipc::CommandTable& table) {
  table.add_async("minutes_recorder_sync_cancel", minutes_recorder_sync_cancel);
  table.add_async("minutes_recorder_sync_clear_restore_pending", minutes_recorder_sync_clear_restore_pending);
}

}  // namespace app::commands
