// The native capture behind the C interface: the microphone and the system audio (the monitor of
// the default sink) recorded from the sound server as 16 kHz mono signed 16-bit PCM, which the
// server resamples to, appended to the archive's part files by the part writer.
//
// All sound-server work runs on the threaded main loop's thread. The connection and each stream
// are kept alive by `reconcile`: after the server went away, a source vanished, the default
// changed or the user picked another microphone, it brings the streams back to what is wanted;
// a track that comes back after a gap is padded with silence up to the other track and the
// recording's clock, so that both stay aligned and nothing already written is touched.
#include "native_capture.hpp"

namespace {

char* dup_text(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, text.data(), text.size() + 1);
  return out;
}

std::string error_object(std::string_view code, std::string_view message, bool mic_only) {
  return Value::object({{"code", Value(code)},
                        {"message", Value(message)},
                        {"microphoneOnlyAvailable", Value(mic_only)}})
      .to_string();
}

void put(char** out, const std::string& text) {
  if (out != nullptr) *out = dup_text(text);
}

Value optional_text(const std::optional<std::string>& text) {
  return text ? Value(*text) : Value(nullptr);
}

void feed_silence(const cap::PcmFrameObserver& observer, CaptureSource source,
                  std::uint64_t frames) {
  static constexpr std::array<std::uint8_t, 64000> kSilence{};
  for (std::uint64_t left = frames * 2; left > 0;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kSilence.size()));
    observer(source, std::span(kSilence.data(), n));
    left -= n;
  }
}

}  // namespace


// ---------------------------------------------------------------------------------------------
// Start and report (the stop is in native_capture_stop.cpp)

std::optional<std::string> MinutesCapture::start(bool allow_microphone_only,
                                                 bool& microphone_only_available) {
  microphone_only_available = false;
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) return error_object("MICROPHONE_UNAVAILABLE", "out of memory", false);
  pa_threaded_mainloop_set_name(loop_, "minutes-capture");
  // The microphone first: the system audio is asked for once the microphone records.
  mic_.wanted = true;
  pa_threaded_mainloop_lock(loop_);
  connect_context();
  const bool loop_started = pa_threaded_mainloop_start(loop_) >= 0;
  pa_threaded_mainloop_unlock(loop_);
  if (!loop_started) {
    return error_object("MICROPHONE_UNAVAILABLE", "start the sound server thread failed", false);
  }
  auto settled = [&](const Track& t) { return t.ever_ready || t.failure.has_value(); };
  std::unique_lock lock(mutex_);
  const bool mic_answered = changed_.wait_for(lock, kMicrophoneStartWait, [&] { return settled(mic_); });
  if (!mic_.ever_ready) {
    std::string message = mic_.failure.value_or(mic_answered ? "microphone capture is unavailable"
                                                             : "microphone engine start timed out while switching audio routes");
    lock.unlock();
    if (!mic_answered) telemetry("microphone_engine_start_timeout", {});
    shutdown();
    return error_object("MICROPHONE_UNAVAILABLE", message, false);
  }
  lock.unlock();
  pa_threaded_mainloop_lock(loop_);
  sys_.wanted = true;
  schedule_reconcile(0);
  pa_threaded_mainloop_unlock(loop_);
  lock.lock();
  const bool answered = changed_.wait_for(lock, kStartWait, [&] { return settled(sys_); });
  if (!sys_.ever_ready) {
    std::string message = !answered ? std::string("timed out while starting system audio capture")
                                    : sys_.failure.value_or("system audio capture is unavailable");
    if (!allow_microphone_only) {
      lock.unlock();
      shutdown();
      microphone_only_available = true;
      return error_object("SYSTEM_AUDIO_UNAVAILABLE", message, true);
    }
    // Microphone only was asked for: the recording is degraded, not failing, so the missing
    // system audio is its degradation reason and no source error.
    degraded_ = true;
    degradation_reason_ = message;
    lock.unlock();
    // The recording goes on with the microphone alone: the system audio is not tried again.
    pa_threaded_mainloop_lock(loop_);
    sys_.wanted = false;
    close_stream(sys_);
    pa_threaded_mainloop_unlock(loop_);
    lock.lock();
    sys_.active = false;
    sys_.started = false;
    sys_.stream_rate = sys_.stream_channels = 0;
    sys_.source_rate = sys_.source_channels = 0;
  }
  started_at_ = Clock::now();
  return std::nullopt;
}

void MinutesCapture::set_paused(bool paused) {
  std::lock_guard lock(mutex_);
  if (paused && !paused_) {
    paused_ = true;
    paused_at_ = Clock::now();
  } else if (!paused && paused_) {
    if (paused_at_) paused_total_ += Clock::now() - *paused_at_;
    paused_at_.reset();
    paused_ = false;
  }
}

std::string MinutesCapture::report() {
  std::lock_guard lock(mutex_);
  auto source = [&](const Track& t) {
    const std::uint64_t frames = written_frames(t.source);
    const bool active = t.source == CaptureSource::SystemAudio ? t.started : t.active;
    Value v = Value::object({{"active", Value(active || frames > 0)},
                             {"muted", Value(t.muted)},
                             {"frames", Value(frames)},
                             {"sampleRate", Value(16000.0)},
                             {"channels", Value(1u)}});
    if (t.source == CaptureSource::Microphone) {
      v.set("voiceProcessing", Value(voice_processing_));
      // The trial switch as it stands now, not as it stood at the last microphone open.
      v.set("voiceProcessingPoc", Value(minutes::realtime::mixer::native_voice_processing_poc_enabled()));
      v.set("voiceProcessingError", optional_text(voice_processing_error_));
      v.set("deviceId", t.device_id.empty() ? Value(nullptr) : Value(t.device_id));
    } else {
      v.set("sourceSampleRate", Value(static_cast<double>(t.source_rate)));
      v.set("sourceChannels", Value(t.source_channels));
    }
    return v;
  };
  const double elapsed = unpaused_seconds_locked();
  auto error_of = [&](const std::optional<std::string>& own, CaptureSource s) {
    auto file = writer_.error(s);
    return file ? file : own;
  };
  return Value::object(
             {{"microphone", source(mic_)},
              {"systemAudio", source(sys_)},
              {"elapsedSeconds", Value(elapsed)},
              {"degraded", Value(degraded_)},
              {"degradationReason", optional_text(degradation_reason_)},
              {"microphoneError", optional_text(error_of(microphone_error_, CaptureSource::Microphone))},
              {"systemAudioError",
               optional_text(error_of(system_audio_error_, CaptureSource::SystemAudio))},
              {"microphoneRouteGeneration", Value(route_generation_)}})
      .to_string();
}

bool MinutesCapture::switch_microphone(std::string_view id) {
  if (stopping_ || loop_ == nullptr) return false;
  {
    std::lock_guard lock(mutex_);
    switch_request_ = id.empty() ? std::string(cap::kAutoDevice) : std::string(id);
  }
  pa_threaded_mainloop_lock(loop_);
  schedule_reconcile(0);
  pa_threaded_mainloop_unlock(loop_);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The loop thread

void MinutesCapture::telemetry(std::string_view event,
                               std::vector<diag::DiagnosticField> fields) {
  // The native capture's own lines: the event's fields, then the fixed keys and the counters.
  Value line = Value::empty_object();
  for (auto& [key, value] : fields) line.set(key, std::move(value));
  line.set("schemaVersion", Value(1u));
  line.set("timestamp", Value(diag::diagnostic_timestamp(std::chrono::system_clock::now())));
  line.set("event", Value(event));
  line.set("source", Value("microphone_native"));
  line.set("microphoneFrames", Value(written_frames(CaptureSource::Microphone)));
  {
    std::lock_guard lock(mutex_);
    line.set("microphoneBufferCount", Value(mic_.buffers));
    line.set("microphoneWrittenBufferCount", Value(mic_.written_buffers));
    line.set("microphoneNonSilentBufferCount", Value(mic_.non_silent_buffers));
    line.set("microphoneConversionFailures", Value(mic_.conversion_failures));
  }
  std::string text = line.to_string() + "\n";
  const auto path = folder_ / diag::kAudioTelemetryFile;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

void MinutesCapture::connect_context() {
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), cap::kClientName.data());
  if (context_ == nullptr) return schedule_reconcile(kRetryMicros);
  pa_context_set_state_callback(context_, context_state_cb, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    // The state callback has seen the failure and scheduled the next try.
  }
}

void MinutesCapture::drop_context() {
  reconcile_running_ = false;
  cap::close_connection(context_, gather_);
}

void MinutesCapture::context_state_cb(pa_context* c, void* data) {
  auto* self = static_cast<MinutesCapture*>(data);
  const pa_context_state_t state = pa_context_get_state(c);
  if (state == PA_CONTEXT_READY) {
    self->connected_once_ = true;
    pa_context_set_subscribe_callback(c, subscribe_cb, self);
    if (pa_operation* op = pa_context_subscribe(
            c,
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                                PA_SUBSCRIPTION_MASK_SINK |
                                                PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr))
      pa_operation_unref(op);
    self->context_lost_ = false;
    self->schedule_reconcile(0);
    return;
  }
  if (PA_CONTEXT_IS_GOOD(state) || self->stopping_) return;
  // The server went away (or never came): every stream is gone with it.
  const std::string cause =
      std::string(self->connected_once_ ? "sound server connection lost: "
                                        : "connect sound server: ") +
      pa_strerror(pa_context_errno(c));
  const bool had_microphone = self->mic_.stream != nullptr;
  for (Track* t : {&self->mic_, &self->sys_}) {
    const bool had = t->stream != nullptr;
    self->close_stream(*t);
    std::lock_guard lock(self->mutex_);
    t->active = false;
    if (had || !t->ever_ready) t->failure = cause;
    if (had && t == &self->mic_) self->microphone_error_ = cause;
    if (had && t == &self->sys_) self->system_audio_error_ = cause;
    self->changed_.notify_all();
  }
  self->rebuild_opens_ = 0;
  self->reconnecting_ = true;
  // The microphone's stream went with the connection: its configuration changed and it no
  // longer runs.
  if (!self->context_lost_ && had_microphone) self->configuration_changed(false);
  self->context_lost_ = true;
  self->drop_context();
  self->schedule_reconcile(kRetryMicros);
}

void MinutesCapture::subscribe_cb(pa_context*, pa_subscription_event_type_t type, std::uint32_t,
                                  void* data) {
  auto* self = static_cast<MinutesCapture*>(data);
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER || facility == PA_SUBSCRIPTION_EVENT_SOURCE ||
      facility == PA_SUBSCRIPTION_EVENT_SINK)
    self->schedule_route_rebuild();
}

void MinutesCapture::timer_cb(pa_mainloop_api* api, pa_time_event* e, const struct timeval*,
                              void* data) {
  auto* self = static_cast<MinutesCapture*>(data);
  api->time_free(e);
  self->timer_ = nullptr;
  if (self->stopping_) return;
  if (self->context_ == nullptr) return self->connect_context();
  self->reconcile();
}

void MinutesCapture::schedule_reconcile(std::uint64_t micros) {
  if (stopping_ || loop_ == nullptr) return;
  auto* api = pa_threaded_mainloop_get_api(loop_);
  struct timeval tv {};
  pa_gettimeofday(&tv);
  pa_timeval_add(&tv, micros);
  if (timer_ != nullptr) {
    // An earlier wake-up wins over a later one.
    if (micros == 0) api->time_restart(timer_, &tv);
    return;
  }
  timer_ = api->time_new(api, &tv, timer_cb, this);
}

void MinutesCapture::schedule_route_rebuild() {
  if (timer_ != nullptr) return;
  schedule_reconcile(kRouteRebuildDelayMicros);
}

void MinutesCapture::rebuild_open_failed(std::optional<std::string> cause) {
  if (stopping_) return;
  if (rebuild_opens_ < kRebuildOpens) {
    ++rebuild_opens_;
    return schedule_reconcile(kSwitchRetryMicros);
  }
  rebuild_opens_ = 0;
  microphone_given_up_ = true;
  std::lock_guard lock(mutex_);
  microphone_error_ = cause ? std::move(*cause) : std::string("failed to rebuild microphone route");
}

void MinutesCapture::reconcile() {
  if (context_ == nullptr || pa_context_get_state(context_) != PA_CONTEXT_READY) return;
  if (reconcile_running_) {
    reconcile_again_ = true;
    return;
  }
  reconcile_running_ = true;
  gather_ = cap::gather_server_state(context_, [this](std::expected<cap::ServerState, std::string> state) {
    gather_ = nullptr;
    reconcile_running_ = false;
    if (stopping_) return;
    if (state) apply(*state);
    if (reconcile_again_) {
      reconcile_again_ = false;
      schedule_reconcile(0);
    }
  });
}

void MinutesCapture::switch_failed_unexpectedly(std::string_view reason) {
  {
    std::lock_guard lock(mutex_);
    microphone_error_ =
        reason.empty() ? "unexpected microphone switch exception" : std::string(reason);
  }
  telemetry("microphone_route_switch_failed", {});
}

void MinutesCapture::apply(const cap::ServerState& state) {
  bool retry = false;
  std::string requested;
  std::optional<std::string> request;
  const bool restarted = std::exchange(restart_requested_, false);
  {
    std::lock_guard lock(mutex_);
    requested = requested_mic_;
    request = std::exchange(switch_request_, std::nullopt);
    if (request) first_buffer_retries_ = 0;
  }
  if (request) {
    try {
      // The user's choice: taken up only when it names a microphone that is there; otherwise the
      // current one goes on.
      telemetry("microphone_route_switch_started", {{"selection", Value(*request)}});
      const cap::SourceEntry* chosen = cap::resolve_microphone(state, *request);
      if (chosen == nullptr) {
        {
          std::lock_guard lock(mutex_);
          microphone_error_ = "selected microphone is not currently available";
        }
        telemetry("microphone_route_switch_completed",
                  {{"success", Value(false)}, {"selection", Value(*request)}});
      } else {
        const std::string previous = switch_ ? switch_->previous : requested;
        bool capturing_now = false;
        {
          std::lock_guard lock(mutex_);
          capturing_now = last_buffer_at_ &&
                          std::chrono::system_clock::now() - *last_buffer_at_ < kCapturingNow;
        }
        const bool bound = mic_.stream != nullptr && mic_.active && mic_.device == chosen->name;
        if (bound && capturing_now && *request == previous) {
          switch_.reset();
          telemetry("microphone_route_switch_completed",
                    {{"success", Value(true)}, {"selection", Value(*request)}});
        } else {
          switch_ = PendingSwitch{*request, previous, false, 1, {}};
          stop_microphone();
          {
            std::lock_guard lock(mutex_);
            requested_mic_ = *request;
            mic_.active = false;
          }
          requested = *request;
        }
      }
    } catch (const std::exception& error) {
      // This runs inside the sound server's callback, where an escaping exception would end the
      // process: the switch is given up and the reason kept for the caller.
      switch_failed_unexpectedly(error.what());
    } catch (...) {
      switch_failed_unexpectedly("");
    }
  }
  // Microphone: the chosen identifier, falling back to "auto" when the chosen source is gone.
  const cap::SourceEntry* mic = cap::resolve_microphone(state, requested);
  if (mic == nullptr && switch_) {
    // The device of the switch went away before it opened.
    switch_open_failed("selected microphone is not currently available");
    if (std::exchange(property_change_pending_, false))
      telemetry("microphone_device_property_changed", {});
    if (apply_system_audio(state)) schedule_reconcile(kRetryMicros);
    return;
  }
  bool disconnected = false;
  if (mic == nullptr && requested != cap::kAutoDevice) {
    {
      std::lock_guard lock(mutex_);
      requested_mic_ = std::string(cap::kAutoDevice);
    }
    // The chosen microphone left the server: the selection falls back to the default input.
    telemetry("microphone_device_disconnected", {});
    disconnected = true;
    requested = std::string(cap::kAutoDevice);
    mic = cap::resolve_microphone(state, requested);
  }
  if (std::exchange(property_change_pending_, false))
    telemetry("microphone_device_property_changed", {});
  // A rebuild that gave up leaves the microphone stopped; only a microphone the user picks opens
  // it again.
  if (mic_.wanted && (!microphone_given_up_ || switch_)) {
    if (mic == nullptr) {
      constexpr std::string_view kMissing = "selected microphone is not currently available";
      if (rebuild_opens_ > 0 || (mic_.ever_ready && !restarted && !reconnecting_)) {
        // A rebuild that finds no microphone to open: each try counts as a failed open.
        stop_microphone();
        {
          std::lock_guard lock(mutex_);
          mic_.active = false;
          mic_.failure = std::string(kMissing);
          route_pending_ = true;
          changed_.notify_all();
        }
        if (rebuild_opens_ == 0) rebuild_opens_ = 1;
        rebuild_open_failed(std::string(kMissing));
      } else {
        mark_missing(mic_, microphone_error_, kMissing);
        retry = true;
      }
    } else if (mic_.stream == nullptr || mic_.device != mic->name) {
      const bool reopened = mic_.stream != nullptr || mic_.ever_ready;
      // The microphone the user picked, a restart of a stream that went silent and the raw open
      // after a voice processing that failed are not route changes: only the sound server's own
      // changes count for the route generation and fall under the rebuild's limit.
      const bool raw_recovery = raw_recovery_reason_.has_value();
      const bool route_change = reopened && !switch_ && !restarted && !raw_recovery;
      if (route_change && !reconnecting_ && rebuild_opens_ == 0) rebuild_opens_ = 1;
      if (mic_.stream != nullptr) {
        if (!disconnected && !switch_ && requested == cap::kAutoDevice) {
          // Following the system's default input: the default changed under the stream.
          Value actual(nullptr);
          {
            std::lock_guard lock(mutex_);
            if (!mic_.device_id.empty()) actual = Value(mic_.device_id);
          }
          telemetry("microphone_default_device_changed", {{"actualDevice", std::move(actual)}});
        }
        stop_microphone();
      }
      if (route_change) {
        std::lock_guard lock(mutex_);
        route_pending_ = true;
      }
      // The part file is opened once the microphone to record is known, before its stream.
      if (writer_.open(CaptureSource::Microphone)) {
        std::lock_guard lock(mutex_);
        mic_.failure = std::string(kMicrophoneFileUnavailable);
        microphone_error_ = mic_.failure;
        changed_.notify_all();
      } else {
        if (auto reason = std::exchange(raw_recovery_reason_, std::nullopt)) {
          // The raw open that follows a voice processing that failed.
          bool fallback = false;
          {
            std::lock_guard lock(mutex_);
            fallback = voice_processing_fallback_required_;
          }
          telemetry("voice_processing_route_recovery_delay",
                    {{"reason", Value(*reason)},
                     {"seconds", Value(static_cast<double>(kRawRecoveryMicros) / 1e6)},
                     {"fallbackRequired", Value(fallback)}});
        }
        if (decide_voice_processing(state, *mic)) {
          open_stream(mic_, *mic);
        } else {
          raw_recovery_reason_ = "voice_processing_enable_failed";
          schedule_reconcile(kRawRecoveryMicros);
        }
      }
    }
  }
  if (apply_system_audio(state) || retry) schedule_reconcile(kRetryMicros);
}

bool MinutesCapture::apply_system_audio(const cap::ServerState& state) {
  bool retry = false;
  // System audio: the monitor of the default sink.
  if (sys_.wanted) {
    const cap::SourceEntry* monitor =
        state.default_monitor.empty() ? nullptr : state.source_named(state.default_monitor);
    if (monitor == nullptr) {
      mark_missing(sys_, system_audio_error_, "the sound server has no default output to capture");
      retry = true;
    } else if (sys_.stream == nullptr || sys_.device != monitor->name) {
      if (sys_.stream != nullptr) close_stream(sys_);
      {
        std::lock_guard lock(mutex_);
        sys_.stream_rate = monitor->rate;
        sys_.stream_channels = monitor->channels;
      }
      open_stream(sys_, *monitor);
    }
  }
  return retry;
}

void MinutesCapture::mark_missing(Track& t, std::optional<std::string>& error,
                                  std::string_view reason) {
  const bool was_open = t.stream != nullptr;
  if (was_open) close_stream(t);
  std::lock_guard lock(mutex_);
  t.active = false;
  t.failure = std::string(reason);
  // A source already lost keeps the cause of its loss as the error.
  if (was_open) error = t.failure;
  changed_.notify_all();
}

void MinutesCapture::open_stream(Track& t, const cap::SourceEntry& source) {
  pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, 1};
  if (t.source == CaptureSource::Microphone) {
    // With voice processing a microphone of several channels is recorded as it is, and each
    // buffer is taken from its loudest channel; otherwise the server mixes it down.
    std::lock_guard lock(mutex_);
    if (voice_processing_ && source.channels > 1 && source.channels <= PA_CHANNELS_MAX)
      spec.channels = static_cast<std::uint8_t>(source.channels);
  }
  t.frame_channels = spec.channels;
  pa_stream* s =
      pa_stream_new(context_, t.source == CaptureSource::Microphone ? "microphone" : "system audio",
                    &spec, nullptr);
  if (s == nullptr) {
    if (t.source == CaptureSource::Microphone && rebuild_opens_ > 0)
      return rebuild_open_failed(std::nullopt);
    return schedule_reconcile(kRetryMicros);
  }
  auto* tag = new StreamTag{this, t.source};
  pa_stream_set_state_callback(s, stream_state_cb, tag);
  pa_stream_set_read_callback(s, stream_read_cb, tag);
  pa_stream_set_moved_callback(s, stream_moved_cb, tag);
  // 20 ms fragments keep the live path short.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.fragsize = 640 * spec.channels;
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                                    PA_STREAM_DONT_MOVE);
  t.stream = s;
  t.tag = tag;
  t.device = source.name;
  // Each open after the first continues the part file: its first buffer is lined up with the
  // other track. Not before: a track that never gets a sample stays empty, so that the final
  // recording can tell which track leads.
  {
    std::lock_guard lock(mutex_);
    if (t.ever_ready) t.pad_pending = true;
  }
  if (pa_stream_connect_record(s, source.name.c_str(), &attr, flags) < 0) {
    const std::string cause = "unable to open " + source.name + ": " +
                              pa_strerror(pa_context_errno(context_));
    close_stream(t);
    if (t.source == CaptureSource::Microphone && switch_) return switch_open_failed(cause);
    if (t.source == CaptureSource::Microphone && rebuild_opens_ > 0) return rebuild_open_failed(cause);
    schedule_reconcile(kRetryMicros);
    return;
  }
  std::lock_guard lock(mutex_);
  t.device_id = cap::device_identifier(source);
}

void MinutesCapture::stop_microphone() {
  if (mic_.stream == nullptr) return;
  telemetry("microphone_teardown_started", {});
  close_stream(mic_);
  std::string last;
  bool voice_processing = false;
  {
    std::lock_guard lock(mutex_);
    mic_.active = false;
    mic_.device_id.clear();  // no device is bound until the next open
    if (last_buffer_at_) last = diag::diagnostic_timestamp(*last_buffer_at_);
    voice_processing = voice_processing_;
  }
  // The echo canceller of this microphone ends with its stream.
  if (voice_processing && minutes::realtime::mixer::native_voice_processing_poc_enabled())
    telemetry("voice_processing_poc_teardown",
              {{"disabled", Value(true)}, {"error", Value(nullptr)}});
  telemetry("microphone_engine_stopped", {{"lastBufferAt", Value(last)}});
}

void MinutesCapture::switch_finished(bool success, const std::string& selection) {
  switch_.reset();
  telemetry("microphone_route_switch_completed",
            {{"success", Value(success)}, {"selection", Value(selection)}});
}

void MinutesCapture::switch_open_failed(const std::string& cause) {
  PendingSwitch& s = *switch_;
  if (s.opens < (s.restoring ? kRestoreOpens : kSwitchOpens)) {
    ++s.opens;
    return schedule_reconcile(kSwitchRetryMicros);
  }
  if (!s.restoring) {
    // The chosen device never opened: the one chosen before it is taken again.
    s.error = cause.empty() ? std::string("unable to switch microphone") : cause;
    s.restoring = true;
    s.opens = 1;
    {
      std::lock_guard lock(mutex_);
      requested_mic_ = s.previous;
    }
    return schedule_reconcile(0);
  }
  const std::string message = s.error + "; failed to restore previous microphone: " +
                              (cause.empty() ? std::string("unknown error") : cause);
  const std::string target = s.target;
  {
    std::lock_guard lock(mutex_);
    microphone_error_ = message;
  }
  switch_finished(false, target);
  // Neither device opened: the microphone stays stopped with the error.
  microphone_given_up_ = true;
}

void MinutesCapture::close_stream(Track& t) {
  if (t.stream == nullptr) return;
  pa_stream_set_state_callback(t.stream, nullptr, nullptr);
  pa_stream_set_read_callback(t.stream, nullptr, nullptr);
  pa_stream_set_moved_callback(t.stream, nullptr, nullptr);
  pa_stream_disconnect(t.stream);
  pa_stream_unref(t.stream);
  t.stream = nullptr;
  delete t.tag;
  t.tag = nullptr;
}

void MinutesCapture::stream_state_cb(pa_stream* s, void* data) {
  auto* tag = static_cast<StreamTag*>(data);
  MinutesCapture* self = tag->self;
  Track& t = self->track(tag->source);
  if (t.stream != s) return;
  const pa_stream_state_t state = pa_stream_get_state(s);
  if (state == PA_STREAM_READY) {
    bool append = false;
    bool voice_processing = false;
    bool poc = false;
    std::string actual;
    Value snapshot;
    {
      std::lock_guard lock(self->mutex_);
      append = t.ever_ready;
      actual = t.device_id;
      snapshot = self->route_snapshot_;
      poc = self->voice_processing_poc_;
      if (t.source == CaptureSource::Microphone) {
        self->first_buffer_pending_ = true;
        self->first_buffer_start_ = t.written_buffers;
        // A route rebuild that opened the microphone again clears no error: a microphone that
        // was lost under the recording stays reported, on whatever input it records now.
      }
      t.active = true;
      t.started = true;
      t.ever_ready = true;
      t.failure.reset();
      voice_processing = self->voice_processing_;
      self->changed_.notify_all();
    }
    if (t.source == CaptureSource::Microphone) {
      self->rebuild_opens_ = 0;
      self->microphone_given_up_ = false;
      self->reconnecting_ = false;
      self->telemetry("microphone_engine_started",
                      {{"append", Value(append)},
                       {"sampleRate", Value(16000.0)},
                       {"channels", Value(t.frame_channels)},  // as the stream records them
                       {"requestedDevice", Value(self->requested_microphone())},
                       {"actualDevice", actual.empty() ? Value(nullptr) : Value(actual)},
                       {"voiceProcessing", Value(voice_processing)}});
      if (poc) {
        self->telemetry("voice_processing_poc_started",
                        {{"voiceProcessing", Value(voice_processing)}, {"snapshot", snapshot}});
      }
      // The first-buffer check and the first window run side by side from the start.
      self->arm_first_buffer_check();
      self->arm_watchdog(kWatchdogWindowMicros);
      if (self->switch_) {
        const std::string target = self->switch_->target;
        if (self->switch_->restoring) {
          // The earlier device records again; the error says why the chosen one did not.
          std::lock_guard lock(self->mutex_);
          self->microphone_error_ = self->switch_->error;
        } else {
          std::lock_guard lock(self->mutex_);
          self->microphone_error_.reset();
        }
        self->switch_finished(!self->switch_->restoring, target);
      }
    }
    return;
  }
  if (PA_STREAM_IS_GOOD(state) || self->stopping_) return;
  // The source went away under the stream (unplugged, module unloaded) or refused it.
  const std::string device = t.device;
  bool opened = false;
  {
    std::lock_guard lock(self->mutex_);
    opened = t.active;
  }
  const std::string why = pa_strerror(pa_context_errno(self->context_));
  if (t.source == CaptureSource::Microphone && self->switch_ && !opened) {
    // The device the user chose refused the stream.
    self->close_stream(t);
    self->telemetry("microphone_source_lost", {{"device", Value(device)}, {"error", Value(why)}});
    return self->switch_open_failed("unable to open " + device + ": " + why);
  }
  bool voice_processing = false;
  if (t.source == CaptureSource::Microphone && !opened) {
    std::lock_guard lock(self->mutex_);
    voice_processing = std::exchange(self->voice_processing_, false);
    if (voice_processing) self->voice_processing_fallback_required_ = true;
  }
  if (voice_processing) {
    // The microphone with voice processing did not start: it is opened again raw, as every
    // later open of this recording.
    self->close_stream(t);
    Value snapshot;
    {
      std::lock_guard lock(self->mutex_);
      snapshot = self->route_snapshot_;
    }
    self->telemetry("voice_processing_start_failed",
                    {{"timedOut", Value(false)},
                     {"error", Value("unable to open " + device + ": " + why)},
                     {"snapshot", std::move(snapshot)}});
    self->telemetry(
        "voice_processing_poc_teardown",
        {{"reason", Value("voice_processing_start_failed")},
         {"teardown", Value::object({{"disabled", Value(true)}, {"error", Value(nullptr)}})}});
    self->raw_recovery_reason_ = "voice_processing_start_failed";
    return self->schedule_reconcile(kRawRecoveryMicros);
  }
  const std::string cause =
      (t.source == CaptureSource::Microphone ? std::string("microphone source lost: ")
                                             : std::string("system audio source lost: ")) +
      why;
  self->close_stream(t);
  bool was_active = false;
  {
    std::lock_guard lock(self->mutex_);
    was_active = t.active;
    t.active = false;
    t.failure = cause;
    if (was_active) {
      if (t.source == CaptureSource::Microphone) self->microphone_error_ = cause;
      else self->system_audio_error_ = why;  // the sound server's own description
    }
    self->changed_.notify_all();
  }
  if (t.source == CaptureSource::SystemAudio) {
    // The output's monitor went away (an output unplugged or switched): the system audio is
    // taken up again from the output in use, as the whole machine's output is recorded.
    return self->schedule_reconcile(kRetryMicros);
  }
  if (was_active) {
    // The bound source went away under the running stream: its configuration changed, the
    // stream no longer runs, and the device it recorded changed.
    self->configuration_changed(false);
    // Written by the rebuild once it knows whether the chosen device is gone, after the line
    // that says so.
    self->property_change_pending_ = true;
  } else {
    // An open that the source refused.
    self->telemetry("microphone_source_lost", {{"device", Value(device)}, {"error", Value(cause)}});
  }
  if (was_active) {
    // The route under the microphone changed: a rebuild of its own.
    self->rebuild_opens_ = 0;
    return self->schedule_route_rebuild();
  }
  if (self->rebuild_opens_ > 0) return self->rebuild_open_failed(cause);
  self->schedule_reconcile(kRetryMicros);
}

void MinutesCapture::stream_moved_cb(pa_stream*, void* data) {
  // Streams are pinned to their source; a move is the server's rescue after a loss: reconcile
  // picks the source that is wanted now.
  auto* tag = static_cast<StreamTag*>(data);
  if (tag->source == CaptureSource::Microphone && !tag->self->stopping_) {
    pa_stream* s = tag->self->mic_.stream;
    tag->self->configuration_changed(s != nullptr && pa_stream_get_state(s) == PA_STREAM_READY);
  }
  tag->self->schedule_route_rebuild();
}

void MinutesCapture::configuration_changed(bool running) {
  telemetry("microphone_configuration_changed", {});
  if (!minutes::realtime::mixer::native_voice_processing_poc_enabled()) return;
  Value snapshot;
  {
    std::lock_guard lock(mutex_);
    snapshot = route_snapshot_;
  }
  telemetry("voice_processing_poc_configuration",
            {{"running", Value(running)}, {"snapshot", std::move(snapshot)}});
}

void MinutesCapture::stream_read_cb(pa_stream* s, std::size_t, void* data) {
  auto* tag = static_cast<StreamTag*>(data);
  MinutesCapture* self = tag->self;
  Track& t = self->track(tag->source);
  if (t.stream != s) return;
  for (;;) {
    const void* bytes = nullptr;
    std::size_t n = 0;
    if (pa_stream_peek(s, &bytes, &n) < 0 || n == 0) break;
    if (bytes == nullptr) {
      // A hole in the stream: its length in silence keeps the track in time.
      std::vector<char> zeros(n, 0);
      self->deliver(t, zeros.data(), n);
    } else {
      self->deliver(t, bytes, n);
    }
    pa_stream_drop(s);
  }
}

Value MinutesCapture::native_metrics(std::span<const std::int16_t> samples, std::size_t channels,
                                     std::uint64_t at, Clock::time_point now) {
  // The level of the buffer as the stream delivered it (before any mute), scaled to ±1.
  double squares = 0.0;
  for (std::int16_t v : samples) {
    const double x = static_cast<double>(v) / 32768.0;
    squares += x * x;
  }
  const double level =
      samples.empty() ? 0.0 : std::sqrt(squares / static_cast<double>(samples.size()));
  return Value::object(
      {{"rmsNormalized", Value(level)},
       {"frames", Value(static_cast<std::uint64_t>(samples.size() / channels))},
       {"format", Value::object({{"sampleRate", Value(16000.0)},
                                 {"channels", Value(static_cast<std::uint32_t>(channels))},
                                 {"interleaved", Value(true)},
                                 {"commonFormat", Value(3u)}})},
       {"sampleTime", Value(at)},
       {"hostTime", Value(static_cast<std::uint64_t>(
                        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch())
                            .count()))}});
}

std::vector<std::int16_t> MinutesCapture::loudest_channel(std::span<const std::int16_t> frames,
                                                          std::size_t channels) {
  const std::size_t count = frames.size() / channels;
  std::size_t loudest = 0;
  double most = -1.0;
  for (std::size_t c = 0; c < channels; ++c) {
    double squares = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
      const double v = frames[i * channels + c];
      squares += v * v;
    }
    // On a tie the first channel wins.
    if (squares > most) {
      most = squares;
      loudest = c;
    }
  }
  std::vector<std::int16_t> mono(count);
  for (std::size_t i = 0; i < count; ++i) mono[i] = frames[i * channels + loudest];
  return mono;
}

void MinutesCapture::deliver(Track& t, const void* data, std::size_t bytes) {
  const std::size_t channels = std::max<std::size_t>(1, t.frame_channels);
  std::vector<std::int16_t> samples(bytes / 2);
  std::memcpy(samples.data(), data, samples.size() * 2);
  // What the stream delivered, all its channels: the trial's metrics are taken over them.
  std::vector<std::int16_t> delivered;
  if (channels > 1) {
    delivered = std::move(samples);
    samples = loudest_channel(delivered, channels);
  }
  std::shared_ptr<const cap::PcmFrameObserver> observer;
  std::uint64_t gap = 0;
  bool torn = false;
  std::optional<std::uint64_t> written_line;  // the written count, when it gets a line
  double rms = 0.0;
  bool voice_processing = false;
  bool muted = false;
  // The trial's metrics of the buffer as it came, at most once a second.
  std::optional<Value> native;
  const bool poc = t.source == CaptureSource::Microphone &&
                   minutes::realtime::mixer::native_voice_processing_poc_enabled();
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      t.discarded += samples.size();
      return;
    }
    // A callback came: the stream is alive, even while paused.
    if (t.source == CaptureSource::Microphone) {
      no_callback_retries_ = 0;
      first_buffer_retries_ = 0;
    }
    if (paused_) {
      // Dropped and not counted; its format is not taken up either.
      t.discarded += samples.size();
      return;
    }
    t.source_rate = t.stream_rate;
    t.source_channels = t.stream_channels;
    ++t.buffers;
    if (t.source == CaptureSource::Microphone) last_buffer_at_ = std::chrono::system_clock::now();
    voice_processing = voice_processing_;
    muted = t.muted;
    if (poc) {
      const auto now = Clock::now();
      if (!last_poc_metrics_at_ || now - *last_poc_metrics_at_ >= kPocMetricsInterval) {
        last_poc_metrics_at_ = now;
        native = native_metrics(channels > 1 ? std::span<const std::int16_t>(delivered)
                                             : std::span<const std::int16_t>(samples),
                                channels, t.pushed, now);
      }
    }
    torn = bytes % (2 * channels) != 0;
    if (torn) {
      // Not whole frames: the fragment is counted as a failure and not written.
      ++t.conversion_failures;
      if (t.source == CaptureSource::Microphone) microphone_error_ = std::string(kTornFragment);
      else system_audio_error_ = std::string(kTornFragment);
    } else {
      if (t.muted) std::fill(samples.begin(), samples.end(), std::int16_t{0});
      if (!samples.empty()) {
        double squares = 0.0;
        for (std::int16_t v : samples) squares += static_cast<double>(v) * v;
        rms = std::sqrt(squares / static_cast<double>(samples.size()));
        ++t.written_buffers;
        if (rms > 0.0 && !t.muted) {
          ++t.non_silent_buffers;
          if (t.source == CaptureSource::Microphone) zero_buffer_retries_ = 0;
        }
        if (t.source == CaptureSource::Microphone && (t.written_buffers == 1 || t.written_buffers % 50 == 0))
          written_line = t.written_buffers;
      }
      // A track opened again is lined up with the other track; and a source that delivered
      // nothing for a while (the monitor of an output with nothing to play, a server away) gets
      // that time as silence, so that both tracks keep the recording's unpaused time and stay
      // aligned with each other.
      const Track& other = &t == &mic_ ? sys_ : mic_;
      if (std::exchange(t.pad_pending, false) && other.pushed > t.pushed)
        gap = other.pushed - t.pushed;
      if (started_at_) {
        const auto clock = static_cast<std::uint64_t>(unpaused_seconds_locked() * 16000.0);
        if (clock > t.pushed + gap + samples.size() + kClockSlack)
          gap = clock - samples.size() - t.pushed;
      }
      t.pushed += gap + samples.size();
      if (route_pending_ && t.source == CaptureSource::Microphone && rms > 0.0 && !t.muted) {
        route_pending_ = false;
        ++route_generation_;
      }
      observer = observer_;
    }
  }
  if (torn) {
    if (t.source == CaptureSource::Microphone) {
      telemetry("microphone_conversion_failed", {{"error", Value(kTornFragment)},
                                                 {"native", native ? *native : Value(nullptr)},
                                                 {"voiceProcessing", Value(voice_processing)}});
    }
    return;
  }
  if (gap > 0) writer_.pad(t.source, gap);
  if (native) {
    telemetry("voice_processing_poc_pcm",
              {{"native", std::move(*native)},
               {"convertedRmsPcm16", Value(rms)},
               {"convertedFrames", Value(static_cast<std::uint64_t>(samples.size()))},
               {"muted", Value(muted)},
               {"voiceProcessing", Value(voice_processing)}});
  }
  if (written_line) {
    telemetry("microphone_buffer_written", {{"bufferFrames", Value(static_cast<std::uint64_t>(samples.size()))},
                                            {"rms", Value(rms)},
                                            {"voiceProcessing", Value(voice_processing)}});
  }
  if (observer) {
    // The live side gets the padded silence as well, so that it stays what the part file holds.
    feed_silence(*observer, t.source, gap);
    (*observer)(t.source, std::span(reinterpret_cast<const std::uint8_t*>(samples.data()),
                                    samples.size() * 2));
  }
  writer_.push(t.source, std::move(samples));
}

// ---------------------------------------------------------------------------------------------
// The C interface

extern "C" {

MinutesCapture* minutes_capture_start(const char* archive_dir, bool allow_microphone_only,
                                      char** out_text) {
  try {
    auto capture = std::make_unique<MinutesCapture>(
        std::filesystem::path(archive_dir != nullptr ? archive_dir : ""));
    bool mic_only = false;
    if (auto failure = capture->start(allow_microphone_only, mic_only)) {
      put(out_text, *failure);
      return nullptr;
    }
    put(out_text, capture->report());
    return capture.release();
  } catch (const std::exception& e) {
    put(out_text, error_object("CAPTURE_FAILED", e.what(), false));
    return nullptr;
  }
}

bool minutes_capture_status(MinutesCapture* handle, char** out_text) {
  if (handle == nullptr) {
    put(out_text, error_object("INVALID_CAPTURE", "capture handle is missing", false));
    return false;
  }
  put(out_text, handle->report());
  return true;
}

unsigned long long minutes_capture_discarded_microphone_frames(MinutesCapture* handle) {
  return handle == nullptr ? 0 : handle->discarded_microphone_frames();
}

bool minutes_capture_pause(MinutesCapture* handle, bool paused, char** out_text) {
  if (handle != nullptr) handle->set_paused(paused);
  return minutes_capture_status(handle, out_text);
}

bool minutes_capture_set_microphone_muted(MinutesCapture* handle, bool muted, char** out_text) {
  if (handle != nullptr) handle->set_muted(muted);
  return minutes_capture_status(handle, out_text);
}

bool minutes_capture_set_system_audio_paused(MinutesCapture* handle, bool paused,
                                             char** out_text) {
  if (handle != nullptr) handle->set_system_paused(paused);
  return minutes_capture_status(handle, out_text);
}

bool minutes_capture_set_microphone_device(MinutesCapture* handle, const char* device_id,
                                           char** out_text) {
  if (handle == nullptr || device_id == nullptr) return false;
  if (!handle->switch_microphone(device_id)) {
    put(out_text, error_object("MICROPHONE_SWITCH_FAILED", "unable to switch microphone", false));
    return false;
  }
  put(out_text, handle->report());
  return true;
}

bool minutes_capture_stop(MinutesCapture* handle, char** out_text) {
  if (handle == nullptr) return minutes_capture_status(handle, out_text);
  std::unique_ptr<MinutesCapture> owned(handle);
  owned->stop();
  put(out_text, owned->report());
  MinutesCapture::release(std::move(owned));
  return true;
}

void minutes_capture_free_string(char* text) { std::free(text); }

char* minutes_capture_input_devices(void) {
  Value devices = Value::array({Value::object({{"id", Value(cap::kAutoDevice)},
                                               {"name", Value("自动选择")}})});
  if (auto state = cap::query_sound_server(kStartWait)) {
    for (const auto& source : state->sources) {
      if (!cap::microphone_capable(source)) continue;
      devices.push_back(Value::object({{"id", Value(cap::device_identifier(source))},
                                       {"name", Value(source.description.empty()
                                                          ? std::string("麦克风")
                                                          : source.description)}}));
    }
  }
  return dup_text(Value::object({{"devices", std::move(devices)}}).to_string());
}

char* minutes_capture_probe(void) {
  auto state = cap::query_sound_server(kStartWait);
  auto status = [](bool available, std::string_view code, const std::string& error) {
    if (available)
      return Value::object({{"available", Value(true)},
                            {"errorCode", Value(nullptr)},
                            {"error", Value(nullptr)}});
    return Value::object({{"available", Value(false)},
                          {"errorCode", Value(code)},
                          {"error", Value(error)}});
  };
  bool mic = false;
  bool system = false;
  std::string mic_error;
  std::string system_error;
  if (!state) {
    mic_error = system_error = state.error();
  } else {
    mic = cap::resolve_microphone(*state, cap::kAutoDevice) != nullptr;
    system = !state->default_monitor.empty() &&
             state->source_named(state->default_monitor) != nullptr;
    mic_error = "no microphone is available from the sound server";
    system_error = "the sound server has no default output to capture";
  }
  return dup_text(
      Value::object({{"microphone", status(mic, "MICROPHONE_PERMISSION_REQUIRED", mic_error)},
                     {"systemAudio",
                      status(system, "SCREEN_CAPTURE_PERMISSION_UNCONFIRMED", system_error)},
                     {"appName", Value(cap::kClientName)},
                     {"appIdentifier", Value("tamsi.messenger")}})
          .to_string());
}

}  // extern "C"

namespace minutes::capture {

void set_frame_observer(MinutesCapture* handle, PcmFrameObserver observer) {
  if (handle != nullptr) handle->set_observer(std::move(observer));
}

}  // namespace minutes::capture
