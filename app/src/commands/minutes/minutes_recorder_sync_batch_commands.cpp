// The recorder sync commands on one stored batch: uploading its converted files, confirming the
// analysed batch into meetings, and removing one of its files.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/commands/core/app_state.hpp"
#include "app/commands/minutes/minutes_recorder_sync_contract.hpp"
#include "app/commands/minutes/minutes_session_commands.hpp"
#include "app/events/events.hpp"
#include "base/runtime/blocking.hpp"
#include "minutes/records/minutes_recorder_sync.hpp"
#include "minutes/upload/recorder_sync_upload.hpp"
#include "minutes/upload/upload_context.hpp"
#include "minutes_recorder_sync_batches.hpp"
#include "app/commands/minutes/minutes_command_context.hpp"

namespace app::commands::recorder_sync {
namespace {

using ipc::Call;
namespace sc = minutes_recorder_sync_contract;
using minutes::MinutesCommandError;

minutes::upload::RecorderSyncUploadOptions service_options(const matrix_core::MatrixCore& core) {
  minutes::upload::RecorderSyncUploadOptions options;
  options.send = [executor = core.executor()](base::http::Request request) {
    return minutes::send_on_fresh_client(executor, std::move(request));
  };
  options.clock = &core.clock();
  return options;
}

// A command on one stored batch, under the minutes session's operation lock (one upload,
// confirmation, removal, pen download, recording start or offline audio selection at a time; a
// running offline audio or archive upload does not hold it back): `batchId` (and `fileId` where
// the command names a file) read and checked, and the batch read from the runtime ledger; the
// running core is found only when the command goes on to the service.
struct BatchCommand {
  bool names_file = false;
};

struct BatchCall {
  std::shared_ptr<Call> call;
  std::optional<std::string> file_id;
  std::optional<matrix_core::MatrixCore> core;
  StoredBatch stored;
  std::mutex ledger_mutex;

  minutes::upload::SharedLedger ledger() { return {ledger_mutex, stored.ledger}; }
};

// What the batch's service requests need: the upload context of the signed-in account's session
// (refused unless the batch is the account's) and the way to send.
struct BatchService {
  minutes::upload::RecorderSyncUploadContext context;
  minutes::upload::RecorderSyncUploadOptions options;
};

base::Task<std::expected<BatchService, MinutesCommandError>> batch_service(BatchCall& batch) {
  if (!batch.core) {
    auto core = running_core(*batch.call);
    if (!core) co_return std::unexpected(core.error());
    batch.core = std::move(*core);
  }
  auto contexting = minutes::upload::recorder_sync_upload_context(
      minutes_session_context(batch.call->app, *batch.core), batch.stored.root, batch.stored.batch);
  auto context = co_await std::move(contexting);
  if (!context) co_return std::unexpected(context.error());
  co_return BatchService{std::move(*context), service_options(*batch.core)};
}

template <class T>
using BatchBody = base::Task<ipc::Reply<T>> (*)(BatchCall&);

template <class T>
base::Task<ipc::Reply<T>> batch_command(std::shared_ptr<Call> call, BatchCommand kind, std::string batch_id,
                                        std::optional<std::string> file_id, BatchBody<T> body) {
  auto locking = minutes_session_state(call->app).operation_lock().lock();
  base::AsyncMutex::Guard guard = co_await std::move(locking);
  if (auto bad = check_id(batch_id, "recorder_sync_batch_id")) co_return rejected(*bad);
  if (kind.names_file && file_id) {
    if (auto bad = check_id(*file_id, "recorder_sync_file_id")) co_return rejected(*bad);
  }
  auto root = minutes_directory(call->app);
  if (!root) co_return rejected(root.error());
  auto reading = base::blocking([root = *root, id = batch_id] { return stored_batch(root, id); });
  auto stored = co_await std::move(reading);
  if (!stored) co_return rejected(stored.error());
  BatchCall batch{std::move(call), std::move(file_id), std::nullopt, std::move(*stored), {}};
  auto running = body(batch);
  co_return co_await std::move(running);
}

// Tells every window how far a file's upload has come.
void emit_recorder_sync_upload_progress(shell::App& app, const minutes::upload::RecorderSyncUploadProgress& progress) {
  (void)app.emit(minutes::upload::kRecorderSyncUploadProgressEvent,
                 minutes::upload::recorder_sync_upload_progress_json(progress));
}

// Uploads the batch's converted files into one offline draft and follows their analysis for a
// bounded time.
base::Task<ipc::Reply<minutes::upload::RecorderSyncUploadResult>> upload_batch(BatchCall& batch) {
  auto connecting = batch_service(batch);
  auto service = co_await std::move(connecting);
  if (!service) co_return rejected(service.error());
  auto sink = [app = &batch.call->app](const minutes::upload::RecorderSyncUploadProgress& progress) {
    emit_recorder_sync_upload_progress(*app, progress);
  };
  auto uploading = minutes::recording_pen::sync::native_upload::upload_batch(std::move(service->context), batch.ledger(),
                                                               batch.stored.batch, sink, service->options);
  auto result = co_await std::move(uploading);
  if (!result) co_return rejected(minutes::upload::to_command_error(result.error()));
  co_return std::move(*result);
}

base::Task<ipc::Reply<minutes::upload::RecorderSyncUploadResult>> minutes_recorder_sync_upload(
    std::shared_ptr<Call> call, sc::BatchRequest given) {
  return batch_command(std::move(call), {}, std::move(given.batch_id), std::nullopt, upload_batch);
}

// Confirms an analysed batch into one meeting per file.
base::Task<ipc::Reply<minutes::upload::RecorderSyncConfirmResult>> confirm_batch(BatchCall& batch) {
  if (batch.stored.batch.network_restore_pending) {
    co_return rejected(MinutesCommandError::make("WIFI_RESTORE_FAILED", "原 Wi-Fi 尚未恢复，暂不能上传录音"));
  }
  auto connecting = batch_service(batch);
  auto service = co_await std::move(connecting);
  if (!service) co_return rejected(service.error());
  auto confirming = minutes::upload::confirm_recorder_sync_batch(std::move(service->context), batch.stored.root,
                                                                 batch.ledger(), batch.stored.batch, service->options);
  auto result = co_await std::move(confirming);
  if (!result) co_return rejected(minutes::upload::to_command_error(result.error()));
  co_return std::move(*result);
}

base::Task<ipc::Reply<minutes::upload::RecorderSyncConfirmResult>> minutes_recorder_sync_confirm(
    std::shared_ptr<Call> call, sc::BatchRequest given) {
  return batch_command(std::move(call), {}, std::move(given.batch_id), std::nullopt, confirm_batch);
}

base::Task<ipc::Reply<minutes::records::RecorderRemovedFile>> remove_batch_file(BatchCall& batch) {
  const std::string& file_id = *batch.file_id;
  auto reading = base::blocking([&] {
    std::lock_guard lock(batch.ledger_mutex);
    return batch.stored.ledger.recorder_sync_file(file_id);
  });
  auto file = co_await std::move(reading);
  if (!file) co_return rejected(MinutesCommandError::from_ledger("read recorder sync file", file.error()));
  std::optional<minutes::upload::RecorderSyncUploadContext> context;
  minutes::upload::RecorderSyncUploadOptions options;
  if (*file && (*file)->draft_file_id) {
    // Only a file on the service's draft needs the session.
    auto connecting = batch_service(batch);
    auto service = co_await std::move(connecting);
    if (!service) co_return rejected(service.error());
    context = std::move(service->context);
    options = std::move(service->options);
  }
  auto removing = minutes::upload::remove_recorder_sync_file(std::move(context), batch.stored.root, batch.ledger(),
                                                             batch.stored.batch, file_id, options);
  auto cancelled = co_await std::move(removing);
  if (!cancelled) co_return rejected(minutes::upload::to_command_error(cancelled.error()));
  co_return minutes::records::RecorderRemovedFile{batch.stored.batch.id, file_id, *cancelled};
}

base::Task<ipc::Reply<minutes::records::RecorderRemovedFile>> minutes_recorder_sync_remove_file(
    std::shared_ptr<Call> call, sc::BatchFileRequest given) {
  return batch_command(std::move(call), {.names_file = true}, std::move(given.batch_id),
                       std::optional(std::move(given.file_id)), remove_batch_file);
}

}  // namespace

void register_batch_commands(ipc::CommandTable& table) {
  table.add(sc::kUpload, minutes_recorder_sync_upload);
  table.add(sc::kConfirm, minutes_recorder_sync_confirm);
  table.add(sc::kRemoveFile, minutes_recorder_sync_remove_file);
}

}  // namespace app::commands::recorder_sync
