// The stop of the native capture: the part files are finished first, then the sound server is
// let go of the system audio and the microphone on a thread of its own, each within its wait;
// a teardown that takes longer goes on in the background and deletes the capture at its end.
#include "native_capture.hpp"

void MinutesCapture::shutdown() {
  stopping_ = true;
  if (teardown_.joinable()) teardown_.join();
  if (loop_ != nullptr) {
    pa_threaded_mainloop_lock(loop_);
    stop_microphone();
    close_stream(sys_);
    pa_threaded_mainloop_unlock(loop_);
    release_loop();
  }
  writer_.finish();
}

void MinutesCapture::release_loop() {
  pa_threaded_mainloop_lock(loop_);
  drop_context();
  if (timer_ != nullptr) {
    pa_threaded_mainloop_get_api(loop_)->time_free(timer_);
    timer_ = nullptr;
  }
  if (watchdog_ != nullptr) {
    pa_threaded_mainloop_get_api(loop_)->time_free(watchdog_);
    watchdog_ = nullptr;
  }
  if (first_buffer_timer_ != nullptr) {
    pa_threaded_mainloop_get_api(loop_)->time_free(first_buffer_timer_);
    first_buffer_timer_ = nullptr;
  }
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
}

void MinutesCapture::teardown() {
  auto step_done = [&](int step) {
    std::lock_guard lock(teardown_mutex_);
    teardown_step_ = step;
    teardown_done_.notify_all();
  };
  pa_threaded_mainloop_lock(loop_);
  close_stream(sys_);
  pa_threaded_mainloop_unlock(loop_);
  step_done(1);
  pa_threaded_mainloop_lock(loop_);
  stop_microphone();
  pa_threaded_mainloop_unlock(loop_);
  step_done(2);
  release_loop();
  std::unique_lock lock(teardown_mutex_);
  teardown_step_ = 3;
  teardown_done_.notify_all();
  if (orphaned_) {
    lock.unlock();
    delete this;
  }
}

void MinutesCapture::release(std::unique_ptr<MinutesCapture> capture) {
  if (capture == nullptr) return;
  std::unique_lock lock(capture->teardown_mutex_);
  if (capture->teardown_.joinable() && capture->teardown_step_ < 3) {
    capture->orphaned_ = true;
    capture->teardown_.detach();
    lock.unlock();
    (void)capture.release();
    return;
  }
  lock.unlock();
  capture.reset();  // the teardown is over: joined by the destructor
}

void MinutesCapture::stop() {
  if (stopped_) return;
  stopped_ = true;
  // Stopping first, so that no buffer is taken once the pause is over; then an open pause ends
  // before the streams are torn down: the teardown's own time is not paused time.
  stopping_ = true;
  {
    std::lock_guard lock(mutex_);
    if (paused_ && paused_at_) paused_total_ += Clock::now() - *paused_at_;
    paused_at_.reset();
    paused_ = false;
  }
  // The part files are finished and closed before the sound server is asked for anything: what
  // was recorded is kept whatever the teardown does.
  writer_.finish();
  bool system_stopped = true;
  bool microphone_stopped = true;
  if (loop_ != nullptr) {
    teardown_ = std::thread([this] { teardown(); });
    std::unique_lock wait(teardown_mutex_);
    system_stopped =
        teardown_done_.wait_for(wait, kSystemAudioStopWait, [&] { return teardown_step_ >= 1; });
    wait.unlock();
    if (!system_stopped) {
      std::lock_guard lock(mutex_);
      system_audio_error_ = std::string(kSystemAudioStopTimedOut);
    }
    wait.lock();
    microphone_stopped =
        teardown_done_.wait_for(wait, kMicrophoneTeardownWait, [&] { return teardown_step_ >= 2; });
  }
  if (!microphone_stopped) {
    {
      std::lock_guard lock(mutex_);
      degraded_ = true;
      degradation_reason_ = std::string(kMicrophoneTeardownPending);
    }
    telemetry("microphone_teardown_timeout", {});
  }
  std::lock_guard lock(mutex_);
  mic_.active = false;
  sys_.active = false;
  mic_.started = false;
  sys_.started = false;
  // The system audio's source format is released with its stream.
  sys_.source_rate = sys_.source_channels = 0;
}
