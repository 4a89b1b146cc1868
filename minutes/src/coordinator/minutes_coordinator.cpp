/*
 * Runs one recording at a time and keeps its status: it starts a capture into the meeting's
 * folder, pauses it, switches its sources, and stops and commits or discards it. Recording
 * operations pass through Inner::locked, one after another under a single mutex, and are refused
 * once an exception has escaped one of them. `active` is filled as the last step of a start and
 * emptied as the first step of a stop or discard. A recording pen connected beforehand waits in
 * `connected_pen` for the next start; one connected during a recording is attached at once. Some
 * failures come back as an error, others as a normal result whose status says Failed.
 */
#include "minutes/coordinator/minutes_coordinator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "minutes/archive/recording_archive.hpp"
#include "minutes/diagnostic/audio_diagnostic_log.hpp"
#include "minutes/ledger/archive_files.hpp"
#include "minutes/ledger/runtime_ledger.hpp"
#include "base/json/codec.hpp"
#include "base/json/write.hpp"
#include "base/log/log.hpp"

namespace minutes::coordinator {
namespace fs = std::filesystem;

std::string_view phase_display(MinutesRecordingPhase phase) {
  switch (phase) {
    case MinutesRecordingPhase::Idle: return "Idle";
    case MinutesRecordingPhase::Starting: return "Starting";
    case MinutesRecordingPhase::Recording: return "Recording";
    case MinutesRecordingPhase::Paused: return "Paused";
    case MinutesRecordingPhase::Stopping: return "Stopping";
    case MinutesRecordingPhase::Completed: return "Completed";
    case MinutesRecordingPhase::Failed: return "Failed";
  }
  return "Idle";
}

// `action` is a verb phrase set into the sentence: "pause" in the Idle phase gives "cannot pause a
// Minutes recording in the Idle state".
MinutesRecordingError MinutesRecordingError::invalid_state(std::string_view action,
                                                           MinutesRecordingPhase phase) {
  return {Kind::InvalidState,
          fmt::format("cannot {} a Minutes recording in the {} state", action, phase_display(phase))};
}

// Three kinds have a fixed text and ignore detail_; the other three are described by detail_
// alone.
std::string MinutesRecordingError::text() const {
  switch (kind_) {
    case Kind::NoActiveRecording: return "no active Minutes recording";
    case Kind::RecordingActive: return "another Minutes recording is already active";
    case Kind::StateUnavailable: return "Minutes recording state is unavailable";
    case Kind::InvalidState:
    case Kind::Capture:
    case Kind::Storage: return detail_;
  }
  return detail_;
}

// StateUnavailable shares its code with the fallback, so only kind or text tells the two apart.
std::string_view MinutesRecordingError::code() const {
  switch (kind_) {
    case Kind::NoActiveRecording: return "MINUTES_NO_ACTIVE_RECORDING";
    case Kind::RecordingActive: return "MINUTES_RECORDING_ACTIVE";
    case Kind::InvalidState: return "MINUTES_INVALID_STATE";
    case Kind::StateUnavailable: return "MINUTES_NATIVE_FAILURE";
    case Kind::Capture: return "MINUTES_CAPTURE_FAILED";
    case Kind::Storage: return "MINUTES_NATIVE_STORAGE";
  }
  return "MINUTES_NATIVE_FAILURE";
}

std::string start_outcome_json(const StartRecordingOutcome& outcome) {
  return base::json::to_json(outcome);
}

std::optional<std::string> capture_failure_message(const minutes::records::PlatformCaptureReport& report) {
  const auto& mic = report.microphone_error;
  const auto& system = report.system_audio_error;
  if (mic && system) {
    return fmt::format("microphone capture failed: {}; system audio capture failed: {}", *mic,
                       *system);
  }
  if (mic) return fmt::format("microphone capture failed: {}", *mic);
  if (system) return fmt::format("system audio capture failed: {}", *system);
  return std::nullopt;
}

namespace {

using Kind = MinutesRecordingError::Kind;

// `carried_seconds` is what earlier sittings of the meeting recorded: the note's time goes on from
// there rather than from the start of this capture.
void apply_report(MinutesRecordingStatus& status, double carried_seconds,
                  const minutes::records::PlatformCaptureReport& report) {
  // Replaces the error and the degradation as well, so a report without failures clears what an
  // earlier one left. The phase, the archive fields and recording_pen_error are not touched and
  // remain the caller's business.
  status.microphone = report.microphone;
  status.system_audio = report.system_audio;
  status.recording_pen = report.recording_pen;
  // With 120 s carried over and 5 s in this capture the status shows 125 s.
  status.elapsed_seconds = carried_seconds + report.elapsed_seconds;
  status.degraded = report.degraded;
  status.degradation_reason = report.degradation_reason;
  status.error = capture_failure_message(report);
}

// Only the phase, the errors and the archive state change; the meeting's ids, start time and last
// source states stay readable in the failed status.
void fail_archive(MinutesRecordingStatus& status, const std::string& text) {
  status.phase = MinutesRecordingPhase::Failed;
  status.error = text;
  status.archive_state = MinutesArchivePhase::AttentionRequired;
  status.archive_error = text;
}

// A pen connected while no recording runs. It owns the link until start() moves it into a capture
// or a disconnect closes it.
struct ConnectedPen {
  minutes::records::RecordingPenState state;
  std::unique_ptr<PenConnection> connection;
};

// Everything a running recording owns. The capture is the last member and so is destroyed first,
// while the archive data and the ledger still exist.
struct ActiveRecording {
  ArchiveRecording archive;
  ledger::RuntimeLedger ledger;
  std::string organization_id;
  std::unique_ptr<RecordingCapture> capture;
};

}  // namespace

// The fields from `mutex` down are guarded by it. The backend, clock and echo canceller are set in
// the constructor and not replaced later, which lets calls such as probe_audio_sources use the
// backend without the lock.
struct MinutesCoordinator::Inner {
  std::shared_ptr<CaptureBackend> backend;
  base::Clock* clock;
  archive::OfflineEchoCanceller echo_canceller;

  std::mutex mutex;
  bool poisoned = false;
  std::optional<ActiveRecording> active;
  bool pen_active = false;
  // The audio earlier sittings of the held recording's meeting left in its part files.
  std::uint64_t carried_bytes = 0;
  double carried_seconds = 0.0;
  MinutesRecordingStatus status;
  std::optional<ConnectedPen> connected_pen;
  // The highest route generation seen so far; state() compares against it so that one change
  // raises the pending flag once.
  std::uint64_t last_microphone_route_generation = 0;
  // True while connect_recording_pen waits for the backend without holding the lock. It keeps out
  // both a start and a second connect in that time.
  bool pen_connect_in_progress = false;
  bool route_change_pending = false;

  // Runs `body` under the lock; an exception escaping it leaves the coordinator unusable.
  template <class T, class F>
  RecordingResult<T> locked(F&& body) {
    // The mutex is not recursive: a body that called another locking method would block for ever.
    // Methods that need several steps, such as lease_recording, take the lock in separate turns.
    std::unique_lock lock(mutex);
    if (poisoned) return std::unexpected(MinutesRecordingError::state_unavailable());
    // Counting exceptions already in flight lets a call made during stack unwinding finish
    // normally without poisoning; only one raised by the body itself lifts the count.
    const int in_flight = std::uncaught_exceptions();
    struct Poison {
      bool& flag;
      int in_flight;
      // Runs before the lock is released, as it is declared after it, so the flag is written under
      // the mutex. A body that returns an error does not poison; only a thrown exception does.
      ~Poison() {
        if (std::uncaught_exceptions() > in_flight) flag = true;
      }
    } poison{poisoned, in_flight};
    return body();
  }

  std::chrono::system_clock::time_point now() const { return clock->wall_now(); }

  void record_failure(ledger::RuntimeLedger& ledger, const ArchiveRecording& archive,
                      std::string_view organization_id, const std::string& text) {
    (void)mark_capture_failed(ledger, archive, organization_id, text, now());
  }

  // Copies from `status`, so the ids and the start time have to be filled in before the call. The
  // degradation is still that of the fresh status and is set again once the capture has reported.
  ArchiveRecording archive_of(const fs::path& folder, const StartRecordingRequest& request,
                              const std::string& subject) const {
    ArchiveRecording archive;
    archive.folder = folder;
    archive.meeting_id = status.meeting_id;
    archive.stream_id = status.stream_id;
    archive.workspace_id = status.workspace_id;
    archive.workspace_platform = request.workspace_platform;
    archive.subject_key = subject;
    archive.started_at = status.started_at;
    archive.degraded = status.degraded;
    archive.degradation_reason = status.degradation_reason;
    archive.client_instance_id = request.client_instance_id;
    archive.session_epoch = request.session_epoch;
    return archive;
  }

  // start() and stop() expect the caller to hold the lock, while switch_source() takes it itself.
  RecordingResult<StartRecordingOutcome> start(const StartRecordingRequest& request);
  MinutesRecordingStatus stop();
  RecordingResult<MinutesRecordingStatus> switch_source(
      const std::function<CaptureResult<minutes::records::PlatformCaptureReport>(RecordingCapture&)>& call);
};

RecordingResult<StartRecordingOutcome> MinutesCoordinator::Inner::start(
    const StartRecordingRequest& request) {
  using P = MinutesRecordingPhase;
  // Completed and Failed let a new start through, so a failed recording does not block the next
  // one.
  if (active || status.phase == P::Starting || status.phase == P::Recording ||
      status.phase == P::Paused || status.phase == P::Stopping) {
    return std::unexpected(MinutesRecordingError::recording_active());
  }
  if (pen_connect_in_progress) {
    return std::unexpected(MinutesRecordingError::invalid_state("start", status.phase));
  }
  const auto started = now();
  // The status is cleared only after the refusals above, so a refused start leaves the running
  // recording's status as it was. From here on the previous recording's result is gone, even if
  // this start fails.
  status = MinutesRecordingStatus{};
  carried_bytes = 0;
  carried_seconds = 0.0;
  status.meeting_id = request.meeting_id;
  status.stream_id = request.stream_id;
  status.workspace_id = request.workspace_id;
  status.started_at = ledger::ledger_timestamp(started);
  status.phase = P::Starting;

  // The text is moved into the returned error last, after three status fields have copied it.
  auto storage_failure = [&](std::string text) -> RecordingResult<StartRecordingOutcome> {
    status.phase = P::Failed;
    status.error = text;
    status.degradation_reason = text;
    status.archive_state = MinutesArchivePhase::AttentionRequired;
    status.archive_error = text;
    return std::unexpected(MinutesRecordingError::storage(std::move(text)));
  };

  const fs::path minutes_root = request.root / "minutes";
  if (auto free = ledger::disk_preflight(minutes_root, ledger::kRecordingPreflightBytes); !free) {
    return storage_failure(free.error().display());
  }
  auto ledger = ledger::RuntimeLedger::open(minutes_root);
  if (!ledger) return storage_failure(ledger.error().display());
  // Both ids become folder names in the path below, so they are checked before it is put together.
  if (!archive::is_folder_identifier(request.workspace_id) ||
      !archive::is_folder_identifier(request.meeting_id)) {
    return storage_failure("create Minutes archive directory: invalid folder name");
  }
  const std::string subject = ledger::subject_key(request.account_identity);
  // The same meeting, workspace and account key lead to the same folder, which is how a later
  // sitting finds the part files of the earlier ones.
  const fs::path folder = minutes_root / "accounts" / subject / "workspaces" /
                          request.workspace_id / "meetings" / request.meeting_id;
  ArchiveRecording archive = archive_of(folder, request, subject);
  if (auto prepared = prepare_recording_archive(*ledger, archive, request.organization_id, started);
      !prepared) {
    return storage_failure(prepared.error());
  }
  // The earlier sittings' audio: the longest of the aligned tracks.
  for (const auto& source : measure_part_files(folder)) {
    // The tracks run side by side, so the longest counts and not their sum: 64000 and 96000 bytes
    // carry 96000, which the division below turns into 3.0 s. Measuring before the backend starts
    // keeps this capture's own audio out of the figure.
    carried_bytes = std::max(carried_bytes, source.captured_bytes);
  }
  carried_seconds = static_cast<double>(carried_bytes) / 32000.0;

  // A C string would end at the NUL and name another folder. The check yields an ordinary
  // CaptureFailure, so it takes the same path as a backend that refuses.
  CaptureResult<StartedCapture> capture =
      folder.native().find('\0') != std::string::npos
          ? std::unexpected(CaptureFailure{"ARCHIVE_INVALID_PATH", "Minutes archive path contains NUL"})
          : backend->start(folder, request.allow_microphone_only);
  // A capture that does not start is returned as an outcome, not as an error: its second field is
  // false and the third tells the caller whether a start with the microphone alone is possible.
  // The reason goes into the archive data before the failure is recorded.
  if (!capture) {
    const std::string text = capture.error().text();
    status.phase = P::Failed;
    status.error = text;
    status.degradation_reason = capture.error().message;
    status.archive_state = MinutesArchivePhase::AttentionRequired;
    status.archive_error = text;
    archive.degradation_reason = status.degradation_reason;
    record_failure(*ledger, archive, request.organization_id, text);
    return StartRecordingOutcome{status, false, capture.error().microphone_only_available};
  }

  minutes::records::PlatformCaptureReport report = std::move(capture->report);
  // The pen leaves `connected_pen` before it is attached, so the coordinator does not hold it
  // afterwards, however the attempt ends. A failed attach does not fail the recording: the
  // capture's first report stands and only recording_pen_error is set.
  if (connected_pen) {
    ConnectedPen pen = std::move(*connected_pen);
    connected_pen.reset();
    auto attached = capture->capture->attach_pen(std::move(pen.connection), folder);
    if (attached) {
      report = std::move(*attached);
    } else {
      status.recording_pen_error = attached.error();
    }
  }
  apply_report(status, carried_seconds, report);
  status.phase = P::Recording;
  status.archive_state = MinutesArchivePhase::Writing;
  status.archive_error.reset();

  // `archive` was filled before the capture existed, so the degradation now known is copied over
  // before it is written to the ledger.
  archive.degraded = status.degraded;
  archive.degradation_reason = status.degradation_reason;
  if (auto persisted = mark_capture_started(*ledger, archive, request.organization_id, now());
      !persisted) {
    capture->capture.reset();  // stops the capture again
    fail_archive(status, persisted.error());
    record_failure(*ledger, archive, request.organization_id, persisted.error());
    return std::unexpected(MinutesRecordingError::storage(persisted.error()));
  }
  pen_active = report.recording_pen.active;
  // `active` is set only here, so no earlier return leaves a recording behind. The archive and the
  // ledger are moved, which makes this their last use.
  active.emplace(ActiveRecording{std::move(archive), std::move(*ledger), request.organization_id,
                                 std::move(capture->capture)});
  return StartRecordingOutcome{status, true, false};
}

// Without an active recording the present status comes back and no error, so a repeated stop
// changes nothing.
MinutesRecordingStatus MinutesCoordinator::Inner::stop() {
  if (!active) return status;
  // The recording is taken out first. Whichever way the steps below return, `active` is empty and
  // the capture is destroyed with this local.
  ActiveRecording recording = std::move(*active);
  active.reset();
  pen_active = false;
  status.phase = MinutesRecordingPhase::Stopping;
  auto final_report = recording.capture->stop();
  if (!final_report) {
    const std::string text = final_report.error().text();
    fail_archive(status, text);
    record_failure(recording.ledger, recording.archive, recording.organization_id, text);
    return status;
  }
  apply_report(status, carried_seconds, *final_report);
  recording.archive.degraded = status.degraded;
  recording.archive.degradation_reason = status.degradation_reason;
  // One source with at least 2 bytes is enough; 0 or 1 byte counts as no audio. The whole folder
  // is measured, so audio from earlier sittings counts too.
  auto captured = [&] {
    for (const auto& source : measure_part_files(recording.archive.folder))
      if (source.captured_bytes >= 2) return true;
    return false;
  };
  // A source that stopped on the way never costs what was captured before: the recording is
  // committed with what it has, and the status's error says which source stopped. Only a
  // recording with no audio at all fails here.
  if (auto failure = capture_failure_message(*final_report); failure && !captured()) {
    status.phase = MinutesRecordingPhase::Failed;
    status.archive_state = MinutesArchivePhase::AttentionRequired;
    status.archive_error = failure;
    record_failure(recording.ledger, recording.archive, recording.organization_id, *failure);
    return status;
  }
  // The phase is set before the commit, and fail_archive turns it back to Failed if the commit
  // fails. On success only archive_error is cleared, so status.error can still name a source that
  // stopped on the way.
  status.phase = MinutesRecordingPhase::Completed;
  // The commit marks the recording failed itself when a step fails.
  auto committed = commit_recording_archive(recording.ledger, recording.archive,
                                            recording.organization_id, *final_report, now(),
                                            echo_canceller);
  if (committed) {
    status.archive_state = MinutesArchivePhase::Pending;
    status.archive_error.reset();
  } else {
    fail_archive(status, committed.error());
  }
  return status;
}

RecordingResult<MinutesRecordingStatus> MinutesCoordinator::Inner::switch_source(
    const std::function<CaptureResult<minutes::records::PlatformCaptureReport>(RecordingCapture&)>& call) {
  return locked<MinutesRecordingStatus>([&]() -> RecordingResult<MinutesRecordingStatus> {
    // Sources can be changed only while recording; a paused recording is refused as well. When the
    // call fails the status keeps its last values.
    if (status.phase != MinutesRecordingPhase::Recording) {
      return std::unexpected(
          MinutesRecordingError::invalid_state("change an audio source", status.phase));
    }
    if (!active) return std::unexpected(MinutesRecordingError::no_active_recording());
    auto report = call(*active->capture);
    if (!report) return std::unexpected(MinutesRecordingError::capture(report.error().text()));
    apply_report(status, carried_seconds, *report);
    return status;
  });
}

MinutesCoordinator::MinutesCoordinator(Options options) : inner_(std::make_unique<Inner>()) {
  inner_->backend = std::move(options.backend);
  // The clock is borrowed, not owned: one passed in has to outlive the coordinator. Without one
  // the system clock's shared instance is used.
  inner_->clock = options.clock ? options.clock : &base::SystemClock::instance();
  inner_->echo_canceller = std::move(options.echo_canceller);
}

MinutesCoordinator::~MinutesCoordinator() = default;

RecordingResult<StartRecordingOutcome> MinutesCoordinator::start(
    const StartRecordingRequest& request) {
  return inner_->locked<StartRecordingOutcome>([&] { return inner_->start(request); });
}

RecordingResult<MinutesRecordingStatus> MinutesCoordinator::stop() {
  return inner_->locked<MinutesRecordingStatus>(
      [&]() -> RecordingResult<MinutesRecordingStatus> { return inner_->stop(); });
}

RecordingResult<MinutesRecordingStatus> MinutesCoordinator::discard() {
  Inner& in = *inner_;
  return in.locked<MinutesRecordingStatus>([&]() -> RecordingResult<MinutesRecordingStatus> {
    // With nothing active this only wipes the status, which also clears a completed or failed one.
    if (!in.active) {
      in.status = MinutesRecordingStatus{};
      return in.status;
    }
    ActiveRecording recording = std::move(*in.active);
    in.active.reset();
    in.pen_active = false;
    in.status.phase = MinutesRecordingPhase::Stopping;
    // The capture has to end before its folder is removed, or it could still be writing there. If
    // it cannot be stopped the folder is kept and the status says Failed.
    auto final_report = recording.capture->stop();
    if (!final_report) {
      fail_archive(in.status, final_report.error().text());
      return in.status;
    }
    std::error_code ignored;
    // Removes the meeting's whole folder, including part files from earlier sittings. A removal
    // error is not reported; the status is emptied either way.
    fs::remove_all(recording.archive.folder, ignored);
    in.status = MinutesRecordingStatus{};
    return in.status;
  });
}

RecordingResult<MinutesRecordingStatus> MinutesCoordinator::set_paused(bool paused) {
  Inner& in = *inner_;
  return in.locked<MinutesRecordingStatus>([&]() -> RecordingResult<MinutesRecordingStatus> {
    if (!in.active) return std::unexpected(MinutesRecordingError::no_active_recording());
    const auto target = paused ? MinutesRecordingPhase::Paused : MinutesRecordingPhase::Recording;
    const auto other = paused ? MinutesRecordingPhase::Recording : MinutesRecordingPhase::Paused;
    // Asking for the phase already in force returns the status without calling the capture.
    // Otherwise only the opposite phase may change: resuming works from Paused alone.
    if (in.status.phase == target) return in.status;
    if (in.status.phase != other) {
      return std::unexpected(
          MinutesRecordingError::invalid_state(paused ? "pause" : "resume", in.status.phase));
    }
    auto report = in.active->capture->set_paused(paused);
    if (!report) return std::unexpected(MinutesRecordingError::capture(report.error().text()));
    apply_report(in.status, in.carried_seconds, *report);
    // The phase changes only after the capture has agreed, so a failed call leaves the old phase
    // standing.
    in.status.phase = target;
    return in.status;
  });
}

RecordingResult<MinutesRecordingStatus> MinutesCoordinator::state() {
  Inner& in = *inner_;
  return in.locked<MinutesRecordingStatus>([&]() -> RecordingResult<MinutesRecordingStatus> {
    if (!in.active) return in.status;
    auto report = in.active->capture->status();
    if (!report) return in.status;  // the last known status stands
    apply_report(in.status, in.carried_seconds, *report);
    // Only a rise counts: going from 3 to 5 between two queries leaves one pending change, and
    // asking again at 5 adds none.
    if (report->microphone_route_generation > in.last_microphone_route_generation) {
      in.last_microphone_route_generation = report->microphone_route_generation;
      in.route_change_pending = true;
    }
    return in.status;
  });
}

// A coordinator made unusable by an exception answers false here, the same as one without a
// recording.
bool MinutesCoordinator::is_active() {
  auto held = inner_->locked<bool>([&]() -> RecordingResult<bool> {
    return inner_->active.has_value();
  });
  return held.value_or(false);
}

LeaseRecordingView MinutesCoordinator::lease_recording(std::string_view meeting_id,
                                                       std::string_view client_instance_id,
                                                       std::int64_t session_epoch) {
  // The capture's latest report first, as a state query takes it.
  auto status = state();
  // state() has released the lock by now, so the recording may end before the next turn. The check
  // of `active` below then gives an empty view, although `status` was read while it ran.
  if (!status) return {};
  Inner& in = *inner_;
  auto held = in.locked<bool>([&]() -> RecordingResult<bool> {
    if (!in.active) return false;
    const ArchiveRecording& a = in.active->archive;
    // All three have to match, so the same meeting held by another client instance or in another
    // session epoch is not taken for this one.
    return a.meeting_id == meeting_id && a.client_instance_id == client_instance_id &&
           a.session_epoch == session_epoch;
  });
  if (!held || !*held) return {};
  const bool capturing =
      status->microphone.active || status->system_audio.active || status->recording_pen.active;
  // A paused recording is still held, but its pcm_active is false. The same goes for a running one
  // whose three sources are all inactive.
  return {.held = true, .pcm_active = status->phase == MinutesRecordingPhase::Recording && capturing};
}

RecordingResult<std::optional<RealtimeSourceInfo>> MinutesCoordinator::realtime_source() {
  Inner& in = *inner_;
  return in.locked<std::optional<RealtimeSourceInfo>>(
      [&]() -> RecordingResult<std::optional<RealtimeSourceInfo>> {
        // No recording is an ordinary empty answer here; an error means only that the state is
        // unavailable.
        if (!in.active) return std::optional<RealtimeSourceInfo>{};
        return RealtimeSourceInfo{in.active->archive.folder, in.pen_active, in.carried_bytes};
      });
}

RecordingResult<MinutesRecordingStatus> MinutesCoordinator::set_archive_phase(
    MinutesArchivePhase phase, std::optional<std::string> error) {
  Inner& in = *inner_;
  return in.locked<MinutesRecordingStatus>([&]() -> RecordingResult<MinutesRecordingStatus> {
    // Both fields are replaced together, so passing no error clears the old one. No active
    // recording is needed: stop() has already emptied `active` when it sets Pending.
    in.status.archive_state = phase;
    in.status.archive_error = std::move(error);
    return in.status;
  });
}

RecordingResult<bool> MinutesCoordinator::take_microphone_route_change() {
  Inner& in = *inner_;
  return in.locked<bool>([&]() -> RecordingResult<bool> {
    // Reading and clearing under one lock hands each pending change to a single caller.
    return std::exchange(in.route_change_pending, false);
  });
}

void MinutesCoordinator::shutdown() {
  // The recording is ended first, so that it is committed before the pen is let go. is_active() is
  // false for a poisoned coordinator, which then skips the stop.
  if (is_active()) {
    if (auto stopped = stop(); !stopped) {
      base::log::error(base::log::targets::kApp, "failed to stop Minutes recording during shutdown",
                       {{"error", stopped.error().text()}});
    }
  }
  if (!disconnect_recording_pen()) {
    // The lock is unusable, yet a connected pen's link still goes with the process.
    std::optional<ConnectedPen> held;
    {
      // Takes the mutex directly, because locked() refuses to run after an exception. The link is
      // closed once the lock is free again.
      std::lock_guard lock(inner_->mutex);
      held = std::move(inner_->connected_pen);
      inner_->connected_pen.reset();
    }
    if (held && held->connection) held->connection->stop_and_close();
  }
}

// Writes one line into the active recording's diagnostic log and does nothing without a recording.
// Its own outcome is ignored, so a diagnostic cannot change the result of the request it
// describes.
void MinutesCoordinator::record_capture_diagnostic(std::string_view source, std::string_view event,
                                                   std::string_view field,
                                                   base::json::Value value) {
  Inner& in = *inner_;
  (void)in.locked<bool>([&]() -> RecordingResult<bool> {
    if (!in.active) return false;
    // The recording's stream names the session of its capture lines.
    diagnostic::AudioDiagnosticLog log(in.active->archive.folder, in.active->archive.meeting_id.value_or(""),
                                       in.active->archive.stream_id.value_or("capture"),
                                       std::string(source));
    const diagnostic::DiagnosticField fields[] = {{std::string(field), std::move(value)}};
    log.record(event, fields, in.now());
    return true;
  });
}

RecordingResult<MinutesRecordingStatus> MinutesCoordinator::set_microphone_muted(bool muted) {
  // The request line, the switch and the result line are three separate turns of the lock. The
  // request is logged even if the switch is then refused for the phase, and such a refusal is
  // logged as "failed".
  record_capture_diagnostic("microphone", "mute_request", "muted", base::json::Value(muted));
  auto result = inner_->switch_source(
      [muted](RecordingCapture& c) { return c.set_microphone_muted(muted); });
  record_capture_diagnostic("microphone", "mute_result", "result",
                            base::json::Value(result ? "success" : "failed"));
  return result;
}

RecordingResult<MinutesRecordingStatus> MinutesCoordinator::set_system_audio_paused(bool paused) {
  record_capture_diagnostic("system_audio", "pause_request", "paused", base::json::Value(paused));
  auto result = inner_->switch_source(
      [paused](RecordingCapture& c) { return c.set_system_audio_paused(paused); });
  record_capture_diagnostic("system_audio", "pause_result", "result",
                            base::json::Value(result ? "success" : "failed"));
  return result;
}

RecordingResult<MinutesRecordingStatus> MinutesCoordinator::set_microphone_device(
    std::string_view device_id) {
  // Only the way of choosing is logged, as "automatic" or "explicit"; the device id itself is not
  // passed to the log.
  record_capture_diagnostic("microphone", "device_switch_request", "selection",
                            base::json::Value(device_id == "auto" ? "automatic" : "explicit"));
  auto result = inner_->switch_source(
      [device_id](RecordingCapture& c) -> CaptureResult<minutes::records::PlatformCaptureReport> {
        // Checked inside the call, so the phase is judged first and a bad id comes back through
        // the same path as a capture failure.
        if (device_id.find('\0') != std::string_view::npos) {
          return std::unexpected(
              CaptureFailure{"INVALID_DEVICE_ID", "microphone device id contains NUL"});
        }
        return c.set_microphone_device(device_id);
      });
  record_capture_diagnostic("microphone", "device_switch_request_result", "result",
                            base::json::Value(result ? "success" : "failed"));
  return result;
}

// Works in three turns of the lock, with the backend's slow connect between the first and second,
// so status queries and stops are not held up for the length of the timeout.
RecordingResult<minutes::records::RecordingPenState> MinutesCoordinator::connect_recording_pen(
    std::string_view device_id) {
  Inner& in = *inner_;
  std::optional<ConnectedPen> old;
  auto begun = in.locked<bool>([&]() -> RecordingResult<bool> {
    if (in.pen_connect_in_progress) {
      return std::unexpected(
          MinutesRecordingError::invalid_state("connect a recording pen", in.status.phase));
    }
    // The old pen is given up before the new one is tried, so a failed connect leaves no pen held.
    // It is moved out here and closed after the lock is released.
    old = std::move(in.connected_pen);
    in.connected_pen.reset();
    in.pen_connect_in_progress = true;
    return true;
  });
  if (!begun) return std::unexpected(begun.error());
  old.reset();  // closes the pen held before

  auto connected = in.backend->connect_pen(device_id, kPenConnectTimeout);
  (void)in.locked<bool>([&]() -> RecordingResult<bool> {
    // Cleared before the outcome is looked at, so a failed connect does not block later starts and
    // connects.
    in.pen_connect_in_progress = false;
    return true;
  });
  if (!connected) return std::unexpected(MinutesRecordingError::capture(connected.error()));
  // A pen that did not connect is answered with its state, not an error. A link that came with it
  // is closed, as nobody will own it.
  if (!connected->state.connected || !connected->connection) {
    if (connected->connection) connected->connection->stop_and_close();
    return connected->state;
  }

  // The link is kept outside the body and moved only within it, so it is still here when locked()
  // refuses to run the body.
  std::unique_ptr<PenConnection> connection = std::move(connected->connection);
  minutes::records::RecordingPenState pen_state = connected->state;
  auto result = in.locked<minutes::records::RecordingPenState>([&]() -> RecordingResult<minutes::records::RecordingPenState> {
    // `active` is read only now, after the connect, because a recording may have ended while the
    // backend was busy. Without one the pen is kept for the next start.
    if (!in.active) {
      in.connected_pen.emplace(ConnectedPen{pen_state, std::move(connection)});
      return pen_state;
    }
    auto attached = in.active->capture->attach_pen(std::move(connection), in.active->archive.folder);
    if (!attached) {
      in.status.recording_pen_error = attached.error();
      // An earlier reason for the degradation is kept; the pen's error becomes the reason only if
      // the recording was not degraded yet.
      if (!in.status.degraded) {
        in.status.degraded = true;
        in.status.degradation_reason = attached.error();
      }
      pen_state.error = in.status.recording_pen_error;
      return pen_state;
    }
    apply_report(in.status, in.carried_seconds, *attached);
    in.pen_active = attached->recording_pen.active;
    return pen_state;
  });
  // A poisoned lock left the link with us: it is closed here.
  if (!result && connection) connection->stop_and_close();
  return result;
}

RecordingResult<minutes::records::RecordingPenState> MinutesCoordinator::disconnect_recording_pen() {
  Inner& in = *inner_;
  std::optional<ConnectedPen> held;
  auto taken = in.locked<bool>([&]() -> RecordingResult<bool> {
    held = std::move(in.connected_pen);
    in.connected_pen.reset();
    return true;
  });
  if (!taken) return std::unexpected(taken.error());
  // A waiting pen is closed outside the lock. Since it was not part of a recording, the status
  // needs no change.
  if (held) {
    if (held->connection) held->connection->stop_and_close();
    return minutes::records::RecordingPenState{};
  }
  return in.locked<minutes::records::RecordingPenState>([&]() -> RecordingResult<minutes::records::RecordingPenState> {
    if (!in.active) return minutes::records::RecordingPenState{};
    // The report is read before the pen is detached. The outcome of detaching is then written over
    // its pen fields, and the other sources keep the values just read.
    auto report = in.active->capture->status();
    if (!report) return std::unexpected(MinutesRecordingError::capture(report.error().text()));
    // The answer has two layers. An empty outer one leaves the report as it is; a filled one holds
    // either the pen's final state, perhaps with an error, or only an error, in which case the
    // pen's state is reset.
    if (auto ended = in.active->capture->detach_pen()) {
      if (*ended) {
        report->recording_pen = (*ended)->state;
        if ((*ended)->error) report->recording_pen_error = (*ended)->error;
      } else {
        report->recording_pen = minutes::records::AudioSourceState{};
        report->recording_pen_error = ended->error();
      }
    }
    in.pen_active = report->recording_pen.active;
    apply_report(in.status, in.carried_seconds, *report);
    minutes::records::RecordingPenState out;
    out.connected = report->recording_pen.active;
    // apply_report does not carry the pen error, so it reaches the caller through this result
    // alone.
    out.error = report->recording_pen_error;
    return out;
  });
}

// Knows only a pen waiting for a recording. One attached to a capture has left `connected_pen` and
// shows in the recording status instead.
RecordingResult<minutes::records::RecordingPenState> MinutesCoordinator::recording_pen_state() {
  Inner& in = *inner_;
  return in.locked<minutes::records::RecordingPenState>([&]() -> RecordingResult<minutes::records::RecordingPenState> {
    if (!in.connected_pen) return minutes::records::RecordingPenState{};
    return in.connected_pen->state;
  });
}

// Goes to the backend without the lock, so a long probe does not hold up the recording operations,
// and it still answers after an exception has made them unavailable.
RecordingResult<minutes::records::AudioProbeReport> MinutesCoordinator::probe_audio_sources() {
  auto report = inner_->backend->probe();
  if (!report) return std::unexpected(MinutesRecordingError::capture(report.error().text()));
  return std::move(*report);
}

RecordingResult<std::string> MinutesCoordinator::list_microphone_devices_json() {
  auto devices = inner_->backend->input_devices_json();
  if (!devices) return std::unexpected(MinutesRecordingError::capture(devices.error().text()));
  return std::move(*devices);
}

}  // namespace minutes::coordinator

template struct base::json::Record<minutes::coordinator::StartRecordingOutcome>;
