#pragma once
// What the recorder sync commands share between their sources: the minutes folder, the ids the
// front end names, the running core, the batches stored in the runtime ledger, and the commands
// on one stored batch (upload, confirmation, file removal) registered from their own source.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/ipc/command_table.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "minutes/ledger/runtime_ledger.hpp"
#include "app/commands/minutes/minutes_command_context.hpp"
#include "minutes/service/minutes_errors.hpp"
#include "shell/api/app.hpp"

namespace app::commands::recorder_sync {

// The batch and file ids the front end names: 1 to 256 ASCII letters, digits, "-", ":" or "_".
std::optional<minutes::MinutesCommandError> check_id(std::string_view id, std::string_view label);

// The running core of the signed-in account.
std::expected<matrix_core::MatrixCore, minutes::MinutesCommandError> running_core(ipc::Call& call);

// A batch the front end names, read from the runtime ledger of the minutes folder.
struct StoredBatch {
  std::filesystem::path root;
  minutes::ledger::RuntimeLedger ledger;
  minutes::ledger::RecorderSyncBatchRecord batch;
};

std::expected<StoredBatch, minutes::MinutesCommandError> stored_batch(const std::filesystem::path& root,
                                                                      const std::string& batch_id);

// minutes_recorder_sync_upload, minutes_recorder_sync_confirm, minutes_recorder_sync_remove_file.
void register_batch_commands(ipc::CommandTable& table);

}  // namespace app::commands::recorder_sync
