#pragma once
// What the minutes coordinator needs of the native capture and of the recording pen: start a
// capture in an archive folder, query, pause, switch and stop it, take a connected pen's live
// capture into it, and probe which sources can be captured at all. The application binds these to
// the sound-server capture and the pen's Bluetooth link; tests drive the coordinator with their
// own.
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "minutes/records/minutes_reports.hpp"
#include "minutes/records/minutes_results.hpp"

namespace minutes::coordinator {

// A failure of the native capture: shown to the user as "<code>: <message>".
struct CaptureFailure {
  std::string code;
  std::string message;
  // Only for a start whose system audio failed: the microphone alone would run.
  bool microphone_only_available = false;

  std::string text() const { return code + ": " + message; }
  friend bool operator==(const CaptureFailure&, const CaptureFailure&) = default;
};

template <class T>
using CaptureResult = std::expected<T, CaptureFailure>;

// An open link to a recording pen. Dropping it closes the link without the pen's stop command.
class PenConnection {
 public:
  virtual ~PenConnection() = default;
  // Sends the pen its stop command, waits briefly for the reply and closes the link.
  virtual void stop_and_close() = 0;
};

// What the live pen capture leaves when it stops: the pen source's final state and its last error.
struct PenCaptureEnd {
  minutes::records::AudioSourceState state;
  std::optional<std::string> error;
};

// One running native capture. Dropping it stops whatever still runs (the native capture first,
// then the pen's live capture).
class RecordingCapture {
 public:
  virtual ~RecordingCapture() = default;
  // The current report, with the pen's state merged in.
  virtual CaptureResult<minutes::records::PlatformCaptureReport> status() = 0;
  // Pauses or resumes every source (the pen's audio is discarded while paused).
  virtual CaptureResult<minutes::records::PlatformCaptureReport> set_paused(bool paused) = 0;
  virtual CaptureResult<minutes::records::PlatformCaptureReport> set_microphone_muted(bool muted) = 0;
  virtual CaptureResult<minutes::records::PlatformCaptureReport> set_system_audio_paused(bool paused) = 0;
  // "auto" or a device's identifier; the switch completes later and shows in later reports.
  virtual CaptureResult<minutes::records::PlatformCaptureReport> set_microphone_device(
      std::string_view device_id) = 0;
  // Stops the native capture, then the pen's; the final report. Called at most once.
  virtual CaptureResult<minutes::records::PlatformCaptureReport> stop() = 0;

  // Starts the pen's live capture into "recording-pen.part.pcm" of `folder`, taking the link;
  // a fresh report, or the failure text (the link is closed by then).
  virtual std::expected<minutes::records::PlatformCaptureReport, std::string> attach_pen(
      std::unique_ptr<PenConnection> pen, const std::filesystem::path& folder) = 0;
  // Stops and takes out the pen's live capture; nothing when none runs, else its end or the
  // failure text of the stop.
  virtual std::optional<std::expected<PenCaptureEnd, std::string>> detach_pen() = 0;
};

struct StartedCapture {
  std::unique_ptr<RecordingCapture> capture;
  minutes::records::PlatformCaptureReport report;
};

// A pen just connected: its state and, when connected, its link.
struct ConnectedPenLink {
  minutes::records::RecordingPenState state;
  std::unique_ptr<PenConnection> connection;
};

class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  // Starts capturing into `folder`. May block for several seconds.
  virtual CaptureResult<StartedCapture> start(const std::filesystem::path& folder,
                                              bool allow_microphone_only) = 0;
  // Which sources can be captured; never touches a recording.
  virtual CaptureResult<minutes::records::AudioProbeReport> probe() = 0;
  // The input devices as the capture layer lists them ({"devices": [{"id", "name"}, ...]}).
  virtual CaptureResult<std::string> input_devices_json() = 0;
  // Connects to the pen `device_id`, waiting up to `timeout`; the failure text when it cannot.
  virtual std::expected<ConnectedPenLink, std::string> connect_pen(std::string_view device_id,
                                                                   std::chrono::seconds timeout) = 0;
};

}  // namespace minutes::coordinator
