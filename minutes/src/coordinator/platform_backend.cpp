/*
 * Adapts the platform's audio capture to the coordinator's CaptureBackend and RecordingCapture
 * interfaces. The factory at the end returns a backend whose start() wraps a running capture in a
 * PlatformRecording, and later control calls go through that object. Bridge errors are turned into
 * CaptureFailure on the way out, while the pen calls report plain strings. The pen functions sit
 * in one shared const PenSupport held by the backend and the recordings it starts, so a recording
 * can outlive its backend and still attach a pen.
 */
#include "minutes/coordinator/platform_backend.hpp"

#include <utility>

namespace minutes::coordinator {
namespace {

CaptureFailure failure_of(const capture::BridgeError& e) {
  return {e.code, e.message, e.microphone_only_available};
}

// Passes a value through by move and turns a BridgeError into a CaptureFailure, so the forwarding
// methods below need no error handling of their own.
template <class T>
CaptureResult<T> lift(std::expected<T, capture::BridgeError> result) {
  if (!result) return std::unexpected(failure_of(result.error()));
  return std::move(*result);
}

class PlatformRecording final : public RecordingCapture {
 public:
  PlatformRecording(capture::PlatformCapture capture, std::shared_ptr<const PenSupport> pen)
      : capture_(std::move(capture)), pen_support_(std::move(pen)) {}

  CaptureResult<minutes::records::PlatformCaptureReport> status() override { return lift(capture_.status()); }
  CaptureResult<minutes::records::PlatformCaptureReport> set_paused(bool paused) override {
    return lift(capture_.set_paused(paused));
  }
  CaptureResult<minutes::records::PlatformCaptureReport> set_microphone_muted(bool muted) override {
    return lift(capture_.set_microphone_muted(muted));
  }
  CaptureResult<minutes::records::PlatformCaptureReport> set_system_audio_paused(bool paused) override {
    return lift(capture_.set_system_audio_paused(paused));
  }
  CaptureResult<minutes::records::PlatformCaptureReport> set_microphone_device(std::string_view id) override {
    return lift(capture_.set_microphone_device(id));
  }
  CaptureResult<minutes::records::PlatformCaptureReport> stop() override { return lift(capture_.stop()); }

  std::expected<minutes::records::PlatformCaptureReport, std::string> attach_pen(
      std::unique_ptr<PenConnection> pen, const std::filesystem::path& folder) override {
    // The function may be unset, so it is tested before the call. The connection was handed over
    // to this method, so this early return has to close it; a null pen is tolerated here.
    if (!pen_support_->start_live_capture) {
      if (pen) pen->stop_and_close();
      return std::unexpected(std::string("recording pen capture is not available"));
    }
    auto live = pen_support_->start_live_capture(std::move(pen), folder);
    if (!live) return std::unexpected(live.error());
    // From here capture_ owns the live pen capture, and detach_pen finds it through
    // capture_.pen().
    capture_.attach_pen(std::move(*live));
    auto report = capture_.status();
    if (!report) return std::unexpected(report.error().display());
    return std::move(*report);
  }

  // An empty optional means that no pen was attached, which differs from an error, where a pen was
  // attached but its stop failed.
  std::optional<std::expected<PenCaptureEnd, std::string>> detach_pen() override {
    capture::LivePenCapture* pen = capture_.pen();
    if (!pen) return std::nullopt;
    auto ended = pen->stop();
    // The pen is dropped before the result is checked, so a failed stop detaches it too. The raw
    // pointer must not be used after this line; `ended` is a local result and stays usable.
    capture_.attach_pen(nullptr);  // the stopped pen capture goes
    if (!ended) return std::unexpected(ended.error());
    return PenCaptureEnd{ended->state, ended->error};
  }

 private:
  capture::PlatformCapture capture_;
  std::shared_ptr<const PenSupport> pen_support_;
};

class PlatformBackend final : public CaptureBackend {
 public:
  PlatformBackend(PenSupport pen, capture::PcmFrameObserver frames)
      : pen_(std::make_shared<const PenSupport>(std::move(pen))), frames_(std::move(frames)) {}

  CaptureResult<StartedCapture> start(const std::filesystem::path& folder,
                                      bool allow_microphone_only) override {
    auto started = capture::PlatformCapture::start(folder, allow_microphone_only);
    if (!started) return std::unexpected(failure_of(started.error()));
    // An empty observer is not installed. frames_ is passed without a move, so the backend keeps
    // it for the next start().
    if (frames_) started->capture.set_frame_observer(frames_);
    return StartedCapture{std::make_unique<PlatformRecording>(std::move(started->capture), pen_),
                          std::move(started->report)};
  }
  CaptureResult<minutes::records::AudioProbeReport> probe() override {
    return lift(capture::probe_audio_sources());
  }
  CaptureResult<std::string> input_devices_json() override {
    return lift(capture::list_microphone_devices_json());
  }
  std::expected<ConnectedPenLink, std::string> connect_pen(std::string_view device_id,
                                                           std::chrono::seconds timeout) override {
    // An unset connect function means this build or setup has no pen support, and the caller gets
    // an error text instead of a failed call.
    if (!pen_->connect) return std::unexpected(std::string("recording pen support is not available"));
    return pen_->connect(device_id, timeout);
  }

 private:
  std::shared_ptr<const PenSupport> pen_;
  capture::PcmFrameObserver frames_;
};

}  // namespace

std::shared_ptr<CaptureBackend> platform_capture_backend(PenSupport pen,
                                                         capture::PcmFrameObserver frames) {
  return std::make_shared<PlatformBackend>(std::move(pen), std::move(frames));
}

}  // namespace minutes::coordinator
