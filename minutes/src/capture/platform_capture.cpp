/*
 * Turns the C entry points of the capture into move-only ownership and `std::expected` results. A
 * call hands back a text that is copied and freed once, then read as a report or as an error
 * object. `PlatformCapture` owns the handle from a successful start until `stop`, a move or its
 * destructor gives it up. An attached pen is a second recorder beside the handle: its state is
 * merged into the reports of status, pause and stop, while the mute and device calls return the
 * capture's report alone.
 */
#include "minutes/capture/platform_capture.hpp"

#include <cstdlib>
#include <utility>

#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "base/text/text.hpp"

namespace minutes::capture {

namespace {

BridgeError failure(std::string code, std::string message) {
  return BridgeError{std::move(code), std::move(message), false};
}

BridgeError unreadable(std::string_view prefix, const std::string& reason) {
  return failure("INVALID_CAPTURE_RESPONSE", std::string(prefix) + reason);
}

// The answer of one report-returning entry point: its text taken, then the report on a true
// result or the error object on a false one.
std::expected<minutes::records::PlatformCaptureReport, BridgeError> answer(bool ok, char* text,
                                                              std::string_view prefix) {
  // The text is taken before `ok` is looked at, so it is freed on both outcomes. A missing text
  // therefore gives EMPTY_CAPTURE_RESPONSE even when the call itself reported success.
  auto taken = take_bridge_string(text);
  if (!taken) return std::unexpected(std::move(taken.error()));
  if (!ok) return std::unexpected(parse_bridge_error(*taken));
  auto report = read_capture_report(*taken);
  if (!report) return std::unexpected(unreadable(prefix, report.error()));
  return std::move(*report);
}

// A converted argument: the path or identifier as UTF-8 text without interior NUL.
std::expected<std::string, BridgeError> c_text(std::string_view text, std::string_view code,
                                               std::string_view nul_message) {
  // The check matters because the result is passed on as a C string, which ends at its first NUL:
  // an identifier of "mic", NUL, "x" would otherwise arrive as "mic" and could name another
  // device.
  std::string converted = base::text::to_valid_utf8(text);
  if (converted.find('\0') != std::string::npos)
    return std::unexpected(failure(std::string(code), std::string(nul_message)));
  return converted;
}

// The handle is nulled as it is passed on, so a second call does nothing. The final report is
// freed unread, since the callers have nobody to give it to.
void stop_discarding(MinutesCapture*& handle) {
  if (handle == nullptr) return;
  char* text = nullptr;
  minutes_capture_stop(std::exchange(handle, nullptr), &text);
  minutes_capture_free_string(text);
}

}  // namespace

// Takes over `text`: the caller must not use or free the pointer afterwards. The copy is made
// first because the bridge's own function releases the buffer.
std::expected<std::string, BridgeError> take_bridge_string(char* text) {
  if (text == nullptr)
    return std::unexpected(
        failure("EMPTY_CAPTURE_RESPONSE", "macOS capture bridge returned no response"));
  std::string copy = base::text::to_valid_utf8(text);
  minutes_capture_free_string(text);
  return copy;
}

// Anything but an object with a string `code` and `message` becomes CAPTURE_FAILED with the whole
// text as its message, so no detail is lost. `microphoneOnlyAvailable` may be absent or null,
// which leaves it false; a value such as 1 makes the whole object count as unreadable.
BridgeError parse_bridge_error(std::string_view text) {
  auto whole = [&] { return failure("CAPTURE_FAILED", std::string(text)); };
  auto parsed = base::json::parse(text);
  if (!parsed || !parsed->is_object()) return whole();
  const auto* code = parsed->find("code");
  const auto* message = parsed->find("message");
  if (code == nullptr || message == nullptr || !code->is_string() || !message->is_string())
    return whole();
  BridgeError error{*code->as_string(), *message->as_string(), false};
  if (const auto* only = parsed->find("microphoneOnlyAvailable"); only != nullptr) {
    if (only->is_bool())
      error.microphone_only_available = *only->as_bool();
    else if (!only->is_null())
      return whole();
  }
  return error;
}

std::expected<minutes::records::PlatformCaptureReport, std::string> read_capture_report(std::string_view text) {
  auto report = base::json::read<minutes::records::PlatformCaptureReport>(text);
  if (!report) return std::unexpected(report.error().message);
  return std::move(*report);
}

std::expected<PlatformCapture::Started, BridgeError> PlatformCapture::start(
    const std::filesystem::path& archive_dir, bool allow_microphone_only) {
  auto dir = c_text(archive_dir.string(), "ARCHIVE_INVALID_PATH",
                    "Minutes archive path contains NUL");
  if (!dir) return std::unexpected(std::move(dir.error()));
  char* text = nullptr;
  MinutesCapture* handle = minutes_capture_start(dir->c_str(), allow_microphone_only, &text);
  // The text is an error object when the handle is null and the first report otherwise, so it is
  // taken before the two cases part.
  auto taken = take_bridge_string(text);
  if (handle == nullptr) {
    if (!taken) return std::unexpected(std::move(taken.error()));
    return std::unexpected(parse_bridge_error(*taken));
  }
  // Owned from here on, so that the early returns below, an unreadable report included, do not
  // leave a capture running without an owner.
  PlatformCapture capture(handle);
  if (!taken) return std::unexpected(std::move(taken.error()));  // the drop stops the capture
  auto report = read_capture_report(*taken);
  if (!report)
    return std::unexpected(unreadable("parse macOS capture response: ", report.error()));
  return Started{std::move(capture), std::move(*report)};
}

// The source is left with a null handle, so its destructor does not stop the capture that moved
// here.
PlatformCapture::PlatformCapture(PlatformCapture&& other) noexcept
    : pen_(std::move(other.pen_)), handle_(std::exchange(other.handle_, nullptr)) {}

PlatformCapture& PlatformCapture::operator=(PlatformCapture&& other) noexcept {
  if (this != &other) {
    // `old` takes the present capture and stops it at the end of this block, once the new one is
    // in place. Without the self check above, assigning an object to itself would stop its own
    // capture.
    PlatformCapture old(std::move(*this));
    pen_ = std::move(other.pen_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

PlatformCapture::~PlatformCapture() {
  stop_discarding(handle_);
  if (auto pen = std::move(pen_)) (void)pen->stop();
}

// The pen's error always goes into its own field. It becomes the degradation reason only when
// `touch_degradation` is set and the report is not degraded yet, so a reason the capture gave
// itself is kept.
void PlatformCapture::merge_pen(minutes::records::PlatformCaptureReport& report, bool touch_degradation) {
  if (!pen_) return;
  report.recording_pen = pen_->poll();
  if (auto error = pen_->error()) {
    report.recording_pen_error = *error;
    if (touch_degradation && !report.degraded) {
      report.degraded = true;
      report.degradation_reason = *error;
    }
  }
}

std::expected<minutes::records::PlatformCaptureReport, BridgeError> PlatformCapture::status() {
  char* text = nullptr;
  const bool ok = minutes_capture_status(handle_, &text);
  auto report = answer(ok, text, "parse macOS capture status: ");
  if (!report) return report;
  merge_pen(*report, true);
  return report;
}

std::expected<minutes::records::PlatformCaptureReport, BridgeError> PlatformCapture::set_paused(bool paused) {
  char* text = nullptr;
  const bool ok = minutes_capture_pause(handle_, paused, &text);
  auto report = answer(ok, text, "parse macOS capture pause response: ");
  if (!report) return report;
  // The pen follows only after the capture has accepted the change: a refused pause returns above
  // and leaves both as they were. The merge comes last, so the pen is polled after it was told.
  if (pen_) pen_->set_paused(paused);
  merge_pen(*report, false);
  return report;
}

// Shared by the switches that take one flag; `entry` is the C function to call and `name` only
// words the message for an unreadable report.
std::expected<minutes::records::PlatformCaptureReport, BridgeError> PlatformCapture::apply_toggle(
    bool flag, CaptureToggle entry, std::string_view name) {
  char* text = nullptr;
  const bool ok = entry(handle_, flag, &text);
  return answer(ok, text, "parse macOS " + std::string(name) + " response: ");
}

std::expected<minutes::records::PlatformCaptureReport, BridgeError> PlatformCapture::set_microphone_muted(
    bool muted) {
  return apply_toggle(muted, minutes_capture_set_microphone_muted, "microphone mute");
}

std::expected<minutes::records::PlatformCaptureReport, BridgeError> PlatformCapture::set_system_audio_paused(
    bool paused) {
  return apply_toggle(paused, minutes_capture_set_system_audio_paused, "system audio pause");
}

std::expected<minutes::records::PlatformCaptureReport, BridgeError> PlatformCapture::set_microphone_device(
    std::string_view device_id) {
  auto id = c_text(device_id, "INVALID_DEVICE_ID", "microphone device id contains NUL");
  if (!id) return std::unexpected(std::move(id.error()));
  char* text = nullptr;
  const bool ok = minutes_capture_set_microphone_device(handle_, id->c_str(), &text);
  return answer(ok, text, "parse microphone switch response: ");
}

std::expected<minutes::records::PlatformCaptureReport, BridgeError> PlatformCapture::stop() {
  // Given up before the call, so whatever the answer, the destructor does not stop this handle
  // again. On an error answer the pen stays in `pen_`, and the destructor stops it.
  MinutesCapture* handle = std::exchange(handle_, nullptr);
  char* text = nullptr;
  const bool ok = minutes_capture_stop(handle, &text);
  auto report = answer(ok, text, "parse macOS capture stop response: ");
  if (!report) return report;
  if (auto pen = std::move(pen_)) {
    auto final_state = pen->stop();
    // A pen that fails to stop leaves only its error text in the report. One that stops but
    // carries an error also marks the report degraded, unless the capture had already done so with
    // its own reason.
    if (!final_state) {
      report->recording_pen_error = final_state.error();
    } else {
      report->recording_pen = final_state->state;
      if (final_state->error) {
        report->recording_pen_error = *final_state->error;
        if (!report->degraded) {
          report->degraded = true;
          report->degradation_reason = *final_state->error;
        }
      }
    }
  }
  return report;
}

void PlatformCapture::set_frame_observer(PcmFrameObserver observer) {
  // The namespace is spelled out because the member of the same name hides the free function
  // inside the class.
  capture::set_frame_observer(handle_, std::move(observer));
}

std::expected<minutes::records::AudioProbeReport, BridgeError> probe_audio_sources() {
  auto taken = take_bridge_string(minutes_capture_probe());
  if (!taken) return std::unexpected(std::move(taken.error()));
  auto probe = base::json::read<minutes::records::AudioProbeReport>(*taken);
  if (!probe)
    return std::unexpected(failure("INVALID_PROBE_RESPONSE",
                                   "parse macOS audio probe response: " + probe.error().message));
  return std::move(*probe);
}

// The list is passed on as JSON text without being parsed, so only a missing answer is an error
// here; a malformed list is left for the caller to notice.
std::expected<std::string, BridgeError> list_microphone_devices_json() {
  return take_bridge_string(minutes_capture_input_devices());
}

}  // namespace minutes::capture
