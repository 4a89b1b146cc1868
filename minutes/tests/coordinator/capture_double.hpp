// A capture layer for the coordinator's tests: it writes a second of microphone audio into the
// archive folder at start, answers with the reports and failures a test sets, and counts the
// calls the coordinator makes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "minutes/coordinator/capture_backend.hpp"

namespace minutes::coordinator::testing {

// Stands in for real audio hardware: one script object is shared by the backend, the captures it
// starts and the pens it connects, so a test can change answers while they run and read the counts
// after they are gone. Most calls first log their name through note, then take the mutex again to
// read the scripted failure or report. A pen travels from connect_pen to attach_pen, which takes
// ownership, and ends in detach_pen or with its capture. The mutex is not recursive, so logging,
// closing a pen and creating or dropping a capture must happen while it is not held.
struct CaptureScript {
  std::mutex mutex;
  minutes::records::PlatformCaptureReport report;  // answered by every successful call
  // A failure is not used up by the call it fails: it is returned again until the test resets it.
  // switch_failure serves muting, pausing the system audio and changing the microphone alike.
  std::optional<CaptureFailure> start_failure, pause_failure, stop_failure, switch_failure,
      status_failure;
  std::optional<std::string> pen_attach_failure;
  bool throw_on_status = false;
  std::vector<std::string> calls;  // "start", "pause:1", "stop", "attach_pen", ...
  // Follows the lifetime of the capture objects, not stop(): a stopped capture still counts until
  // it is destroyed.
  int captures_alive = 0;
  int pens_closed = 0;
  std::vector<std::string> devices_switched;

  // A pen connection waits here while `hold_pen_connect` is set.
  bool hold_pen_connect = false;
  // Set under the mutex just before the wait, so a test can wait on pen_cv until a connection is
  // really in progress. To release it, clear hold_pen_connect under the mutex and notify pen_cv.
  bool pen_connect_waiting = false;
  std::condition_variable pen_cv;
  std::optional<std::string> pen_connect_failure;

  void note(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  // Matches the whole text: after "pause:1", "pause:0", "pause:1", count("pause:1") is 2 and
  // count("pause") is 0.
  int count(const std::string& call) {
    std::lock_guard lock(mutex);
    int n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }
};

class DoublePen final : public PenConnection {
 public:
  explicit DoublePen(std::shared_ptr<CaptureScript> script) : script_(std::move(script)) {}
  ~DoublePen() override {
    // A pen dropped without a stop still raises pens_closed but leaves no "pen_stop_and_close" in
    // the calls, which tells the two endings apart.
    if (!closed_) close();
  }
  void stop_and_close() override {
    script_->note("pen_stop_and_close");
    close();
  }

 private:
  void close() {
    closed_ = true;
    std::lock_guard lock(script_->mutex);
    ++script_->pens_closed;
  }
  std::shared_ptr<CaptureScript> script_;
  bool closed_ = false;
};

class DoubleCapture final : public RecordingCapture {
 public:
  explicit DoubleCapture(std::shared_ptr<CaptureScript> script) : script_(std::move(script)) {
    std::lock_guard lock(script_->mutex);
    ++script_->captures_alive;
  }
  ~DoubleCapture() override {
    // The lock ends with this body, before pen_ is destroyed; a pen still attached needs the same
    // mutex to count its closing.
    std::lock_guard lock(script_->mutex);
    --script_->captures_alive;
  }

  CaptureResult<minutes::records::PlatformCaptureReport> status() override {
    script_->note("status");
    // Thrown after the note, so a crashing status call is still counted.
    if (script_->throw_on_status) throw std::runtime_error("capture layer crashed");
    return answer(script_->status_failure);
  }
  CaptureResult<minutes::records::PlatformCaptureReport> set_paused(bool paused) override {
    script_->note(paused ? "pause:1" : "pause:0");
    return answer(script_->pause_failure);
  }
  CaptureResult<minutes::records::PlatformCaptureReport> set_microphone_muted(bool muted) override {
    script_->note(muted ? "mute:1" : "mute:0");
    return answer(script_->switch_failure);
  }
  CaptureResult<minutes::records::PlatformCaptureReport> set_system_audio_paused(bool paused) override {
    script_->note(paused ? "system_pause:1" : "system_pause:0");
    return answer(script_->switch_failure);
  }
  CaptureResult<minutes::records::PlatformCaptureReport> set_microphone_device(std::string_view id) override {
    script_->note("device:" + std::string(id));
    return answer(script_->switch_failure);
  }
  CaptureResult<minutes::records::PlatformCaptureReport> stop() override {
    script_->note("stop");
    return answer(script_->stop_failure);
  }
  std::expected<minutes::records::PlatformCaptureReport, std::string> attach_pen(
      std::unique_ptr<PenConnection> pen, const std::filesystem::path&) override {
    script_->note("attach_pen");
    std::optional<std::string> failure;
    minutes::records::PlatformCaptureReport report;
    {
      // Copied out in a scope of its own, because stop_and_close below locks the same mutex.
      std::lock_guard lock(script_->mutex);
      failure = script_->pen_attach_failure;
      report = script_->report;
    }
    if (failure) {
      pen->stop_and_close();
      return std::unexpected(*failure);
    }
    pen_ = std::move(pen);
    // Only this returned copy shows the pen as active; later status answers come from the script's
    // report, which stays as the test set it.
    report.recording_pen.active = true;
    return report;
  }
  std::optional<std::expected<PenCaptureEnd, std::string>> detach_pen() override {
    script_->note("detach_pen");
    // No pen was attached, or an earlier detach already took it.
    if (!pen_) return std::nullopt;
    pen_->stop_and_close();
    pen_.reset();
    return PenCaptureEnd{minutes::records::AudioSourceState{}, std::nullopt};
  }

 private:
  // The failure comes by reference so that it is read only once the lock is held.
  CaptureResult<minutes::records::PlatformCaptureReport> answer(const std::optional<CaptureFailure>& failure) {
    std::lock_guard lock(script_->mutex);
    if (failure) return std::unexpected(*failure);
    return script_->report;
  }
  std::shared_ptr<CaptureScript> script_;
  std::unique_ptr<PenConnection> pen_;
};

class DoubleBackend final : public CaptureBackend {
 public:
  explicit DoubleBackend(std::shared_ptr<CaptureScript> script) : script_(std::move(script)) {}

  CaptureResult<StartedCapture> start(const std::filesystem::path& folder, bool) override {
    script_->note("start");
    {
      std::lock_guard lock(script_->mutex);
      // A refused start leaves no part file behind.
      if (script_->start_failure) return std::unexpected(*script_->start_failure);
    }
    // One second of a quiet tone on the microphone.
    std::ofstream part(folder / "microphone.part.pcm", std::ios::binary);
    for (int i = 0; i < 16000; ++i) {
      // A ramp repeated every 32 samples, from -3200 at i = 0 to 3000 at i = 31.
      const std::int16_t sample = static_cast<std::int16_t>((i % 32) * 200 - 3200);
      part.write(reinterpret_cast<const char*>(&sample), sizeof sample);
    }
    // Built before the lock is taken, since its constructor locks the script's mutex too.
    auto capture = std::make_unique<DoubleCapture>(script_);
    std::lock_guard lock(script_->mutex);
    return StartedCapture{std::move(capture), script_->report};
  }
  CaptureResult<minutes::records::AudioProbeReport> probe() override {
    minutes::records::AudioProbeReport report;
    report.microphone.available = true;
    return report;
  }
  CaptureResult<std::string> input_devices_json() override {
    return std::string(R"({"devices":[{"id":"auto","name":"自动选择"}]})");
  }
  std::expected<ConnectedPenLink, std::string> connect_pen(std::string_view device_id,
                                                           std::chrono::seconds) override {
    script_->note("connect_pen:" + std::string(device_id));
    std::unique_lock lock(script_->mutex);
    script_->pen_connect_waiting = true;
    script_->pen_cv.notify_all();
    // The wait gives up the mutex, so other calls go on meanwhile. The timeout argument is not
    // applied: a held connection lasts until the test releases it.
    script_->pen_cv.wait(lock, [&] { return !script_->hold_pen_connect; });
    script_->pen_connect_waiting = false;
    // Read after the wait, so a test can decide the outcome while the connection is held.
    if (script_->pen_connect_failure) return std::unexpected(*script_->pen_connect_failure);
    ConnectedPenLink link;
    link.state.connected = true;
    link.state.device_id = std::string(device_id);
    link.state.device_name = "Pen";
    link.connection = std::make_unique<DoublePen>(script_);
    return link;
  }

 private:
  std::shared_ptr<CaptureScript> script_;
};

}  // namespace minutes::coordinator::testing
