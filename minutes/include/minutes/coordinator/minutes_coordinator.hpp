#pragma once
// The one Minutes recording that may run at a time: it starts the native capture of system audio
// and microphone into the meeting's archive folder (with a connected recording pen's live
// capture), keeps the status the front end polls, pauses, switches and stops the sources, and on
// stop turns the part files into "recording.wav" registered in the runtime ledger for upload.
//
// Every operation takes the coordinator's one lock for its whole run, native calls, file writes
// and the WAV assembly included, so callers run them on the blocking pool. A pen connection
// attempt runs with the lock released. An operation that ends with an exception while holding the
// lock leaves the coordinator unusable: from then on it answers "state unavailable".
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "minutes/records/minutes_reports.hpp"
#include "minutes/records/minutes_results.hpp"
#include "minutes/archive/recording_assembly.hpp"
#include "minutes/coordinator/capture_backend.hpp"
#include "base/runtime/clock.hpp"

namespace minutes::coordinator {

using minutes::records::MinutesArchivePhase;
using minutes::records::MinutesRecordingPhase;
using minutes::records::MinutesRecordingStatus;

// "Idle", "Starting", ... as error texts name the phases.
std::string_view phase_display(MinutesRecordingPhase phase);

class MinutesRecordingError {
 public:
  enum class Kind { NoActiveRecording, RecordingActive, InvalidState, StateUnavailable, Capture, Storage };

  static MinutesRecordingError no_active_recording() { return {Kind::NoActiveRecording, {}}; }
  static MinutesRecordingError recording_active() { return {Kind::RecordingActive, {}}; }
  static MinutesRecordingError invalid_state(std::string_view action, MinutesRecordingPhase phase);
  static MinutesRecordingError state_unavailable() { return {Kind::StateUnavailable, {}}; }
  static MinutesRecordingError capture(std::string text) { return {Kind::Capture, std::move(text)}; }
  static MinutesRecordingError storage(std::string text) { return {Kind::Storage, std::move(text)}; }

  Kind kind() const { return kind_; }
  // The display text ("no active Minutes recording", ...).
  std::string text() const;
  // The code the minutes commands answer it with ("MINUTES_NO_ACTIVE_RECORDING", ...).
  std::string_view code() const;
  friend bool operator==(const MinutesRecordingError&, const MinutesRecordingError&) = default;

 private:
  MinutesRecordingError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  // The failure text of Capture and Storage; the filled template of InvalidState.
  std::string detail_;
};

template <class T>
using RecordingResult = std::expected<T, MinutesRecordingError>;

struct StartRecordingRequest {
  std::optional<std::int64_t> session_epoch;
  // The application data folder; the archive lies under its "minutes" folder.
  std::filesystem::path root;
  // The text the account's subject key is derived from.
  std::string account_identity;
  std::string organization_id;
  std::string workspace_id;
  std::string workspace_platform;
  std::string meeting_id;
  std::string stream_id;
  std::optional<std::string> client_instance_id;
  bool allow_microphone_only = false;
};

struct StartRecordingOutcome {
  MinutesRecordingStatus status;
  bool started = false;
  bool microphone_only_available = false;
};
// {"started", "microphoneOnlyAvailable", "state"}: the outcome's codec.
std::string start_outcome_json(const StartRecordingOutcome& outcome);

// The recording a lease was granted for, as its heartbeat finds it: held while the coordinator's
// recording is that meeting under that client instance and session epoch; capturing while it
// records (not paused) with a source active.
struct LeaseRecordingView {
  bool held = false;
  bool pcm_active = false;
};

struct RealtimeSourceInfo {
  std::filesystem::path archive_folder;
  bool pen_active = false;
  // Where this sitting starts on the meeting's timeline, in bytes of 16 kHz mono PCM16 in each
  // part file: what earlier sittings of the meeting recorded.
  std::uint64_t timeline_start_bytes = 0;
};

// The capture failure message of a report, from its microphone and system-audio errors.
std::optional<std::string> capture_failure_message(const minutes::records::PlatformCaptureReport& report);

class MinutesCoordinator {
 public:
  struct Options {
    std::shared_ptr<CaptureBackend> backend;
    base::Clock* clock = nullptr;  // the system clock when null
    // Cleans the microphone track of the loudspeakers' sound when the recording is assembled.
    archive::OfflineEchoCanceller echo_canceller;
  };
  explicit MinutesCoordinator(Options options);
  ~MinutesCoordinator();
  MinutesCoordinator(const MinutesCoordinator&) = delete;
  MinutesCoordinator& operator=(const MinutesCoordinator&) = delete;

  RecordingResult<StartRecordingOutcome> start(const StartRecordingRequest& request);
  RecordingResult<MinutesRecordingStatus> stop();
  RecordingResult<MinutesRecordingStatus> discard();
  RecordingResult<MinutesRecordingStatus> set_paused(bool paused);
  RecordingResult<MinutesRecordingStatus> state();
  bool is_active();
  LeaseRecordingView lease_recording(std::string_view meeting_id, std::string_view client_instance_id,
                                     std::int64_t session_epoch);
  RecordingResult<std::optional<RealtimeSourceInfo>> realtime_source();
  RecordingResult<MinutesRecordingStatus> set_archive_phase(MinutesArchivePhase phase,
                                                            std::optional<std::string> error);
  RecordingResult<bool> take_microphone_route_change();
  // Stops a held recording (keeping it) and disconnects any pen; never fails.
  void shutdown();

  // Source controls: only while recording.
  RecordingResult<MinutesRecordingStatus> set_microphone_muted(bool muted);
  RecordingResult<MinutesRecordingStatus> set_system_audio_paused(bool paused);
  RecordingResult<MinutesRecordingStatus> set_microphone_device(std::string_view device_id);
  // The recording pen around the recording.
  RecordingResult<minutes::records::RecordingPenState> connect_recording_pen(std::string_view device_id);
  RecordingResult<minutes::records::RecordingPenState> disconnect_recording_pen();
  RecordingResult<minutes::records::RecordingPenState> recording_pen_state();
  // Takes no lock and needs no recording.
  RecordingResult<minutes::records::AudioProbeReport> probe_audio_sources();
  // The capture layer's input device list, as its JSON text.
  RecordingResult<std::string> list_microphone_devices_json();

  // Records one capture-control event in the running recording's diagnostic log.
  void record_capture_diagnostic(std::string_view source, std::string_view event,
                                 std::string_view field, base::json::Value value);

 private:
  struct Inner;
  std::unique_ptr<Inner> inner_;
};

// The pen connection time-out the coordinator asks for.
inline constexpr std::chrono::seconds kPenConnectTimeout{25};

}  // namespace minutes::coordinator

template <>
struct base::json::Codec<minutes::coordinator::StartRecordingOutcome>
    : base::json::Record<minutes::coordinator::StartRecordingOutcome> {
  using R = minutes::coordinator::StartRecordingOutcome;
  static constexpr std::string_view name = "StartMinutesRecordingOutcome";
  static constexpr auto fields =
      Fields{field("started", &R::started), field("microphoneOnlyAvailable", &R::microphone_only_available),
             field("state", &R::status)};
};
extern template struct base::json::Record<minutes::coordinator::StartRecordingOutcome>;
