/*
 * Runs the Minutes recording commands and makes, on first use, the one engine that supplies the
 * coordinator, the realtime controller and the meeting app watcher. Coordinator operations started
 * by a command mostly go through one helper that runs them on the blocking pool and turns
 * exceptions and refusals into command errors. Starting a recording holds the session's operation
 * lock and may leave a heartbeat running behind it; the other controls take no such lock. Where
 * realtime transcription has to follow a change, it is told only after the coordinator has
 * succeeded.
 */
#include "app/commands/minutes/minutes_recording_commands.hpp"

#include "app/commands/minutes/minutes_pen_commands.hpp"
#include "app/commands/minutes/minutes_recording_contract.hpp"

#include <fmt/format.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "app/commands/core/app_state.hpp"
#include "app/commands/minutes/minutes_session_commands.hpp"
#include "app/commands/windows/minutes_window.hpp"
#include "app/events/events.hpp"
#include "minutes/audio/echo_canceller.hpp"
#include "minutes/coordinator/platform_backend.hpp"
#include "minutes/service/audio_download.hpp"
#include "minutes/service/recording_heartbeat.hpp"
#include "app/ipc/error_object.hpp"
#include "minutes/upload/offline_upload_session.hpp"
#include "minutes/upload/upload_context.hpp"
#include "app/settings/settings.hpp"
#include "app/commands/windows/exit_recording.hpp"
#include "base/json/codec.hpp"
#include "base/json/write.hpp"
#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"
#include "base/text/text.hpp"

namespace app::commands {
namespace {

namespace coordinator = minutes::coordinator;
using coordinator::MinutesCoordinator;
using coordinator::MinutesRecordingError;
using coordinator::RecordingResult;
using ipc::Call;
namespace rc = minutes_recording_contract;
using matrix_core::CoreError;
using minutes::MinutesCommandError;
using minutes::realtime::RealtimeAsrController;
using minutes::realtime::TranscriptSource;

// Keeps the coordinator's code unchanged, which later code relies on: the microphone switch looks
// for MINUTES_CAPTURE_FAILED in it.
MinutesCommandError from_recording(const MinutesRecordingError& e) {
  return MinutesCommandError::make(std::string(e.code()), e.text());
}

// The error travels as JSON text, so the front end receives a structured object where a plain
// message would lose the code.
std::unexpected<std::string> rejected(const MinutesCommandError& e) {
  return std::unexpected(e.to_json());
}

// The recording that a quit asks about: the coordinator's, then the realtime transcription.
class CoordinatorExitRecording final : public startup::ExitRecording {
 public:
  CoordinatorExitRecording(shell::App& app, std::shared_ptr<MinutesCoordinator> c)
      : app_(app), c_(std::move(c)) {}
  bool is_active() override { return c_->is_active(); }
  // The coordinator goes first, then the realtime transcription if there is one. The result of the
  // stop is dropped, so a transcription that fails to stop does not hold up the quit.
  void shutdown() override {
    c_->shutdown();
    if (auto realtime = minutes_engine(app_)->made_realtime()) (void)realtime->stop();
  }

 private:
  shell::App& app_;
  std::shared_ptr<MinutesCoordinator> c_;
};

// The coordinator's operation on the blocking pool; a job that failed is "<join text>: <why>".
template <class T>
base::Task<std::expected<T, MinutesCommandError>> on_pool(
    std::shared_ptr<MinutesCoordinator> c, std::string join_text,
    std::function<RecordingResult<T>(MinutesCoordinator&)> op) {
  // Three outcomes are possible afterwards: empty means the job threw, an error inside means the
  // coordinator refused, a value means success. An exception "boom" while stopping reads "join
  // Minutes recording stop: boom".
  std::optional<RecordingResult<T>> result;
  std::string failure;
  try {
    // The job holds its own share of the coordinator, which therefore lives at least as long as
    // the operation on the pool.
    auto job = base::blocking([c, op = std::move(op)] { return op(*c); });
    // Exceptions thrown inside the operation surface at this await, which is why it sits within
    // the try block. Only those derived from std::exception are turned into a command error.
    result.emplace(co_await std::move(job));
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!result) {
    co_return std::unexpected(
        MinutesCommandError::from(CoreError::other(fmt::format("{}: {}", join_text, failure))));
  }
  if (!*result) co_return std::unexpected(from_recording(result->error()));
  co_return std::move(**result);
}

using StatusReply = ipc::Reply<minutes::records::MinutesRecordingStatus>;

// Shared by the controls whose whole work is one coordinator call. All arguments are taken by
// value because the coroutine outlives the handler that returned its task.
base::Task<StatusReply> status_command(std::shared_ptr<Call> call, std::string join_text,
                                       std::function<RecordingResult<minutes::records::MinutesRecordingStatus>(
                                           MinutesCoordinator&)> op) {
  auto running = on_pool<minutes::records::MinutesRecordingStatus>(minutes_coordinator(call->app),
                                                                   std::move(join_text), std::move(op));
  auto status = co_await std::move(running);
  if (!status) co_return rejected(status.error());
  co_return std::move(*status);
}

// A controller request; "realtime ASR state is unavailable" without a controller.
std::expected<bool, std::string> with_realtime(
    shell::App& app, const std::function<std::expected<bool, std::string>(RealtimeAsrController&)>& ask) {
  // The callers test only for an error; an answer of false from the controller counts as success
  // for them.
  auto controller = realtime_controller(app);
  if (!controller) return std::unexpected(std::string("realtime ASR state is unavailable"));
  return ask(*controller);
}

// ---- start ----

std::optional<std::filesystem::path> app_data_dir(shell::App& app) {
  // Empty when no settings location is registered; the start reports that as a storage error
  // instead of falling back to another folder.
  auto location = app.state<settings::SettingsLocation>();
  if (!location) return std::nullopt;
  return location->data_dir;
}

base::Task<ipc::Reply<coordinator::StartRecordingOutcome>> minutes_start_recording(
    std::shared_ptr<Call> call, rc::StartRecordingRequest given) {
  // Only the presence of the state matters here; the session lookup below fetches it again. This
  // failure is sent as plain text, not as a JSON error.
  auto state = call->state<AppState>();
  if (!state) co_return ipc::fail_text(state.error());

  // Two starts, or a start and a command that reads the session's files (picking and reading
  // upload files, the recorder sync's upload and removal, an explicit session creation), never
  // overlap. A running offline upload does not hold a start back.
  auto locking = minutes_session_state(call->app).operation_lock().lock();
  // Held to the end of the start, through the session, the backend check and the coordinator's own
  // start. The heartbeat spawned at the end does not keep it.
  auto guard = co_await std::move(locking);

  if (auto bad = invalid_minutes_identifier(given.meeting_id, "meeting_id")) co_return rejected(*bad);
  if (auto bad = invalid_minutes_identifier(given.stream_id, "stream_id")) co_return rejected(*bad);
  // The ledger keeps the epoch as a signed 64-bit number.
  if (given.session_epoch && *given.session_epoch > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    co_return rejected(MinutesCommandError::from(CoreError::invalid_argument("invalid Minutes session_epoch")));
  }
  // May have to wait for a session to be made; the context returned with it is reused for the
  // heartbeat.
  auto taking = active_minutes_session(call->app);
  auto active = co_await std::move(taking);
  if (!active) co_return rejected(active.error());
  // Both names point into "active", which stays in the coroutine's frame until the start returns.
  const minutes::MinutesSessionContext& sessions = active->context;
  const minutes::MinutesNativeSession* session = &active->session;

  auto data_dir = app_data_dir(call->app);
  if (!data_dir) {
    co_return rejected(MinutesCommandError::from(CoreError::storage(
        "resolve Minutes archive root: the application data folder is not known")));
  }
  // The backend check runs before the coordinator is asked, so a meeting that fails it is refused
  // with nothing recorded. It takes the "minutes" folder, whereas the coordinator's request below
  // gets the data folder above it; the two roots must not be swapped.
  auto binding = base::blocking([root = *data_dir / "minutes", meeting = given.meeting_id,
                                 backend = session->backend_url] {
    return minutes::upload::verify_upload_backend(root, "archive", meeting, backend);
  });
  auto bound = co_await std::move(binding);
  if (!bound) co_return rejected(bound.error());
  auto platform = minutes::minutes_platform(session->identity.workspace_platform);
  if (!platform) co_return rejected(MinutesCommandError::from(platform.error()));

  coordinator::StartRecordingRequest request;
  // The range check above lets this cast keep the value: 9223372036854775807 goes through
  // unchanged, while one more would have become negative and has been refused already. A missing
  // epoch stays missing and does not turn into 0.
  request.session_epoch =
      given.session_epoch ? std::optional<std::int64_t>(static_cast<std::int64_t>(*given.session_epoch)) : std::nullopt;
  request.root = *data_dir;
  request.account_identity = session->identity.subject;
  request.organization_id = session->identity.organization_id;
  request.workspace_id = session->identity.workspace_id;
  request.workspace_platform = *platform;
  request.meeting_id = given.meeting_id;
  request.stream_id = given.stream_id;
  request.client_instance_id = given.client_instance_id;
  request.allow_microphone_only = given.allow_microphone_only;

  // Kept in a variable because the heartbeat's observer needs the same coordinator after the start
  // is done.
  auto coordinator_handle = minutes_coordinator(call->app);
  auto starting = on_pool<coordinator::StartRecordingOutcome>(
      coordinator_handle, "join Minutes recording start",
      [request](MinutesCoordinator& c) { return c.start(request); });
  auto outcome = co_await std::move(starting);
  if (!outcome) co_return rejected(outcome.error());

  // A heartbeat needs a recording that this very call started, plus an instance and an epoch to
  // name the lease. An outcome with "started" false spawns none, so a repeated start does not add
  // a second one.
  if (outcome->started && given.client_instance_id && given.session_epoch) {
    // Without a runtime the recording still counts as started and simply gets no heartbeat.
    if (auto runtime = call->app.state<base::Runtime>()) {
      minutes::RecordingLeaseHeartbeat lease;
      lease.meeting_id = given.meeting_id;
      lease.client_instance_id = *given.client_instance_id;
      lease.session_epoch = *given.session_epoch;
      lease.platform = *platform;
      // The beats belong to this recording: a later one, of this meeting too, has its own lease.
      lease.observe = [c = coordinator_handle, meeting = given.meeting_id,
                       instance = *given.client_instance_id,
                       epoch = static_cast<std::int64_t>(*given.session_epoch)] {
        // Asks by meeting, instance and epoch together. If this lease has epoch 7 and the same
        // meeting is recorded again with epoch 8, the observer still asks about 7 and does not
        // mistake the new recording for its own.
        const coordinator::LeaseRecordingView seen = c->lease_recording(meeting, instance, epoch);
        return minutes::LeaseRecordingState{.held = seen.held, .pcm_active = seen.pcm_active};
      };
      // Detached, so the reply does not wait for it and the heartbeat goes on after the command
      // and its lock are gone.
      base::spawn(*runtime, minutes::run_recording_heartbeat(sessions, std::move(lease))).detach();
    }
  }
  co_return std::move(*outcome);
}

// ---- the recording's controls ----

base::Task<StatusReply> minutes_pause_recording(std::shared_ptr<Call> call, ipc::NoArgs) {
  // Pausing and resuming set a given state instead of toggling it, so a repeated pause asks for
  // the same thing again.
  return status_command(call, "join Minutes recording pause",
                        [](MinutesCoordinator& c) { return c.set_paused(true); });
}
base::Task<StatusReply> minutes_resume_recording(std::shared_ptr<Call> call, ipc::NoArgs) {
  return status_command(call, "join Minutes recording resume",
                        [](MinutesCoordinator& c) { return c.set_paused(false); });
}
// Takes no operation lock, as with the pause, resume and discard commands, so a stop is not kept
// waiting by a command that holds it.
base::Task<StatusReply> minutes_stop_recording(std::shared_ptr<Call> call, ipc::NoArgs) {
  return status_command(call, "join Minutes recording stop",
                        [](MinutesCoordinator& c) { return c.stop(); });
}
base::Task<StatusReply> minutes_discard_recording(std::shared_ptr<Call> call, ipc::NoArgs) {
  return status_command(call, "join Minutes recording discard",
                        [](MinutesCoordinator& c) { return c.discard(); });
}

// Reading the state also carries a microphone route change over to the realtime transcription, so
// the front end's polling is what triggers that recovery.
base::Task<StatusReply> minutes_get_recording_state(std::shared_ptr<Call> call, ipc::NoArgs) {
  auto c = minutes_coordinator(call->app);
  auto reading = on_pool<minutes::records::MinutesRecordingStatus>(
      c, "join Minutes recording status", [](MinutesCoordinator& m) { return m.state(); });
  auto status = co_await std::move(reading);
  if (!status) co_return rejected(status.error());
  // Comes after the status was read, so the status in the reply describes the moment before any
  // recovery is requested. An error here or in the request replaces that status in the reply.
  auto changed = c->take_microphone_route_change();
  if (!changed) co_return rejected(from_recording(changed.error()));
  if (*changed) {
    auto asked = with_realtime(call->app, [](RealtimeAsrController& r) {
      return r.request_recovery(TranscriptSource::Microphone, "microphone_route_changed");
    });
    if (!asked) co_return rejected(MinutesCommandError::make(
        "MINUTES_NATIVE_FAILURE", "request microphone route recovery: " + asked.error()));
  }
  co_return std::move(*status);
}

// Runs on the pool like the controls but answers with a report of its own, so it cannot share the
// status helper.
base::Task<ipc::Reply<minutes::records::AudioProbeReport>> minutes_probe_audio_sources(std::shared_ptr<Call> call,
                                                                                      ipc::NoArgs) {
  auto probing = on_pool<minutes::records::AudioProbeReport>(
      minutes_coordinator(call->app), "join Minutes audio probe",
      [](MinutesCoordinator& c) { return c.probe_audio_sources(); });
  auto report = co_await std::move(probing);
  if (!report) co_return rejected(report.error());
  co_return std::move(*report);
}

// Two parts have to agree: the coordinator that captures and the controller that transcribes. The
// coordinator is changed first, and the controller is not asked if that fails.
base::Task<StatusReply> minutes_set_system_audio_paused(std::shared_ptr<Call> call,
                                                        rc::SystemAudioPausedRequest given) {
  auto running = on_pool<minutes::records::MinutesRecordingStatus>(
      minutes_coordinator(call->app), "join system audio pause",
      [p = given.paused](MinutesCoordinator& c) { return c.set_system_audio_paused(p); });
  auto status = co_await std::move(running);
  if (!status) co_return rejected(status.error());
  // The two sides use opposite senses: paused true becomes enabled false. If this step fails, the
  // reply is an error while the coordinator's change stays in place.
  auto switched = with_realtime(call->app, [enabled = !given.paused](RealtimeAsrController& r) {
    return r.set_system_audio_enabled(enabled);
  });
  if (!switched) co_return rejected(MinutesCommandError::make(
      "MINUTES_NATIVE_FAILURE", "update realtime system audio: " + switched.error()));
  co_return std::move(*status);
}

// Unlike the system audio pause, this changes the coordinator alone; the realtime controller is
// not told.
base::Task<StatusReply> minutes_set_microphone_muted(std::shared_ptr<Call> call, rc::MicrophoneMutedRequest given) {
  return status_command(call, "join microphone mute",
                        [m = given.muted](MinutesCoordinator& c) { return c.set_microphone_muted(m); });
}

base::Task<StatusReply> minutes_set_microphone_device(std::shared_ptr<Call> call,
                                                      rc::MicrophoneDeviceRequest given) {
  // Refused before the coordinator is asked, so a malformed id leaves the current microphone as it
  // is.
  if (auto bad = invalid_minutes_identifier(given.device_id, "microphone_device_id")) co_return rejected(*bad);
  auto switching = on_pool<minutes::records::MinutesRecordingStatus>(
      minutes_coordinator(call->app), "join microphone switch",
      [d = given.device_id](MinutesCoordinator& c) -> RecordingResult<minutes::records::MinutesRecordingStatus> {
        return c.set_microphone_device(d);
      });
  auto status = co_await std::move(switching);
  if (!status) {
    MinutesCommandError e = status.error();
    // A capture failure during a switch gets its own code and is marked retryable, so the front
    // end can tell it from a failed recording. Errors with other codes pass through unchanged.
    if (e.code == "MINUTES_CAPTURE_FAILED") {
      e.code = "MINUTES_MICROPHONE_SWITCH_FAILED";
      e.retryable = true;
    }
    co_return rejected(e);
  }
  // The transcription has to pick up the new device, so a recovery of the microphone source is
  // requested, with a reason that differs from the one for a route change.
  auto asked = with_realtime(call->app, [](RealtimeAsrController& r) {
    return r.request_recovery(TranscriptSource::Microphone, "microphone_device_switch");
  });
  if (!asked) co_return rejected(MinutesCommandError::make(
      "MINUTES_NATIVE_FAILURE", "request realtime microphone recovery: " + asked.error()));
  co_return std::move(*status);
}

// The native list is handed on as it came: the front end reads the devices it knows.
base::Task<ipc::Reply<base::json::Value>> minutes_list_microphone_devices(std::shared_ptr<Call> call,
                                                                          ipc::NoArgs) {
  auto listing = on_pool<std::string>(minutes_coordinator(call->app), "join microphone devices",
                                      [](MinutesCoordinator& c) { return c.list_microphone_devices_json(); });
  auto text = co_await std::move(listing);
  if (!text) co_return rejected(text.error());
  // Only the JSON syntax is checked here; text that does not parse becomes a native failure
  // carrying the parser's message.
  auto devices = base::json::parse(*text);
  if (!devices) {
    co_return rejected(MinutesCommandError::make(
        "MINUTES_NATIVE_FAILURE", fmt::format("parse microphone devices: {}", devices.error().message)));
  }
  co_return std::move(*devices);
}

// ---- the Minutes windows ----

base::Task<ipc::Reply<void>> minutes_detail_event(std::shared_ptr<Call>, rc::DetailEventRequest given) {
  // The event is only logged. A kind outside the three known ones leaves a warning, yet the page
  // still gets a success reply.
  const std::string& kind = given.kind;
  if (kind == "ready" || kind == "openMeeting" || kind == "requestRefresh") {
    base::log::debug(base::log::targets::kApp, "minutes detail event", {{"kind", kind}});
  } else {
    // An unknown kind can be any text, so it is made valid UTF-8 for the log; the known ones are
    // plain ASCII and need no such step.
    base::log::warn(base::log::targets::kApp, "rejected non-whitelisted minutes detail event",
                    {{"kind", base::text::to_valid_utf8(kind)}});
  }
  co_return ipc::Reply<void>{};
}

base::Task<ipc::Reply<void>> minutes_confirm_exit(std::shared_ptr<Call> call, ipc::NoArgs) {
  // Set before the exit is posted, so code that runs during the exit already finds it confirmed.
  if (auto state = call->app.state<AppState>()) state->exit_confirmed->store(true);
  // The exit is posted to the main thread and not called here, so the handler can finish its own
  // reply without waiting for it.
  call->app.main_thread().post([&app = call->app] { app.exit(0); });
  co_return ipc::Reply<void>{};
}

base::Task<ipc::Reply<std::string>> minutes_open_log_directory(std::shared_ptr<Call> call, ipc::NoArgs) {
  auto fail = [](std::string text) { return rejected(MinutesCommandError::make("MINUTES_NATIVE_FAILURE", std::move(text))); };
  // The lookup turns a null from getenv into "not set"; a variable that exists but is empty still
  // counts as a value.
  auto dir = base::log::default_log_dir(call->app.info().identifier, [](const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  });
  if (!dir) co_return fail("resolve log directory: " + dir.error());
  std::error_code ec;
  // A folder that already exists is no error, and the error_code form reports failures without
  // throwing. Creating it first lets the command work before anything was logged.
  std::filesystem::create_directories(*dir, ec);
  if (ec) co_return fail("create log directory: " + ec.message());
  if (auto r = call->app.reveal_in_folder(dir->string()); !r) {
    co_return fail("open log directory: " + r.error().message);
  }
  co_return base::text::to_valid_utf8(dir->string());
}

}  // namespace

// Returns the context together with the session, because callers such as the start need both and
// must not pair a session with a context made at another time.
base::Task<std::expected<ActiveMinutesSession, MinutesCommandError>> active_minutes_session(
    shell::App& app) {
  auto state = app.state<AppState>();
  if (!state) co_return std::unexpected(MinutesCommandError::make("MINUTES_NATIVE_FAILURE", "no application state"));
  auto core = state->running_core();
  if (!core) co_return std::unexpected(MinutesCommandError::from(core.error()));
  // Ensuring the session needs the context, so the pair begins with an empty session. It is filled
  // in below before the pair is returned, and a failure returns the error instead of the
  // half-filled pair.
  ActiveMinutesSession active{minutes_session_context(app, **core), {}};
  auto ensuring = minutes::ensure_minutes_session(active.context);
  auto session = co_await std::move(ensuring);
  if (!session) co_return std::unexpected(std::move(session.error()));
  active.session = std::move(*session);
  co_return active;
}

// Returns nothing when the value is acceptable. The name is only used for the message, as in
// "invalid Minutes meeting_id".
std::optional<MinutesCommandError> invalid_minutes_identifier(std::string_view value,
                                                              std::string_view name) {
  if (minutes::is_minutes_identifier(value)) return std::nullopt;
  return MinutesCommandError::from(CoreError::invalid_argument(fmt::format("invalid Minutes {}", name)));
}

std::shared_ptr<minutes::MinutesEngine> minutes_engine(shell::App& app) {
  // Makes the lookup and the creation one step, so two first callers on different threads cannot
  // build two engines. The mutex is not recursive: nothing that runs while it is held may call
  // minutes_engine again.
  static std::mutex making;
  std::lock_guard lock(making);
  if (auto held = app.state<minutes::MinutesEngine>()) return held;
  minutes::MinutesEngine::Options options;
  options.pen = recording_pen_support();
  // The runtime is looked up when the engine asks, not now, so the engine can be made before a
  // runtime is registered. The lambda keeps a reference to the application, which has to outlive
  // the engine.
  options.executor = [&app]() -> std::optional<asio::any_io_executor> {
    auto runtime = app.state<base::Runtime>();
    if (!runtime) return std::nullopt;
    return runtime->executor();
  };
  // A quit asks about the recording once there is one.
  options.coordinator_made = [&app](const std::shared_ptr<MinutesCoordinator>& made) {
    (void)app.manage<startup::ExitRecording>(std::make_shared<CoordinatorExitRecording>(app, made));
  };
  (void)app.manage(std::make_shared<minutes::MinutesEngine>(std::move(options)));
  // Read back from the application state, so the first caller shares the same held engine that
  // later callers find.
  return app.state<minutes::MinutesEngine>();
}

std::shared_ptr<MinutesCoordinator> minutes_coordinator(shell::App& app) {
  return minutes_engine(app)->coordinator();
}

// The result may be null, which with_realtime turns into its "unavailable" error; other callers
// need the same test.
std::shared_ptr<RealtimeAsrController> realtime_controller(shell::App& app) {
  return minutes_engine(app)->realtime();
}

std::shared_ptr<minutes::app_watcher::MeetingAppWatcher> meeting_app_watcher(shell::App& app) {
  return minutes_engine(app)->meeting_app_watcher();
}

void register_minutes_recording_commands(ipc::CommandTable& table) {
  table.add(rc::kStartRecording, minutes_start_recording);
  table.add(rc::kPauseRecording, minutes_pause_recording);
  table.add(rc::kResumeRecording, minutes_resume_recording);
  table.add(rc::kStopRecording, minutes_stop_recording);
  table.add(rc::kDiscardRecording, minutes_discard_recording);
  table.add(rc::kGetRecordingState, minutes_get_recording_state);
  table.add(rc::kProbeAudioSources, minutes_probe_audio_sources);
  table.add(rc::kSetSystemAudioPaused, minutes_set_system_audio_paused);
  table.add(rc::kSetMicrophoneDevice, minutes_set_microphone_device);
  table.add(rc::kListMicrophoneDevices, minutes_list_microphone_devices);
  table.add(rc::kSetMicrophoneMuted, minutes_set_microphone_muted);
  register_minutes_reminder_commands(table);
  table.add(rc::kDetailEvent, minutes_detail_event);
  table.add(rc::kConfirmExit, minutes_confirm_exit);
  table.add(rc::kOpenLogDirectory, minutes_open_log_directory);
}

}  // namespace app::commands
