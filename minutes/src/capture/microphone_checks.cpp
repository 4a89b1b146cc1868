// The checks that watch a started microphone: the first-buffer check and the windows that look for
// callbacks and for sound, each escalating to a restart of the stream within its limits, and the
// voice processing decision made before each open of the microphone.
#include "native_capture.hpp"

void MinutesCapture::arm_watchdog(std::uint64_t micros) {
  if (stopping_ || loop_ == nullptr) return;
  auto* api = pa_threaded_mainloop_get_api(loop_);
  struct timeval tv {};
  pa_gettimeofday(&tv);
  pa_timeval_add(&tv, micros);
  {
    std::lock_guard lock(mutex_);
    window_ = {mic_.buffers, mic_.written_buffers, mic_.non_silent_buffers};
  }
  if (watchdog_ != nullptr) {
    api->time_restart(watchdog_, &tv);
    return;
  }
  watchdog_ = api->time_new(api, &tv, watchdog_cb, this);
}

void MinutesCapture::watchdog_cb(pa_mainloop_api* api, pa_time_event* e, const struct timeval*,
                                 void* data) {
  auto* self = static_cast<MinutesCapture*>(data);
  api->time_free(e);
  self->watchdog_ = nullptr;
  if (self->stopping_) return;
  self->watch_microphone();
}

void MinutesCapture::arm_first_buffer_check() {
  if (stopping_ || loop_ == nullptr) return;
  auto* api = pa_threaded_mainloop_get_api(loop_);
  struct timeval tv {};
  pa_gettimeofday(&tv);
  pa_timeval_add(&tv, kFirstBufferMicros);
  if (first_buffer_timer_ != nullptr) {
    api->time_restart(first_buffer_timer_, &tv);
    return;
  }
  first_buffer_timer_ = api->time_new(api, &tv, first_buffer_cb, this);
}

void MinutesCapture::first_buffer_cb(pa_mainloop_api* api, pa_time_event* e,
                                     const struct timeval*, void* data) {
  auto* self = static_cast<MinutesCapture*>(data);
  api->time_free(e);
  self->first_buffer_timer_ = nullptr;
  if (self->stopping_) return;
  self->check_first_buffer();
}

void MinutesCapture::check_first_buffer() {
  if (mic_.stream == nullptr || pa_stream_get_state(mic_.stream) != PA_STREAM_READY) return;
  std::uint64_t retry = 0;
  {
    std::lock_guard lock(mutex_);
    if (!std::exchange(first_buffer_pending_, false)) return;
    // A pause drops what the stream delivers: its callbacks came, so nothing is missing.
    if (paused_) return;
    if (mic_.written_buffers > first_buffer_start_) {
      first_buffer_retries_ = 0;
      return;
    }
    // Voice processing that started without audio is not tried again in this recording.
    if (voice_processing_) voice_processing_fallback_required_ = true;
    retry = first_buffer_retries_++;
    microphone_error_ = "microphone started but no audio callback arrived";
  }
  telemetry("microphone_first_buffer_timeout", {{"retry", Value(retry)}});
  restart_microphone("microphone_first_buffer_timeout");
}

void MinutesCapture::watch_microphone() {
  // A stream that is not there is the reconcile's to bring back; it arms the checks when ready.
  if (mic_.stream == nullptr || pa_stream_get_state(mic_.stream) != PA_STREAM_READY) return;
  enum class Verdict { Healthy, NoCallback, ZeroPcm, ZeroPcmObserved } verdict = Verdict::Healthy;
  std::uint64_t retry = 0;
  Value snapshot;
  {
    std::lock_guard lock(mutex_);
    snapshot = route_snapshot_;
    if (paused_ || mic_.muted) {
      // Nothing is expected while paused or muted: the window starts again.
    } else if (mic_.buffers == window_.buffers) {
      verdict = Verdict::NoCallback;
      retry = ++no_callback_retries_;
      microphone_error_ = "raw microphone produced no callbacks; route rebuild requested";
    } else if (mic_.written_buffers > window_.written && mic_.non_silent_buffers == window_.non_silent) {
      if (!voice_processing_) {
        verdict = Verdict::ZeroPcm;
        retry = ++zero_buffer_retries_;
        microphone_error_ = "raw microphone produced only exact-zero PCM; route rebuild requested";
      } else if (window_.non_silent == 0) {
        // With voice processing exact zeros are only noted, and only before any sound was heard.
        verdict = Verdict::ZeroPcmObserved;
      }
    }
  }
  Value device(nullptr);
  {
    std::lock_guard lock(mutex_);
    if (!mic_.device_id.empty()) device = Value(mic_.device_id);
  }
  auto window_fields = [&] {
    return std::vector<diag::DiagnosticField>{{"observationSeconds", Value(5u)},
                                              {"retry", Value(retry)},
                                              {"sampleRate", Value(16000.0)},
                                              {"channels", Value(1u)},
                                              {"device", device},
                                              {"snapshot", snapshot}};
  };
  switch (verdict) {
    case Verdict::Healthy:
      return arm_watchdog(kWatchdogWindowMicros);
    case Verdict::ZeroPcmObserved:
      telemetry("voice_processing_poc_zero_pcm_observed",
                {{"observationSeconds", Value(5u)},
                 {"reason", Value(kZeroPcmDiagnostic)},
                 {"snapshot", snapshot}});
      return arm_watchdog(kWatchdogWindowMicros);
    case Verdict::NoCallback:
      telemetry("raw_capture_no_callback", window_fields());
      if (retry <= kNoCallbackRestarts) return restart_microphone("raw_capture_no_callback");
      telemetry("raw_capture_no_callback_exhausted",
                {{"retry", Value(retry)}, {"fallback", Value("audio_queue")}});
      return arm_watchdog(kWatchdogWindowMicros);
    case Verdict::ZeroPcm:
      telemetry("raw_capture_zero_pcm", window_fields());
      if (retry <= kZeroPcmRestarts) return restart_microphone("raw_capture_zero_pcm");
      telemetry("raw_capture_zero_pcm_exhausted", {{"retry", Value(retry)}});
      return arm_watchdog(kWatchdogWindowMicros);
  }
}

namespace {

Value describe_source(const cap::SourceEntry* source) {
  if (source == nullptr) return Value::empty_object();
  return Value::object({{"name", Value(source->name)},
                        {"description", Value(source->description)},
                        {"sampleRate", Value(static_cast<double>(source->rate))},
                        {"channels", Value(source->channels)}});
}

// A format as the stream or the server hands it over: interleaved signed 16-bit samples.
Value pcm16_format(std::uint32_t rate, std::uint32_t channels) {
  if (rate == 0 || channels == 0) return Value::empty_object();
  return Value::object({{"sampleRate", Value(static_cast<double>(rate))},
                        {"channels", Value(channels)},
                        {"interleaved", Value(true)},
                        {"commonFormat", Value(3u)}});
}

// One side of the capture's stream: the sound server's side (scope 1) or the side the stream
// delivers (scope 2), for the playing element (0) or the recording element (1). Without a
// stream to describe, the status is -50 and every value 0.
Value stream_format(std::uint32_t scope, std::uint32_t bus, std::uint32_t rate,
                    std::uint32_t channels) {
  const bool known = rate != 0 && channels != 0;
  constexpr std::uint32_t kLinearPcm = 0x6C70636D;    // 'lpcm'
  constexpr std::uint32_t kSignedPacked = 0x4 | 0x8;  // signed integer, packed
  return Value::object({{"status", Value(static_cast<std::int64_t>(known ? 0 : -50))},
                        {"scope", Value(scope)},
                        {"bus", Value(bus)},
                        {"sampleRate", Value(known ? static_cast<double>(rate) : 0.0)},
                        {"channels", Value(known ? channels : 0u)},
                        {"formatID", Value(known ? kLinearPcm : 0u)},
                        {"formatFlags", Value(known ? kSignedPacked : 0u)},
                        {"bytesPerFrame", Value(known ? 2 * channels : 0u)},
                        {"bitsPerChannel", Value(known ? 16u : 0u)}});
}

}  // namespace

Value MinutesCapture::route_snapshot(const cap::ServerState& state, const cap::SourceEntry* mic) {
  // The microphone's stream records `mic` and hands it over as 16 kHz mono; the output side is
  // the default output, as its monitor describes it.
  const cap::SourceEntry* output =
      state.default_monitor.empty() ? nullptr : state.source_named(state.default_monitor);
  Value default_output = Value::empty_object();
  if (!state.default_sink.empty()) {
    default_output = Value::object({{"name", Value(state.default_sink)}});
    if (output != nullptr) {
      default_output.set("sampleRate", Value(static_cast<double>(output->rate)));
      default_output.set("channels", Value(output->channels));
    }
  }
  const std::uint32_t in_rate = mic != nullptr ? mic->rate : 0;
  const std::uint32_t in_channels = mic != nullptr ? mic->channels : 0;
  const std::uint32_t out_rate = output != nullptr ? output->rate : 0;
  const std::uint32_t out_channels = output != nullptr ? output->channels : 0;
  const bool bound = mic != nullptr;
  Value buses = Value::array({stream_format(1, 0, out_rate, out_channels),
                              stream_format(2, 0, out_rate, out_channels),
                              stream_format(1, 1, in_rate, in_channels),
                              bound ? stream_format(2, 1, 16000, 1) : stream_format(2, 1, 0, 0)});
  return Value::object(
      {{"selectedInput", describe_source(mic)},
       {"defaultInput", describe_source(state.source_named(state.default_source))},
       {"defaultOutput", std::move(default_output)},
       {"audioUnitDevice", describe_source(mic)},
       {"currentDeviceStatus", Value(static_cast<std::int64_t>(bound ? 0 : -50))},
       {"inputOutputFormat", bound ? pcm16_format(16000, 1) : Value::empty_object()},
       {"inputInputFormat", pcm16_format(in_rate, in_channels)},
       {"outputInputFormat", pcm16_format(out_rate, out_channels)},
       {"outputOutputFormat", pcm16_format(out_rate, out_channels)},
       {"busFormats", std::move(buses)}});
}

bool MinutesCapture::decide_voice_processing(const cap::ServerState& state,
                                             const cap::SourceEntry& mic) {
  // On Linux the microphone's voice processing is the echo canceller run on it against the
  // system audio; it runs on the system's default input only, and only while it can be built.
  const bool poc = minutes::realtime::mixer::native_voice_processing_poc_enabled();
  Value snapshot = route_snapshot(state, &mic);
  bool skipped = false;
  bool switch_on = false;
  {
    std::lock_guard lock(mutex_);
    route_snapshot_ = snapshot;
    voice_processing_poc_ = poc;
    voice_processing_ = false;
    if (voice_processing_fallback_required_) {
      voice_processing_error_ = std::string(kVoiceProcessingFellBack);
    } else if (!poc) {
      voice_processing_error_ = std::string(kVoiceProcessingOffNote);
    } else if (mic.name != state.default_source) {
      voice_processing_error_ = std::string(kVoiceProcessingSkipped);
      skipped = true;
    } else {
      voice_processing_error_ = std::string(kVoiceProcessingOnNote);
      switch_on = true;
    }
  }
  if (skipped)
    telemetry("voice_processing_poc_skipped", {{"reason", Value(kVoiceProcessingSkipped)}});
  if (!switch_on) return true;
  telemetry("voice_processing_poc_requested",
            {{"environment", Value(kVoiceProcessingSwitch)}, {"before", snapshot}});
  if (minutes::realtime::echo_canceller::FrameEchoCanceller::create() != nullptr) {
    {
      std::lock_guard lock(mutex_);
      voice_processing_ = true;
    }
    telemetry("voice_processing_poc_enabled",
              {{"audioUnitChanged", Value(0u)},
               {"ducking", Value::object({{"supported", Value(false)}})},
               {"after", snapshot}});
    return true;
  }
  {
    std::lock_guard lock(mutex_);
    voice_processing_fallback_required_ = true;
    voice_processing_error_ = std::string(kVoiceProcessingUnavailable);
  }
  telemetry("voice_processing_poc_enable_failed",
            {{"error", Value(kVoiceProcessingUnavailable)}, {"after", snapshot}});
  telemetry("voice_processing_poc_enable_fallback",
            {{"error", Value(kVoiceProcessingUnavailable)}});
  // Nothing was built on the microphone, so there is nothing to take down; the microphone is
  // opened raw after the recovery's pause.
  telemetry("voice_processing_poc_teardown",
            {{"reason", Value("voice_processing_enable_failed")},
             {"teardown", Value::object({{"disabled", Value(true)}, {"error", Value(nullptr)}})}});
  return false;
}

void MinutesCapture::restart_microphone(std::string_view reason) {
  // The stream is opened again on the source that is wanted now; the time it lost is padded.
  const std::string device = mic_.device;
  stop_microphone();
  restart_requested_ = true;
  {
    std::lock_guard lock(mutex_);
    mic_.active = false;
  }
  telemetry("microphone_stream_restarted", {{"reason", Value(reason)}, {"device", Value(device)}});
  schedule_reconcile(0);
}

