/*
 * Lists, uploads, discards and cancels recorder sync batches, and clears the network restore flag
 * kept in the Minutes ledger. Apart from cancel, the commands find the minutes folder under the
 * app's data directory and open the ledger there for that call. Pending and discard first resolve
 * the signed-in owner through sync_owner; upload builds its own session context while holding a
 * process-wide lock. Failures go back as MinutesCommandError JSON, and commands with nothing to
 * report answer with the JSON text null.
 */
#include "app/commands/minutes_recorder_sync_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "app/commands/app_state.hpp"
#include "app/commands/minutes_session_commands.hpp"
#include "app/minutes/ledger/archive_files.hpp"
#include "app/minutes/ledger/runtime_ledger.hpp"
#include "app/minutes/recorder_sync/recovery.hpp"
#include "app/minutes/recorder_sync/runner.hpp"
#include "app/minutes/upload/archive_upload.hpp"
#include "app/minutes/upload/recorder_sync_upload.hpp"
#include "base/json/write.hpp"
#include "app/minutes/service/minutes_errors.hpp"
#include "app/settings/settings.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Outcome;
using minutes::MinutesCommandError;

std::expected<std::filesystem::path, MinutesCommandError> minutes_root(shell::App& app) {
  auto location = app.state<settings::SettingsLocation>();
  // An empty data_dir must fail here: joined with "minutes" it would give the relative path
  // "minutes", which resolves against the current working directory.
  if (!location || location->data_dir.empty()) {
    return std::unexpected(MinutesCommandError::from(matrix_core::CoreError::storage(
        "resolve Minutes archive root: the application data folder is unknown")));
  }
  return location->data_dir / "minutes";
}

std::unexpected<std::string> rejected(const MinutesCommandError& error) { return std::unexpected(error.to_json()); }

// The batch and file ids the front end names: 1 to 256 ASCII letters, digits, "-", ":" or "_".
std::optional<MinutesCommandError> check_id(std::string_view id, std::string_view label) {
  // A 256-character id passes and a 257-character one fails. The explicit ranges do not depend on
  // the locale, unlike std::isalnum, and a space, slash or dot is refused.
  const bool valid = !id.empty() && id.size() <= 256 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_';
  });
  if (valid) return std::nullopt;
  return MinutesCommandError::from(matrix_core::CoreError::invalid_argument(fmt::format("invalid Minutes {}", label)));
}

// The signed-in account's session and the minutes folder.
struct SyncOwner {
  std::filesystem::path root;
  // Made by ledger::subject_key from the session's subject, the form in which it is compared with
  // the key stored on a batch.
  std::string subject_key;
  std::string workspace_id;
  std::string workspace_platform;
};

// Works in a fixed order: app state, running core, session, folder. The first step that fails
// supplies the error, so a caller that gets a SyncOwner has a session and a resolved root.
base::Task<std::expected<SyncOwner, MinutesCommandError>> sync_owner(std::shared_ptr<Call> call) {
  auto state = call->state<AppState>();
  if (!state) co_return std::unexpected(MinutesCommandError::make("MINUTES_NATIVE_FAILURE", state.error()));
  auto core = (*state)->running_core();
  if (!core) co_return std::unexpected(MinutesCommandError::from(core.error()));
  auto ensuring = minutes::ensure_minutes_session(minutes_session_context(call->app, **core));
  auto session = co_await std::move(ensuring);
  if (!session) co_return std::unexpected(session.error());
  auto root = minutes_root(call->app);
  if (!root) co_return std::unexpected(root.error());
  co_return SyncOwner{*root, minutes::ledger::subject_key(session->identity.subject), session->identity.workspace_id,
                      session->workspace_platform};
}

// Keeps absent and empty apart: no value gives null, while an empty string gives a quoted empty
// string.
void write_optional(std::string& out, const std::optional<std::string>& value) {
  if (value) {
    base::json::write_string(out, *value);
  } else {
    out += "null";
  }
}

// Writes the array by hand, with the text fields going through write_string so that quotes and
// control characters are escaped. The key names are what the front end reads. No batches gives
// "[]".
std::string pending_json(const std::vector<minutes::recorder_sync::PendingRecorderSyncBatch>& batches) {
  std::string out = "[";
  for (const auto& b : batches) {
    // The opening bracket makes the size 1, so the first batch gets no comma and each later one
    // does.
    if (out.size() > 1) out += ',';
    out += "{\"batchId\":";
    base::json::write_string(out, b.id);
    out += ",\"status\":";
    base::json::write_string(out, b.status);
    out += ",\"deviceId\":";
    base::json::write_string(out, b.device_id);
    out += ",\"deviceSn\":";
    write_optional(out, b.device_sn);
    out += ",\"hotspotSsid\":";
    write_optional(out, b.hotspot_ssid);
    out += fmt::format(",\"networkRestorePending\":{}", b.network_restore_pending);
    out += ",\"errorCode\":";
    write_optional(out, b.error_code);
    out += fmt::format(",\"resumableUploads\":{},\"confirmedFiles\":{},\"failedFiles\":{},\"files\":[",
                       b.resumable_uploads, b.confirmed_files, b.failed_files);
    // The index decides the comma here, since out already holds the batch's own fields and its
    // size says nothing about the file list.
    for (std::size_t i = 0; i < b.files.size(); ++i) {
      const auto& f = b.files[i];
      if (i > 0) out += ',';
      out += "{\"fileId\":";
      base::json::write_string(out, f.id);
      out += ",\"devicePath\":";
      base::json::write_string(out, f.device_path);
      out += ",\"displayName\":";
      base::json::write_string(out, f.display_name);
      out += ",\"status\":";
      base::json::write_string(out, f.status);
      out += fmt::format(",\"durationMs\":{},\"errorCode\":", f.duration_ms);
      write_optional(out, f.error_code);
      out += ",\"meetingId\":";
      write_optional(out, f.meeting_id);
      out += '}';
    }
    out += "]}";
  }
  out += ']';
  return out;
}

base::Task<Outcome> minutes_recorder_sync_pending(std::shared_ptr<Call> call) {
  auto finding = sync_owner(call);
  auto owner = co_await std::move(finding);
  if (!owner) co_return rejected(owner.error());
  auto ledger = minutes::ledger::RuntimeLedger::open(owner->root);
  if (!ledger) co_return rejected(MinutesCommandError::from_ledger("open Minutes ledger", ledger.error()));
  // Account, workspace and platform are all passed along so the listing can be tied to the current
  // owner, with the present time as its reference.
  auto pending = minutes::recorder_sync::list_pending(owner->root, *ledger, owner->subject_key, owner->workspace_id,
                                                      owner->workspace_platform, std::chrono::system_clock::now());
  if (!pending) co_return rejected(MinutesCommandError::from_ledger("scan pending recorder batches", pending.error()));
  co_return pending_json(*pending);
}

base::Task<Outcome> minutes_recorder_sync_discard(std::shared_ptr<Call> call) {
  auto batch_id = call->args.required<std::string>("batchId");
  if (!batch_id) co_return ipc::fail_text(batch_id.error());
  // The id is checked before the session is resolved, so a malformed one costs no session work.
  if (auto bad = check_id(*batch_id, "recorder_sync_batch_id")) co_return rejected(*bad);
  auto finding = sync_owner(call);
  auto owner = co_await std::move(finding);
  if (!owner) co_return rejected(owner.error());
  auto ledger = minutes::ledger::RuntimeLedger::open(owner->root);
  if (!ledger) co_return rejected(MinutesCommandError::from_ledger("open Minutes ledger", ledger.error()));
  auto batch = ledger->recorder_sync_batch(*batch_id);
  if (!batch) co_return rejected(MinutesCommandError::from_ledger("read recorder sync batch", batch.error()));
  // The lookup has two layers: the outer result reports a failed read, handled above, and an empty
  // inner optional means the ledger has no batch with this id.
  if (!*batch) {
    co_return rejected(MinutesCommandError::make("MINUTES_INVALID_ARGUMENT", fmt::format("同步批次 {} 不存在", *batch_id)));
  }
  // All three must match. The same account in another workspace, or the same workspace id on
  // another platform, is refused, so a batch can't be deleted from a session it does not belong
  // to.
  if ((*batch)->subject_key != owner->subject_key || (*batch)->workspace_id != owner->workspace_id ||
      (*batch)->workspace_platform != owner->workspace_platform) {
    co_return rejected(MinutesCommandError::make("NATIVE_SESSION_MISMATCH", "当前账号或空间与同步批次不一致，无法删除"));
  }
  if (auto discarded = minutes::recorder_sync::discard(owner->root, *ledger, **batch); !discarded) {
    co_return rejected(MinutesCommandError::from_ledger("discard recorder sync batch", discarded.error()));
  }
  co_return std::string("null");
}

// Uploads the batch's converted files into one offline draft and follows their analysis for a
// bounded time; one upload at a time.
base::Task<Outcome> minutes_recorder_sync_upload(std::shared_ptr<Call> call) {
  // Taken before anything else, so the batch is read from the ledger only once an earlier upload
  // has released the lock. A call with a bad id therefore waits its turn too. The guard lives in
  // the coroutine frame and releases on every return path.
  auto locking = minutes::upload::minutes_upload_lock().lock();
  base::AsyncMutex::Guard guard = co_await std::move(locking);
  auto batch_id = call->args.required<std::string>("batchId");
  if (!batch_id) co_return ipc::fail_text(batch_id.error());
  if (auto bad = check_id(*batch_id, "recorder_sync_batch_id")) co_return rejected(*bad);
  auto state = call->state<AppState>();
  if (!state) co_return rejected(MinutesCommandError::make("MINUTES_NATIVE_FAILURE", state.error()));
  auto core = (*state)->running_core();
  if (!core) co_return rejected(MinutesCommandError::from(core.error()));
  auto root = minutes_root(call->app);
  if (!root) co_return rejected(root.error());
  auto ledger = minutes::ledger::RuntimeLedger::open(*root);
  if (!ledger) co_return rejected(MinutesCommandError::from_ledger("open Minutes ledger", ledger.error()));
  auto batch = ledger->recorder_sync_batch(*batch_id);
  if (!batch) co_return rejected(MinutesCommandError::from_ledger("read recorder sync batch", batch.error()));
  if (!*batch) {
    co_return rejected(MinutesCommandError::make("MINUTES_INVALID_ARGUMENT", fmt::format("同步批次 {} 不存在", *batch_id)));
  }
  // Combines the current session with this batch. An error ends the command before any file is
  // uploaded.
  auto contexting = minutes::upload::recorder_sync_upload_context(minutes_session_context(call->app, **core), *root, **batch);
  auto context = co_await std::move(contexting);
  if (!context) co_return rejected(context.error());
  minutes::upload::RecorderSyncUploadOptions options;
  // The executor is captured by value, so the sender does not refer to the core local.
  options.send = [executor = (*core)->executor()](base::http::Request request) {
    return minutes::send_on_fresh_client(executor, std::move(request));
  };
  options.clock = &(*core)->clock();
  // A std::mutex can't be copied, so the upload works with this very object. It sits in the
  // coroutine frame, as do the ledger and the batch, and the frame lasts until the upload has been
  // awaited.
  std::mutex ledger_mutex;
  // Holds only the app's address, which stays valid because this coroutine keeps its shared_ptr to
  // the call. The result of emit is dropped, so a progress event that can't be delivered does not
  // stop the upload.
  auto sink = [app = &call->app](const minutes::upload::RecorderSyncUploadProgress& progress) {
    (void)app->emit(minutes::upload::kRecorderSyncUploadProgressEvent,
                    minutes::upload::recorder_sync_upload_progress_json(progress));
  };
  auto uploading = minutes::upload::upload_recorder_sync_batch(
      std::move(*context), minutes::upload::SharedLedger{ledger_mutex, *ledger}, **batch, sink, options);
  auto result = co_await std::move(uploading);
  if (!result) co_return rejected(result.error().to_command_error());
  co_return minutes::upload::recorder_sync_upload_result_json(*result);
}

// Sets a shared flag and answers at once. It does not take the upload lock, so it never waits
// behind a running upload, and its reply does not mean that any work has stopped yet.
base::Task<Outcome> minutes_recorder_sync_cancel(std::shared_ptr<Call>) {
  minutes::recorder_sync::recorder_sync_cancelled = true;
  co_return std::string("null");
}

// Needs neither an argument nor a session: it goes straight to minutes_root, so the flag can be
// cleared while nobody is signed in.
base::Task<Outcome> minutes_recorder_sync_clear_restore_pending(std::shared_ptr<Call> call) {
  auto root = minutes_root(call->app);
  if (!root) co_return rejected(root.error());
  auto ledger = minutes::ledger::RuntimeLedger::open(*root);
  if (!ledger) co_return rejected(MinutesCommandError::from_ledger("open Minutes ledger", ledger.error()));
  if (auto cleared = ledger->clear_recorder_sync_network_restore_pending(); !cleared) {
    co_return std::unexpected(
        MinutesCommandError::from_ledger("clear recorder network restore flag", cleared.error()).to_json());
  }
  co_return std::string("null");
}

}  // namespace

void register_minutes_recorder_sync_commands(ipc::CommandTable& table) {
  table.add_async("minutes_recorder_sync_pending", minutes_recorder_sync_pending);
  table.add_async("minutes_recorder_sync_discard", minutes_recorder_sync_discard);
  table.add_async("minutes_recorder_sync_upload", minutes_recorder_sync_upload);
  table.add_async("minutes_recorder_sync_cancel", minutes_recorder_sync_cancel);
  table.add_async("minutes_recorder_sync_clear_restore_pending", minutes_recorder_sync_clear_restore_pending);
}

}  // namespace app::commands
