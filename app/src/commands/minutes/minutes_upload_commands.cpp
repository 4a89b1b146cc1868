/*
 * Serves the page's commands for batches of offline audio files and for the archives of recorded
 * meetings. A batch command builds a context from the current session and hands it to the upload
 * functions, with the upload lock held; snapshot is the exception and holds the session's
 * operation lock instead, while add_files takes both, the operation lock first. The archive
 * commands pass a context of callbacks, through which an upload run reports its phase and has an
 * interrupted recording rebuilt. File and ledger work started here runs on the blocking pool, and
 * errors return to the page as rejections.
 */
#include "app/commands/minutes/minutes_upload_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/minutes/minutes_session_commands.hpp"
#include "app/commands/minutes/minutes_upload_contract.hpp"
#include "minutes/records/minutes_reports.hpp"
#include "minutes/archive/recording_archive.hpp"
#include "minutes/coordinator/minutes_coordinator.hpp"
#include "minutes/ledger/archive_files.hpp"
#include "minutes/ledger/runtime_ledger.hpp"
#include "minutes/service/meeting_api.hpp"
#include "minutes/upload/archive_upload.hpp"
#include "minutes/upload/offline_draft_actions.hpp"
#include "minutes/upload/offline_upload_run.hpp"
#include "minutes/upload/upload_context.hpp"
#include "base/json/codec.hpp"
#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "shell/api/picked_files.hpp"
#include "app/commands/minutes/minutes_command_context.hpp"

namespace app::commands {
namespace {

using ipc::Call;
namespace uc = minutes_upload_contract;
using minutes::MinutesCommandError;
using minutes::upload::AudioUploadSession;
using minutes::upload::OfflineUploadContext;

constexpr std::string_view kLog = "app::commands::minutes_upload";

using SessionReply = ipc::Reply<AudioUploadSession>;

// Takes the result by rvalue so that the session is moved into the reply, not copied. A failure
// becomes the same kind of rejection that the other commands return.
SessionReply session_reply(minutes::upload::SessionResult<AudioUploadSession>&& result) {
  if (!result) return rejected(result.error());
  return std::move(*result);
}

}  // namespace

// Joins the app's state to the upload functions: the session state is passed directly, the Minutes
// directory as a callback. Callers pass true for `require_write` when the command changes the
// batch, and false when a viewer may use it too.
base::Task<std::expected<OfflineUploadContext, MinutesCommandError>> offline_upload_context(
    shell::App& app, bool require_write) {
  auto command = minutes_command_context(app);
  if (!command) co_return std::unexpected(std::move(command.error()));
  // The inner task is awaited here, not returned, so `command` stays alive in this frame until the
  // context is built. The callback holds `app` by reference, so the app must outlive that wait.
  auto building = minutes::upload::offline_upload_context(
      command->sessions, [&app] { return minutes_directory(app); }, require_write);
  co_return co_await std::move(building);
}

// The result of the emit is dropped on purpose with the void cast: progress is only an event to
// the page, and a failed one is not reported back to the upload run.
void emit_audio_upload_progress(shell::App& app, const minutes::upload::AudioUploadProgress& progress) {
  (void)app.emit(minutes::upload::kAudioUploadProgressEvent, minutes::upload::progress_json(progress));
}

namespace {

// Returns a copy of the session state, which callers keep in a local declared before the lock
// guard, so that it is destroyed after the guard.
minutes::MinutesSessionState session_state(shell::App& app) {
  auto command = minutes_command_context(app);
  // Without a running core the commands fail at their context; the lock is then uncontended.
  return command ? command->sessions.sessions : minutes::MinutesSessionState();
}

// Adds chosen files to the batch, then ties the batch to the backend of the current session. Both
// locks are held to the end, so neither a session operation nor another batch change comes between
// the two steps.
base::Task<SessionReply> add_files(std::shared_ptr<Call> call, uc::AddFilesRequest given) {
  minutes::MinutesSessionState sessions = session_state(call->app);
  // The operation lock comes before the upload lock, the same order as in try_hold_minutes_locks.
  // Code that needs both must keep this order: two tasks taking them in opposite orders could wait
  // for each other for good.
  auto operation = sessions.operation_lock().lock();
  auto operation_guard = co_await std::move(operation);
  auto uploading = minutes::upload::upload_operation_lock().lock();
  auto upload_guard = co_await std::move(uploading);
  // The context is built only once both locks are held, so the owner and backend used below are
  // those in force after the wait, not those from when the page made the call.
  auto building = offline_upload_context(call->app, true);
  auto context = co_await std::move(building);
  if (!context) co_return rejected(context.error());
  // The paths come from the page: only files the user chose in the file dialog are read.
  minutes::upload::UploadPathGrant granted = [picks = call->app.state<shell::PickedFiles>()](std::string_view path) {
    // When the app has no PickedFiles state the grant answers false for any path, so a missing
    // state refuses files and does not let them through.
    return picks && picks->contains(path);
  };
  // The job owns copies of the root, owner, paths and grant, as it runs on another thread; only
  // the result comes back to this coroutine.
  auto adding = base::blocking([root = context->archive_root, owner = context->owner(),
                                paths = std::move(given.paths), granted = std::move(granted)] {
    return minutes::upload::add_files(root, owner, paths, granted);
  });
  auto added = co_await std::move(adding);
  if (!added) co_return rejected(added.error());
  // This has to follow the add, because the batch's `created_at` serves as its task id in the
  // ledger. The pair "offline" and `created_at` is the key under which the backend is looked up,
  // so changing either would lose the tie.
  auto binding = base::blocking([root = context->archive_root, task = added->created_at,
                                 backend = context->session.backend_url] {
    return minutes::upload::verify_upload_backend(root, "offline", task, backend);
  });
  if (auto bound = co_await std::move(binding); !bound) co_return rejected(bound.error());
  co_return std::move(*added);
}

// Reads the saved batch without changing it, hence no write right is asked for. It does not take
// the upload lock, so the page can show the batch while `run` holds that lock. No batch for this
// owner is a successful, empty reply and not an error.
base::Task<ipc::Reply<std::optional<AudioUploadSession>>> snapshot(std::shared_ptr<Call> call, ipc::NoArgs) {
  minutes::MinutesSessionState sessions = session_state(call->app);
  auto operation = sessions.operation_lock().lock();
  auto operation_guard = co_await std::move(operation);
  auto building = offline_upload_context(call->app, false);
  auto context = co_await std::move(building);
  if (!context) co_return rejected(context.error());
  auto loading = base::blocking([root = context->archive_root, owner = context->owner()] {
    return minutes::upload::load_session(root, owner);
  });
  auto loaded = co_await std::move(loading);
  if (!loaded) co_return rejected(loaded.error());
  co_return std::move(*loaded);
}

// Removes the saved batch of the current owner. As it waits for the upload lock and requests no
// cancellation, a clear sent during a run takes effect after that run has let go of the lock.
base::Task<ipc::Reply<void>> clear(std::shared_ptr<Call> call, ipc::NoArgs) {
  auto uploading = minutes::upload::upload_operation_lock().lock();
  auto upload_guard = co_await std::move(uploading);
  auto building = offline_upload_context(call->app, true);
  auto context = co_await std::move(building);
  if (!context) co_return rejected(context.error());
  auto clearing = base::blocking(
      [root = context->archive_root, owner = context->owner()]() -> minutes::upload::SessionResult<void> {
        // The load serves as the ownership check: remove_session_file gets only the root and
        // cannot tell whose batch it deletes. Load and removal share one job under the upload
        // lock, so the batch checked is the batch removed.
        auto loaded = minutes::upload::load_session(root, owner);
        if (!loaded) return std::unexpected(std::move(loaded.error()));
        // A batch of another account or workspace stays.
        if (!*loaded) return {};
        return minutes::upload::remove_session_file(root);
      });
  auto cleared = co_await std::move(clearing);
  if (!cleared) co_return rejected(cleared.error());
  co_return ipc::Reply<void>{};
}

// Uploads the batch and replies with the session as the run left it. The upload lock is held for
// the whole run, so confirm, retry, refresh, clear and add_files wait for it; `remove` cuts the
// wait short by asking the run to cancel.
base::Task<SessionReply> run(std::shared_ptr<Call> call, ipc::NoArgs) {
  auto uploading = minutes::upload::upload_operation_lock().lock();
  auto upload_guard = co_await std::move(uploading);
  auto building = offline_upload_context(call->app, true);
  auto context = co_await std::move(building);
  if (!context) co_return rejected(context.error());
  shell::App& app = call->app;
  // Progress goes out as events while the run is still going; the reply comes only at its end. The
  // sink refers to the app, not to this frame's context.
  auto sink = [&app](const minutes::upload::AudioUploadProgress& progress) {
    emit_audio_upload_progress(app, progress);
  };
  auto running = minutes::upload::run_upload_cancellable(context->archive_root, context->owner(),
                                                         context->client, sink, {});
  auto ran = co_await std::move(running);
  co_return session_reply(std::move(ran));
}

// The confirm, retry and refresh commands: one action on the batch under the upload lock.
template <class Action>
base::Task<SessionReply> under_upload_lock(std::shared_ptr<Call> call, bool require_write, Action action) {
  auto uploading = minutes::upload::upload_operation_lock().lock();
  auto upload_guard = co_await std::move(uploading);
  auto building = offline_upload_context(call->app, require_write);
  auto context = co_await std::move(building);
  if (!context) co_return rejected(context.error());
  // The action receives a reference to the context. It stays valid for the whole of the action's
  // task, because `context` lives in this frame and the task is awaited before the frame ends.
  auto acting = action(*context);
  auto acted = co_await std::move(acting);
  co_return session_reply(std::move(acted));
}

// A plain function that returns the task of under_upload_lock. That works because the helper takes
// the call and the action by value and keeps them in its own frame.
base::Task<SessionReply> confirm(std::shared_ptr<Call> call, ipc::NoArgs) {
  return under_upload_lock(call, true, [](const OfflineUploadContext& c) {
    return minutes::upload::confirm_offline_draft(c.archive_root, c.owner(), c.client);
  });
}

base::Task<SessionReply> refresh(std::shared_ptr<Call> call, ipc::NoArgs) {
  // A viewer may follow the analysis too.
  return under_upload_lock(call, false, [](const OfflineUploadContext& c) {
    return minutes::upload::refresh_offline_draft(c.archive_root, c.owner(), c.client);
  });
}

// The file's id, held to the identifier rule: the refusal when it breaks it.
std::optional<std::unexpected<std::string>> bad_client_file_id(const std::string& id) {
  if (auto bad = minutes::check_identifier(id, "audio_upload_client_file_id")) return rejected(*bad);
  return std::nullopt;
}

base::Task<SessionReply> retry(std::shared_ptr<Call> call, uc::UploadFileRequest given) {
  if (auto bad = bad_client_file_id(given.client_file_id)) co_return *bad;
  // The id is copied into the action, which the helper's frame keeps; the action therefore does
  // not depend on `given` while it waits for the lock.
  auto retrying = under_upload_lock(call, true, [id = given.client_file_id](const OfflineUploadContext& c) {
    return minutes::upload::retry_upload_file(c.archive_root, c.owner(), c.client, id);
  });
  co_return co_await std::move(retrying);
}

// The order is fixed: check the id, request cancellation, remove under the lock, then clear the
// request. With the check first, a malformed id cannot stop a running upload.
base::Task<SessionReply> remove(std::shared_ptr<Call> call, uc::UploadFileRequest given) {
  if (auto bad = bad_client_file_id(given.client_file_id)) co_return *bad;
  // A running upload stops first, so that the removal does not wait for all of it.
  minutes::upload::request_upload_cancellation();
  auto removing = under_upload_lock(call, true, [id = given.client_file_id](const OfflineUploadContext& c) {
    return minutes::upload::remove_upload_file(c.archive_root, c.owner(), c.client, id);
  });
  // The reply is kept in a local so that the leftover cancellation request is cleared whether the
  // removal succeeded or failed. Returning the awaited result directly would skip that step.
  SessionReply out = co_await std::move(removing);
  // The lock is released by now: a request that found no run must not stop the next one.
  minutes::upload::clear_pending_upload_cancellation();
  co_return out;
}

// ---- archives ----

// The recording's archive phase, named as the archive upload names it. Without a coordinator no
// recording ran in this process and there is no status to show it; an unknown name and a
// coordinator that refuses are ignored as well (the phase is only shown).
void set_archive_phase(shell::App& app, std::string_view name, std::optional<std::string> error) {
  using Phase = minutes::records::MinutesArchivePhase;
  // Asks for a coordinator that already exists, so that showing a phase does not create one.
  auto coordinator = minutes_engine(app)->made_coordinator();
  if (!coordinator) return;
  // Searches the codec's table of phase names, so a name is matched exactly as it is written in
  // JSON. The return after the first match also means that `error` is moved from at most once.
  for (const auto& entry : base::json::Codec<Phase>::texts) {
    if (entry.text != name) continue;
    (void)coordinator->set_archive_phase(entry.value, std::move(error));
    return;
  }
}

// Rebuilds a meeting's archive left by an interrupted recording (the app killed mid-recording, a
// stop that did not finish) before its parts are read. The coordinator's own running recording
// of the meeting is refused: it is not interrupted.
std::expected<void, MinutesCommandError> recover_local_archive_if_needed(
    minutes::coordinator::MinutesCoordinator* coordinator, const minutes::MinutesNativeSession& session,
    const std::filesystem::path& data_dir, const std::string& meeting_id) {
  using Phase = minutes::coordinator::MinutesRecordingPhase;
  // Without a coordinator nothing has recorded in this process, so nothing records the meeting.
  if (coordinator) {
    auto state = coordinator->state();
    if (!state) return std::unexpected(MinutesCommandError::make(std::string(state.error().code()), state.error().text()));
    // Only the same meeting in a live phase is refused. With meeting A recording, a recovery of
    // meeting B goes on, and so does one of A once its phase is none of these four. Stopping
    // counts as live because the recorder may still be writing.
    if (state->meeting_id == meeting_id &&
        (state->phase == Phase::Starting || state->phase == Phase::Recording ||
         state->phase == Phase::Paused || state->phase == Phase::Stopping)) {
      return std::unexpected(MinutesCommandError::make(
          "MINUTES_RECORDING_ACTIVE", "stop the active Minutes recording before recovering its archive"));
    }
  }
  auto failed = [](std::string_view text) {
    return std::unexpected(MinutesCommandError::make(
        "MINUTES_NATIVE_FAILURE", fmt::format("recover Minutes recording archive: {}", text)));
  };
  const auto& identity = session.identity;
  // The archive folder is the parent of the recording file's path, which depends on the subject
  // and workspace as well as the meeting. The same meeting id under another account can thus lead
  // to another folder.
  const std::filesystem::path folder =
      minutes::archive::recording_file_path(data_dir, identity.subject, identity.workspace_id, meeting_id)
          .parent_path();
  // A path without a parent would pass an empty folder to the recovery, so it is refused here.
  if (folder.empty()) return failed("Minutes recording path has no parent directory");
  // The ledger is opened only for a manifest that is there and names this session.
  auto recovered = minutes::coordinator::recover_recording_archive_at(
      data_dir / "minutes", folder,
      minutes::coordinator::RecoveryOwner{meeting_id, identity.workspace_id, session.workspace_platform,
                                          identity.organization_id,
                                          minutes::ledger::subject_key(identity.subject)},
      std::chrono::system_clock::now());
  // Success carries no value: the caller learns only that it may go on to read the parts.
  if (!recovered) return failed(recovered.error());
  return {};
}

// The recovery reads and writes whole recordings: on the blocking pool.
base::Task<minutes::upload::SessionResult<void>> recover_on_pool(
    std::shared_ptr<minutes::coordinator::MinutesCoordinator> coordinator,
    minutes::MinutesNativeSession session, std::filesystem::path data_dir, std::string meeting_id) {
  // Captures by value, so the job has its own share of the coordinator and its own session and
  // paths. The recorder cannot be destroyed while the check on its state is running.
  auto job = base::blocking([=] {
    return recover_local_archive_if_needed(coordinator.get(), session, data_dir, meeting_id);
  });
  co_return co_await std::move(job);
}

}  // namespace

// Not a coroutine itself: the coordinator is looked up when this is called, not when the task is
// first awaited. The task then holds that pointer, possibly null, and no longer needs `app`.
base::Task<minutes::upload::SessionResult<void>> recover_meeting_archive(
    shell::App& app, minutes::MinutesNativeSession session, std::filesystem::path data_dir,
    std::string meeting_id) {
  // Looked up, never made: a recovery creates no recorder.
  return recover_on_pool(minutes_engine(app)->made_coordinator(), std::move(session), std::move(data_dir),
                         std::move(meeting_id));
}

namespace {

// Builds the context for one archive run. Its callbacks hold `app` by reference, so the app must
// outlive the run, and the data directory is resolved when the run asks for it.
minutes::upload::ArchiveUploadContext archive_context(shell::App& app,
                                                      const MinutesCommandContext& command) {
  minutes::upload::ArchiveUploadContext context;
  context.sessions = command.sessions;
  context.data_dir = [&app] { return minutes_data_dir(app); };
  context.set_archive_phase = [&app](std::string_view phase, std::optional<std::string> error) {
    set_archive_phase(app, phase, std::move(error));
  };
  // The recorder is looked up when the run gets there: one made meanwhile records too.
  context.recover_local_archive = [&app](minutes::MinutesNativeSession session, std::filesystem::path data_dir,
                                         std::string meeting_id) {
    return recover_meeting_archive(app, std::move(session), std::move(data_dir), std::move(meeting_id));
  };
  return context;
}

// Uploads what earlier runs left in the ledger's outbox, for the signed-in account only. The reply
// holds a result for each meeting that succeeded; it can be shorter than the list of pending
// meetings, and is empty when nothing waits.
base::Task<ipc::Reply<std::vector<minutes::records::ArchiveUploadResult>>> recover_pending_archives(
    std::shared_ptr<Call> call, ipc::NoArgs) {
  auto command = minutes_command_context(call->app);
  if (!command) co_return rejected(command.error());
  auto ensuring = minutes::ensure_minutes_session(command->sessions);
  auto session = co_await std::move(ensuring);
  if (!session) co_return rejected(session.error());
  // The ledger rows carry a key made from the subject, not the subject itself, so the session's
  // subject goes through the same function before the comparison.
  const std::string subject = minutes::ledger::subject_key(session->identity.subject);
  const std::string& workspace = session->identity.workspace_id;
  const std::string& platform = session->workspace_platform;
  auto root = minutes_directory(call->app);
  if (!root) co_return rejected(root.error());
  // The ledger is a local of this job and is closed when the rows have been read, before the first
  // upload starts.
  auto reading = base::blocking([root = *root]() -> std::expected<std::vector<minutes::ledger::PendingPartUpload>, MinutesCommandError> {
    auto ledger = minutes::ledger::RuntimeLedger::open(root);
    if (!ledger) return std::unexpected(MinutesCommandError::from_ledger("open Minutes ledger", ledger.error()));
    auto pending = ledger->pending_uploads();
    if (!pending) return std::unexpected(MinutesCommandError::from_ledger("read Minutes upload outbox", pending.error()));
    return std::move(*pending);
  });
  auto pending = co_await std::move(reading);
  if (!pending) co_return rejected(pending.error());
  // The outbox has a row for each part, while uploads go by meeting. Rows for meetings B, A and B
  // give the set {A, B}, so each meeting is uploaded once, in order of its id.
  std::set<std::string> meetings;
  for (const auto& row : *pending) {
    // All three must match. A row of the same subject and workspace on another platform is left in
    // the outbox, since this session is not the one it belongs to.
    if (row.subject_key == subject && row.workspace_id == workspace &&
        row.workspace_platform == platform) {
      meetings.insert(row.meeting_id);
    }
  }
  std::vector<minutes::records::ArchiveUploadResult> out;
  for (const std::string& meeting : meetings) {
    auto uploading = minutes::upload::upload_pending_archives_for_meeting(
        archive_context(call->app, *command), meeting);
    auto result = co_await std::move(uploading);
    // One meeting's failure is logged and passed over, so it does not keep the later ones from
    // uploading. The command still succeeds, and the log is where the failure shows.
    if (!result) {
      base::log::warn(kLog, "Minutes archive recovery skipped a meeting",
                      {{"meeting_id", meeting},
                       {"code", result.error().code},
                       {"retryable", result.error().retryable}});
      continue;
    }
    out.push_back(std::move(*result));
  }
  co_return out;
}

base::Task<ipc::Reply<minutes::records::ArchiveUploadResult>> upload_pending_archives(
    std::shared_ptr<Call> call, uc::MeetingArchivesRequest given) {
  // The id is checked before the phase is set, so a refused request leaves the phase on display as
  // it was.
  if (auto bad = minutes::check_identifier(given.meeting_id, "meeting_id")) co_return rejected(*bad);
  set_archive_phase(call->app, "uploading", std::nullopt);
  auto command = minutes_command_context(call->app);
  if (!command) co_return rejected(command.error());
  auto uploading = minutes::upload::upload_pending_archives_for_meeting(
      archive_context(call->app, *command), given.meeting_id);
  auto result = co_await std::move(uploading);
  // Unlike recover_pending_archives, which skips a failed meeting, this command concerns a single
  // one and hands its error to the page.
  if (!result) co_return rejected(result.error());
  co_return std::move(*result);
}

}  // namespace

// Ties each command constant of the contract to its handler. The table takes the request type from
// the handler's second parameter, so that parameter and the contract must change together.
void register_minutes_upload_commands(ipc::CommandTable& table) {
  table.add(uc::kAddFiles, add_files);
  table.add(uc::kSnapshot, snapshot);
  table.add(uc::kClear, clear);
  table.add(uc::kRun, run);
  table.add(uc::kConfirm, confirm);
  table.add(uc::kRemove, remove);
  table.add(uc::kRetry, retry);
  table.add(uc::kRefresh, refresh);
  table.add(uc::kRecoverPendingArchives, recover_pending_archives);
  table.add(uc::kUploadPendingArchives, upload_pending_archives);
}

}  // namespace app::commands

// These definitions generate the JSON record code for the request types in this source file. They
// stand outside app::commands because an explicit instantiation must be in a namespace that
// encloses its template, and each may be defined only once in the program.
template struct base::json::Record<app::commands::minutes_upload_contract::AddFilesRequest>;
template struct base::json::Record<app::commands::minutes_upload_contract::UploadFileRequest>;
template struct base::json::Record<app::commands::minutes_upload_contract::MeetingArchivesRequest>;
