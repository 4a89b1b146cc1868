/*
 * Serves the recorder sync commands that list, discard, download, inspect and cancel, and gives
 * the commands on one stored batch their shared checks and lookups. Listing pending batches,
 * discarding and downloading hold the session's operation lock until they return, while inspecting
 * a pen, cancelling and clearing an owed restore do not take it. Device and ledger work runs on
 * the blocking pool, and what comes back is turned into a reply or a command error. A download and
 * a cancel meet in a process-wide list of tokens, so a cancel reaches a run that is holding the
 * lock.
 */
#include "app/commands/minutes/minutes_recorder_sync_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/commands/core/app_state.hpp"
#include "app/commands/minutes/minutes_command_context.hpp"
#include "app/commands/minutes/minutes_recorder_sync_contract.hpp"
#include "minutes_recorder_sync_batches.hpp"
#include "app/commands/minutes/minutes_session_commands.hpp"
#include "app/events/events.hpp"
#include "minutes/records/minutes_recorder_sync.hpp"
#include "minutes/ledger/archive_files.hpp"
#include "minutes/ledger/runtime_ledger.hpp"
#include "minutes/recorder_sync/codecs.hpp"
#include "minutes/recorder_sync/recovery.hpp"
#include "minutes/recorder_sync/runner.hpp"
#include "minutes/upload/archive_upload.hpp"
#include "minutes/upload/recorder_sync_upload.hpp"
#include "minutes/upload/upload_context.hpp"
#include "base/json/codec.hpp"
#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "minutes/service/minutes_errors.hpp"
#include "app/settings/settings.hpp"

namespace app::commands {
namespace {

using ipc::Call;
namespace sc = minutes_recorder_sync_contract;
using minutes::MinutesCommandError;
using namespace recorder_sync;

}  // namespace

namespace recorder_sync {

// Returns nothing for a usable id, so callers write "if (auto bad = check_id(...))". The ranges
// are spelled out instead of asking the locale, so a byte of a non-ASCII letter fails like "/" or
// "." does: "pen-01:a" passes, "", "a/b" and a text of 257 bytes do not. The label ends up in the
// message, as in "invalid Minutes recorder_sync_batch_id".
std::optional<MinutesCommandError> check_id(std::string_view id, std::string_view label) {
  const bool valid = !id.empty() && id.size() <= 256 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_';
  });
  if (valid) return std::nullopt;
  return MinutesCommandError::from(matrix_core::CoreError::invalid_argument(fmt::format("invalid Minutes {}", label)));
}

// Two failures stay apart for the front end: missing application state becomes
// MINUTES_NATIVE_FAILURE, while a core that is not running keeps the error the core itself
// reports.
std::expected<matrix_core::MatrixCore, MinutesCommandError> running_core(Call& call) {
  auto state = call.state<AppState>();
  if (!state) return std::unexpected(MinutesCommandError::make("MINUTES_NATIVE_FAILURE", state.error()));
  auto core = (*state)->running_core();
  if (!core) return std::unexpected(MinutesCommandError::from(core.error()));
  // The first star opens the expected, the second follows the handle in it; the caller gets a
  // MatrixCore of its own.
  return **core;
}

// Looks the batch up by id alone and does not ask whose it is, so a caller that changes the batch
// has to compare the owner itself, as the discard does. The opened ledger travels with the record,
// which lets the caller go on without opening it again.
std::expected<StoredBatch, MinutesCommandError> stored_batch(const std::filesystem::path& root,
                                                             const std::string& batch_id) {
  auto ledger = minutes::ledger::RuntimeLedger::open(root);
  if (!ledger) return std::unexpected(MinutesCommandError::from_ledger("open Minutes ledger", ledger.error()));
  auto batch = ledger->recorder_sync_batch(batch_id);
  if (!batch) return std::unexpected(MinutesCommandError::from_ledger("read recorder sync batch", batch.error()));
  // The outer result tells a failed read, the inner optional an id without a row. The second is
  // the caller's mistake, hence an invalid argument instead of a ledger error.
  if (!*batch) {
    return std::unexpected(MinutesCommandError::make("MINUTES_INVALID_ARGUMENT", fmt::format("同步批次 {} 不存在", batch_id)));
  }
  return StoredBatch{root, std::move(*ledger), std::move(**batch)};
}

}  // namespace recorder_sync

namespace {

// The signed-in account's session and the minutes folder.
struct SyncOwner {
  std::filesystem::path root;
  std::string subject_key;
  std::string workspace_id;
  std::string workspace_platform;
};

// Resolves in the order the steps depend on each other: the core, the session made from it, then
// the folder. The subject is stored as its ledger key, the same form the download writes into its
// run context, so it can be compared directly with a batch's subject_key.
base::Task<std::expected<SyncOwner, MinutesCommandError>> sync_owner(std::shared_ptr<Call> call) {
  auto core = running_core(*call);
  if (!core) co_return std::unexpected(core.error());
  auto ensuring = minutes::ensure_minutes_session(minutes_session_context(call->app, *core));
  auto session = co_await std::move(ensuring);
  if (!session) co_return std::unexpected(session.error());
  auto root = minutes_directory(call->app);
  if (!root) co_return std::unexpected(root.error());
  co_return SyncOwner{*root, minutes::ledger::subject_key(session->identity.subject), session->identity.workspace_id,
                      session->workspace_platform};
}

}  // namespace

minutes::recorder_sync::SyncResult<RecorderSyncDevices::ConnectedPen> RecorderSyncDevices::bluetooth(
    const std::string& device_id) {
  // Of the pen's status only the serial number, device id and name are carried over; the link is
  // moved, so the returned ConnectedPen owns the connection.
  auto pen = minutes::recorder_sync::connect_bluetooth_pen(device_id);
  if (!pen) return std::unexpected(std::move(pen.error()));
  return ConnectedPen{std::move(pen->link), std::move(pen->status.serial_number), std::move(pen->status.device_id),
                      std::move(pen->status.device_name)};
}

namespace {

// Logs the phase (with the hotspot's SSID when there is one) and tells every window.
void report_recorder_sync_phase(shell::App& app, const minutes::recorder_sync::RecorderSyncPhase& phase) {
  if (phase.hotspot_ssid) {
    base::log::debug("minutes::recorder_sync", "recorder sync phase", {{"phase", phase.phase}, {"ssid", *phase.hotspot_ssid}});
  } else {
    base::log::debug("minutes::recorder_sync", "recorder sync phase", {{"phase", phase.phase}});
  }
  (void)app.emit(events::kMinutesRecorderSyncPhase, phase_json(phase));
}

// The devices a test put in, or the machine's own with the pen's hotspot settings.
std::shared_ptr<RecorderSyncDevices> recorder_sync_devices(shell::App& app) {
  // Devices built here are not put into the application state, so the settings are read again at
  // each call and a changed password or endpoint applies to the next sync. A setting that does not
  // resolve leaves the member at its default.
  if (auto held = app.state<RecorderSyncDevices>()) return held;
  auto devices = std::make_shared<RecorderSyncDevices>();
  if (auto password = settings::resolve_pen_hotspot_password(app)) devices->hotspot_password = std::move(*password);
  if (auto endpoint = settings::resolve_pen_tcp_endpoint(app)) devices->endpoint = std::move(*endpoint);
  return devices;
}

// The front end lists pending batches when it starts. A batch that a crash or a kill cut off is
// marked interrupted, which is only sound when no run is under way: the listing waits for the
// operation lock that a pen download holds for its whole run, so that it never marks the running
// batch interrupted. An owed network restore stays owed until the user clears it.
base::Task<ipc::Reply<std::vector<minutes::recorder_sync::PendingRecorderSyncBatch>>> minutes_recorder_sync_pending(
    std::shared_ptr<Call> call, ipc::NoArgs) {
  // The lock comes before the owner is resolved, and the guard lives in the coroutine's frame, so
  // it stays held across the later waits until the reply is made.
  auto locking = minutes_session_state(call->app).operation_lock().lock();
  base::AsyncMutex::Guard guard = co_await std::move(locking);
  auto finding = sync_owner(call);
  auto owner = co_await std::move(finding);
  if (!owner) co_return rejected(owner.error());
  // The owner is copied into the job, which runs on a pool thread; the ledger is opened there too,
  // keeping file access off the coroutine's executor.
  auto listing = base::blocking([owner = *owner]()
                                    -> std::expected<std::vector<minutes::recorder_sync::PendingRecorderSyncBatch>,
                                                     MinutesCommandError> {
    auto ledger = minutes::ledger::RuntimeLedger::open(owner.root);
    if (!ledger) return std::unexpected(MinutesCommandError::from_ledger("open Minutes ledger", ledger.error()));
    auto pending = minutes::recorder_sync::list_pending(owner.root, *ledger, owner.subject_key, owner.workspace_id,
                                                        owner.workspace_platform, std::chrono::system_clock::now());
    // The listing's error carries the step it failed in, so the message can name that step instead
    // of one fixed text.
    if (!pending) return std::unexpected(MinutesCommandError::from_ledger(pending.error().step, pending.error().error));
    return std::move(*pending);
  });
  auto listed = co_await std::move(listing);
  if (!listed) co_return rejected(listed.error());
  co_return std::move(*listed);
}

// A batch is discarded only while no pen download runs: its run may be writing into the batch's
// staging folder and rows. The discard waits for the operation lock that a run holds throughout.
base::Task<ipc::Reply<void>> minutes_recorder_sync_discard(std::shared_ptr<Call> call, sc::BatchRequest given) {
  // Checked before the lock, so a malformed id is refused at once even while a long download holds
  // it.
  if (auto bad = check_id(given.batch_id, "recorder_sync_batch_id")) co_return rejected(*bad);
  auto locking = minutes_session_state(call->app).operation_lock().lock();
  base::AsyncMutex::Guard guard = co_await std::move(locking);
  auto finding = sync_owner(call);
  auto owner = co_await std::move(finding);
  if (!owner) co_return rejected(owner.error());
  auto discarding = base::blocking([owner = *owner, batch_id = given.batch_id]() -> std::expected<void, MinutesCommandError> {
    auto stored = stored_batch(owner.root, batch_id);
    if (!stored) return std::unexpected(stored.error());
    const auto& batch = stored->batch;
    // The lookup went by id only, so the batch may belong to another account or workspace that
    // used this folder. All three values must match before anything is deleted: the same subject
    // with workspace "a" against a batch of workspace "b" ends in NATIVE_SESSION_MISMATCH.
    if (batch.subject_key != owner.subject_key || batch.workspace_id != owner.workspace_id ||
        batch.workspace_platform != owner.workspace_platform) {
      return std::unexpected(MinutesCommandError::make("NATIVE_SESSION_MISMATCH", "当前账号或空间与同步批次不一致，无法删除"));
    }
    if (auto discarded = minutes::recorder_sync::discard(owner.root, stored->ledger, batch); !discarded) {
      return std::unexpected(MinutesCommandError::from_ledger("discard recorder sync batch", discarded.error()));
    }
    return {};
  });
  if (auto discarded = co_await std::move(discarding); !discarded) co_return rejected(discarded.error());
  co_return ipc::Reply<void>{};
}

// The run the page asks for, as the sync takes it.
minutes::recorder_sync::RecorderSyncRunRequest run_request(sc::RunRequest given) {
  minutes::recorder_sync::RecorderSyncRunRequest request;
  request.device_id = std::move(given.device_id);
  request.device_sn = std::move(given.device_sn);
  request.hotspot_ssid = std::move(given.hotspot_ssid);
  // The files keep the order the page gave them; the request was taken by value, so its strings
  // can be moved out.
  for (auto& f : given.files) request.files.push_back({std::move(f.device_path), f.size_bytes, f.duration_ms});
  return request;
}

// A download's cancel token is made when the command is entered, before it waits for the
// session's lock: a cancel that comes while it waits is not lost. A cancel reaches every download
// entered before it, and none entered after it.
struct CancelTokens {
  // Guards the list below; entering, counting and cancelling each take it.
  std::mutex mutex;
  // Weak, because the download owns its token: when the last copy goes, on success or failure
  // alike, the entry expires without any call to unregister it.
  std::vector<std::weak_ptr<std::atomic<bool>>> live;
};
// One list for the whole process, made on first use; the language makes that first use
// thread-safe.
CancelTokens& cancel_tokens() {
  static CancelTokens tokens;
  return tokens;
}
// Expired entries are swept here, so the list holds no more than the live downloads and those that
// ended since the last entry. The token starts as false and belongs to this one download, so an
// earlier cancel leaves no trace in it.
std::shared_ptr<std::atomic<bool>> enter_cancellable_download() {
  auto token = std::make_shared<std::atomic<bool>>(false);
  CancelTokens& tokens = cancel_tokens();
  std::lock_guard lock(tokens.mutex);
  std::erase_if(tokens.live, [](const auto& t) { return t.expired(); });
  tokens.live.push_back(token);
  return token;
}
// Counts downloads that still wait for the operation lock as well as the one that runs, and skips
// expired entries without removing them.
std::size_t live_downloads() {
  CancelTokens& tokens = cancel_tokens();
  std::lock_guard lock(tokens.mutex);
  return static_cast<std::size_t>(std::ranges::count_if(tokens.live, [](const auto& t) { return !t.expired(); }));
}
// The mutex decides what "before" means: a token pushed ahead of this call is set, one pushed
// after it stays false. No code here sets a token back to false, so repeating a cancel changes
// nothing.
void cancel_entered_downloads() {
  CancelTokens& tokens = cancel_tokens();
  std::lock_guard lock(tokens.mutex);
  for (const auto& weak : tokens.live) {
    if (auto token = weak.lock()) token->store(true);
  }
}

// One sync at a time, under the minutes session's operation lock: the pen and the Wi-Fi link are
// the run's for its whole life, and no batch command or recording start runs meanwhile.
base::Task<ipc::Reply<minutes::recorder_sync::RecorderSyncBatchSnapshot>> minutes_recorder_sync_download(
    std::shared_ptr<Call> call, sc::DownloadRequest given) {
  const std::shared_ptr<std::atomic<bool>> cancelled = enter_cancellable_download();
  auto request = run_request(std::move(given.request));
  auto locking = minutes_session_state(call->app).operation_lock().lock();
  base::AsyncMutex::Guard guard = co_await std::move(locking);
  // These are the steps of sync_owner, taken one by one because the session's backend_url is
  // needed below and SyncOwner does not carry it.
  auto core = running_core(*call);
  if (!core) co_return rejected(core.error());
  auto ensuring = minutes::ensure_minutes_session(minutes_session_context(call->app, *core));
  auto session = co_await std::move(ensuring);
  if (!session) co_return rejected(session.error());
  auto root = minutes_directory(call->app);
  if (!root) co_return rejected(root.error());
  auto devices = recorder_sync_devices(call->app);

  // Keeps two kinds of failure apart: "refused" is a finished command error from the checks ahead
  // of the run, "run" holds a sync error still to be translated. When "refused" is set, "run"
  // holds only an empty placeholder error, so "refused" has to be tested first.
  struct RunOutcome {
    std::expected<minutes::recorder_sync::RecorderSyncBatchSnapshot, minutes::recorder_sync::RecorderSyncError> run;
    std::optional<MinutesCommandError> refused;
  };
  const std::string backend_url = session->backend_url;
  const std::string subject_key = minutes::ledger::subject_key(session->identity.subject);
  const std::string workspace_id = session->identity.workspace_id;
  const std::string platform = session->workspace_platform;
  auto running = base::blocking([devices, root = *root, backend_url, subject_key, workspace_id, platform,
                                 request = std::move(request), app = &call->app, cancelled]() -> RunOutcome {
    using namespace minutes::recorder_sync;
    // Declared ahead of the run context, which keeps only a raw pointer to it; being destroyed
    // last, it outlives the context and the run.
    auto wifi = devices->wifi();
    {
      // Opened in a block of its own, so this ledger object is gone before the run starts.
      auto ledger = minutes::ledger::RuntimeLedger::open(root);
      if (!ledger) return {std::unexpected(RecorderSyncError{}), MinutesCommandError::from_ledger("open Minutes ledger", ledger.error())};
      auto owed = ledger->recorder_sync_batches_with_restore_pending();
      if (!owed) return {std::unexpected(RecorderSyncError{}), MinutesCommandError::from_ledger("read pending recorder restores", owed.error())};
      // One owed restore is enough to refuse, and the message names the first batch only. The way
      // past this is the command that clears the restore flag, after which the same download
      // request gets through.
      if (!owed->empty()) {
        return {std::unexpected(RecorderSyncError{}),
                MinutesCommandError::wifi_restore_failed(fmt::format(
                    "previous recorder sync {} still needs its Wi-Fi network restored", owed->front().id))};
      }
    }
    // Without a way to connect, the failure is reported as a sync error in "run", so it is
    // translated by the same mapping as a pen that fails to connect during the run.
    if (!devices->connect_pen) {
      return {std::unexpected(sync_error(RecorderSyncErrorCode::RecorderNotConnected, "recording pen did not connect")), std::nullopt};
    }
    RunContext context;
    context.minutes_root = root;
    context.subject_key = subject_key;
    context.workspace_id = workspace_id;
    context.workspace_platform = platform;
    context.wifi = wifi.get();
    context.hotspot_password = devices->hotspot_password;
    context.backend = backend_online_probe(backend_url);
    context.env.endpoint = devices->endpoint;
    // The token may already be true here if the cancel came during the wait for the lock; the run
    // then learns of it the first time it asks.
    context.env.cancelled = [cancelled] { return cancelled->load(); };
    context.env.phase = [app](const RecorderSyncPhase& phase) { report_recorder_sync_phase(*app, phase); };
    context.progress = [app](const FileProgress& progress) {
      (void)app->emit(events::kMinutesRecorderSyncProgress, file_progress_json(progress));
    };
    // Runs after the settings above, so it can replace any of them, but before connect_pen is set:
    // a connect_pen it puts in is overwritten below.
    if (devices->adjust) devices->adjust(context);
    // The run connects the pen itself, once it has told the window so.
    context.connect_pen = [devices, id = request.device_id]() -> SyncResult<ConnectedSyncPen> {
      auto pen = devices->connect_pen(id);
      if (!pen) return std::unexpected(pen.error());
      return ConnectedSyncPen{std::move(pen->link), std::move(pen->serial_number)};
    };
    return {run(context, request), std::nullopt};
  });
  RunOutcome outcome = co_await std::move(running);
  if (outcome.refused) co_return rejected(*outcome.refused);
  if (!outcome.run) co_return rejected(minutes::upload::to_command_error(outcome.run.error()));
  // The check comes after the run because the batch id is known only then. If it fails, the reply
  // is an error although the download finished, and the batch is not removed here.
  auto binding = base::blocking([root = *root, id = outcome.run->batch_id, backend_url] {
    return minutes::upload::verify_upload_backend(root, "recorder", id, backend_url);
  });
  if (auto bound = co_await std::move(binding); !bound) co_return rejected(bound.error());
  co_return std::move(*outcome.run);
}

// The pen's listing and state, through a connection of its own that is closed on every path.
minutes::recorder_sync::SyncResult<minutes::records::RecorderListedPen> list_pen(
    const std::shared_ptr<RecorderSyncDevices>& devices, const std::string& device_id) {
  namespace runner = minutes::recording_pen::sync::runner;
  // Stays empty when the devices have no connect_pen and is handed to inspect_device like that.
  runner::PenOpener open;
  if (devices->connect_pen) {
    open = [devices](const std::string& id) -> minutes::recorder_sync::SyncResult<runner::InspectedPen> {
      auto pen = devices->connect_pen(id);
      if (!pen) return std::unexpected(pen.error());
      return runner::InspectedPen{std::move(pen->link), std::move(pen->device_id), std::move(pen->name),
                                  std::move(pen->serial_number)};
    };
  }
  // The adjust hook works on a whole run context, so a throwaway one is made just to read its env
  // back; whatever else the hook sets is dropped, as a listing has no run.
  minutes::recorder_sync::TransferEnv env;
  if (devices->adjust) {
    minutes::recorder_sync::RunContext context;
    devices->adjust(context);
    env = context.env;
  }
  auto inspected = runner::inspect_device(device_id, open, env);
  if (!inspected) return std::unexpected(inspected.error());
  // Only the raw state 0 is called idle; any other value, such as 1, is answered as "unknown".
  const auto raw = inspected->recording_state.raw;
  minutes::records::RecorderListedPen answer{std::move(inspected->device_id), std::move(inspected->name),
                                             std::move(inspected->serial_number), raw == 0 ? "idle" : "unknown", {},
                                             std::move(inspected->listing.ignored_lines)};
  // The last two values say "not imported, no date"; the list command fills them in from the
  // ledger.
  for (const auto& f : inspected->listing.files) {
    answer.files.push_back({f.device_path, f.name, f.size_bytes, f.duration_ms, false, std::nullopt});
  }
  return answer;
}

// What is on a pen, and which of its files were imported before (same path and size): the pen is
// asked first, then the archive root is resolved and the runtime ledger read.
base::Task<ipc::Reply<minutes::records::RecorderListedPen>> minutes_recorder_sync_list(std::shared_ptr<Call> call,
                                                                                      sc::DeviceRequest given) {
  // Asks for neither the operation lock nor a session: a valid device id, the pen and the minutes
  // folder are all the listing uses.
  if (auto bad = check_id(given.device_id, "recording_pen_device_id")) co_return rejected(*bad);
  auto devices = recorder_sync_devices(call->app);
  auto inspecting = base::blocking([devices, id = given.device_id] { return list_pen(devices, id); });
  auto inspected = co_await std::move(inspecting);
  if (!inspected) co_return rejected(minutes::upload::to_command_error(inspected.error()));
  auto root = minutes_directory(call->app);
  if (!root) co_return rejected(root.error());
  // Imports are remembered under the serial number, else the device id; a ledger that cannot be
  // read lists every file as not imported.
  const std::string device_key = inspected->serial_number.value_or(given.device_id);
  auto marking = base::blocking([root = *root, device_key, pen = std::move(*inspected)]() mutable {
    // The key is path and size together, so a file that grew counts as new: "/a" imported at 1000
    // bytes is not marked when the pen now shows it with 1200.
    std::map<std::pair<std::string, std::int64_t>, std::string> imported;
    if (auto ledger = minutes::ledger::RuntimeLedger::open(root)) {
      if (auto rows = ledger->recorder_imported_files(device_key)) {
        // With emplace the first row for a key wins; a later row with the same path and size does
        // not change the date.
        for (const auto& row : *rows) imported.emplace(std::pair{row.device_path, row.size_bytes}, row.last_imported_at);
      }
    }
    for (auto& f : pen.files) {
      const auto found = imported.find({f.path, static_cast<std::int64_t>(f.size_bytes)});
      if (found == imported.end()) continue;
      f.imported = true;
      f.imported_at = found->second;
    }
    return pen;
  });
  co_return co_await std::move(marking);
}

// Must not wait for the operation lock: a download holds it until it ends, so the cancel would
// arrive too late. It sets the shared flag and every live token, then replies without waiting for
// the run to stop.
base::Task<ipc::Reply<void>> minutes_recorder_sync_cancel(std::shared_ptr<Call>, ipc::NoArgs) {
  minutes::recorder_sync::recorder_sync_cancelled = true;
  cancel_entered_downloads();
  co_return ipc::Reply<void>{};
}

// Only clears the ledger's flag and touches no network; it names no batch and needs no signed-in
// session.
base::Task<ipc::Reply<void>> minutes_recorder_sync_clear_restore_pending(std::shared_ptr<Call> call, ipc::NoArgs) {
  auto root = minutes_directory(call->app);
  if (!root) co_return rejected(root.error());
  auto clearing = base::blocking([root = *root]() -> std::expected<void, MinutesCommandError> {
    auto ledger = minutes::ledger::RuntimeLedger::open(root);
    if (!ledger) return std::unexpected(MinutesCommandError::from_ledger("open Minutes ledger", ledger.error()));
    if (auto cleared = ledger->clear_recorder_sync_network_restore_pending(); !cleared) {
      return std::unexpected(MinutesCommandError::from_ledger("clear recorder network restore flag", cleared.error()));
    }
    return {};
  });
  if (auto cleared = co_await std::move(clearing); !cleared) co_return rejected(cleared.error());
  co_return ipc::Reply<void>{};
}

}  // namespace

std::size_t recorder_sync_downloads_entered() { return live_downloads(); }

void register_minutes_recorder_sync_commands(ipc::CommandTable& table) {
  table.add(sc::kPending, minutes_recorder_sync_pending);
  table.add(sc::kDiscard, minutes_recorder_sync_discard);
  table.add(sc::kDownload, minutes_recorder_sync_download);
  register_batch_commands(table);
  table.add(sc::kList, minutes_recorder_sync_list);
  table.add(sc::kCancel, minutes_recorder_sync_cancel);
  table.add(sc::kClearRestorePending, minutes_recorder_sync_clear_restore_pending);
}

}  // namespace app::commands
