#pragma once
// The back end's side of the native meeting capture: `PlatformCapture` owns one capture handle of
// the C interface (capture_c_api.h), turns each JSON text it is given into a
// `PlatformCaptureReport` or a `BridgeError`, releases every text it receives, and merges the live
// capture of a connected recording pen into the report.
//
// Every operation blocks (a start or a stop may take seconds); callers run them on the blocking
// pool, one recording at a time.
#include <expected>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "minutes/records/minutes_reports.hpp"
#include "minutes/capture/capture_c_api.h"

namespace minutes::capture {

// The two sources the native capture records, each as 16,000 samples a second, one channel,
// signed 16-bit little-endian.
enum class CaptureSource : std::uint8_t { Microphone, SystemAudio };
inline constexpr std::size_t kCaptureSampleRate = 16000;

// The live side of a running capture: called on the capture's audio thread with every block a
// source writes to its part file (muted time as silence, paused time left out), as bytes. It must
// not block: the realtime sessions' tap copies it into bounded sinks.
using PcmFrameObserver = std::function<void(CaptureSource, std::span<const std::uint8_t>)>;

// A failure of the native capture, shown by its callers as code, ": " and message.
struct BridgeError {
  std::string code;
  std::string message;
  // True only when the microphone could run alone and a retry with microphone-only allowed
  // would succeed.
  bool microphone_only_available = false;

  std::string display() const { return code + ": " + message; }
  friend bool operator==(const BridgeError&, const BridgeError&) = default;
};

// Copies one native text into an owned string (invalid UTF-8 replaced by U+FFFD) and releases it
// with `minutes_capture_free_string`; a null text is "EMPTY_CAPTURE_RESPONSE".
std::expected<std::string, BridgeError> take_bridge_string(char* text);
// Reads an error object; anything else is "CAPTURE_FAILED" with the whole text as the message.
// Never fails.
BridgeError parse_bridge_error(std::string_view text);
// Reads a report text; the error is the reader's message.
std::expected<minutes::records::PlatformCaptureReport, std::string> read_capture_report(std::string_view text);

// The live capture of a connected recording pen, attached to a running `PlatformCapture` after
// its start. The pen's side fills it in; the wrapper only polls, pauses and stops it.
class LivePenCapture {
 public:
  virtual ~LivePenCapture() = default;
  // Takes what the pen sent, decodes it into the pen's part file and returns the pen source's
  // state; problems go to `error()`.
  virtual minutes::records::AudioSourceState poll() = 0;
  // The last error of the pen capture, if any.
  virtual std::optional<std::string> error() const = 0;
  // While set, decoded pen audio is discarded instead of written.
  virtual void set_paused(bool paused) = 0;
  struct Final {
    minutes::records::AudioSourceState state;
    std::optional<std::string> error;
  };
  // Final drain, flush of the part file and close of the connection; an error text when the stop
  // itself failed.
  virtual std::expected<Final, std::string> stop() = 0;
};

// A toggle entry point of the C interface (microphone mute, system audio pause).
using CaptureToggle = bool (*)(MinutesCapture*, bool, char**);

class PlatformCapture {
 public:
  struct Started;
  // Starts the native capture into `archive_dir`. A failure carries the native error object; with
  // microphone_only_available set, a retry with `allow_microphone_only` would succeed.
  static std::expected<Started, BridgeError> start(const std::filesystem::path& archive_dir,
                                                   bool allow_microphone_only);

  PlatformCapture(PlatformCapture&& other) noexcept;
  PlatformCapture& operator=(PlatformCapture&& other) noexcept;
  PlatformCapture(const PlatformCapture&) = delete;
  PlatformCapture& operator=(const PlatformCapture&) = delete;
  // Stops the native capture (when still running) and then the pen capture, discarding results.
  ~PlatformCapture();

  // The current report, with the pen's state merged (a pen error degrades a healthy report).
  std::expected<minutes::records::PlatformCaptureReport, BridgeError> status();
  // Pause or resume of every source; the pen's paused flag follows.
  std::expected<minutes::records::PlatformCaptureReport, BridgeError> set_paused(bool paused);
  // One toggle, e.g. (true, minutes_capture_set_microphone_muted, "microphone mute"); the report
  // is returned without the pen merged.
  std::expected<minutes::records::PlatformCaptureReport, BridgeError> apply_toggle(bool flag,
                                                                      CaptureToggle entry,
                                                                      std::string_view name);
  std::expected<minutes::records::PlatformCaptureReport, BridgeError> set_microphone_muted(bool muted);
  std::expected<minutes::records::PlatformCaptureReport, BridgeError> set_system_audio_paused(bool paused);
  // Queues a switch of the microphone ("auto", "uid:…" or a decimal index); its outcome shows in
  // later reports. The report is returned without the pen merged.
  std::expected<minutes::records::PlatformCaptureReport, BridgeError> set_microphone_device(
      std::string_view device_id);
  // Stops the native capture, reads its final report, then stops the pen capture and merges its
  // final state. The handle is gone afterwards, whatever the outcome.
  std::expected<minutes::records::PlatformCaptureReport, BridgeError> stop();

  // Attaches (or replaces) the live pen capture; the wrapper owns and stops it.
  void attach_pen(std::unique_ptr<LivePenCapture> pen) { pen_ = std::move(pen); }
  LivePenCapture* pen() const { return pen_.get(); }
  // Hands every block the sources write from now on to `observer` as well; an empty one stops.
  void set_frame_observer(PcmFrameObserver observer);
  bool running() const { return handle_ != nullptr; }

  // For the tests of the wrapper: takes ownership of a handle the C interface gave.
  explicit PlatformCapture(MinutesCapture* handle) : handle_(handle) {}

 private:
  void merge_pen(minutes::records::PlatformCaptureReport& report, bool touch_degradation);

  std::unique_ptr<LivePenCapture> pen_;
  MinutesCapture* handle_ = nullptr;
};

struct PlatformCapture::Started {
  PlatformCapture capture;
  minutes::records::PlatformCaptureReport report;
};

// The frame observer of the native capture behind a handle; a null handle is ignored.
void set_frame_observer(MinutesCapture* handle, PcmFrameObserver observer);

// The probe of both sources, read from `minutes_capture_probe`; unreadable is
// "INVALID_PROBE_RESPONSE".
std::expected<minutes::records::AudioProbeReport, BridgeError> probe_audio_sources();
// The device-list text of `minutes_capture_input_devices`, unread; no text is
// "EMPTY_CAPTURE_RESPONSE".
std::expected<std::string, BridgeError> list_microphone_devices_json();

}  // namespace minutes::capture
