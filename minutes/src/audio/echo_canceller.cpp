/*
 * Removes loudspeaker echo from 16-bit mono microphone audio with WebRTC, matching each microphone
 * frame with a frame of system audio as its reference. One frame-based canceller buffers both
 * tracks and does the work; the offline function drives it over two finished tracks, and the
 * streaming class drives it on a detached thread, where chunks go in through offer and come out
 * through receive. Owner and thread meet only in a shared block guarded by one mutex. The
 * reference for a stretch of time has to be pushed before the microphone samples it belongs to.
 * The environment switches only report a setting; the cancellers do not consult them.
 */
#include "minutes/audio/echo_canceller.hpp"

#include <pthread.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace minutes::realtime::echo_canceller {
namespace {

// Bounds the waiting chunks and the finished results separately. If nothing is received, four
// results fill up, the worker holds a fifth and four more chunks wait, so the tenth offer is
// refused.
constexpr std::size_t kQueueCapacity = 4;
constexpr auto kStartDeadline = std::chrono::seconds(2);

using Frame = std::array<float, kEchoFrameSamples>;

std::int16_t to_sample(float v) {
  const float clamped = std::clamp(v, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(std::clamp(clamped, -32768.0f, 32767.0f));
}

}  // namespace

// Reads little-endian PCM16 whatever the host's byte order; an odd last byte is ignored, so 5
// bytes give 2 samples. The casts to uint8_t matter where char is signed: without them a low byte
// of 0x80 or more would sign-extend and overwrite the high byte. Bytes 0x34 0x12 give 0x1234.
std::vector<std::int16_t> pcm_samples(std::string_view bytes) {
  std::vector<std::int16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto lo = static_cast<std::uint8_t>(bytes[2 * i]);
    const auto hi = static_cast<std::uint8_t>(bytes[2 * i + 1]);
    out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
  }
  return out;
}

std::string pcm_bytes(std::span<const std::int16_t> samples) {
  std::string out(samples.size() * 2, '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto u = static_cast<std::uint16_t>(samples[i]);
    out[2 * i] = static_cast<char>(u & 0xff);
    out[2 * i + 1] = static_cast<char>(u >> 8);
  }
  return out;
}

}  // namespace minutes::realtime::echo_canceller

namespace minutes::realtime::mixer {

bool echo_cancellation_enabled() { return audio_switch_enabled("TAMSI_MINUTES_ECHO_CANCELLATION"); }

namespace {

// The switch's value trimmed of white space and lower-cased; nothing when it is unset.
std::optional<std::string> switch_value(const char* variable) {
  const char* raw = std::getenv(variable);
  if (raw == nullptr) return std::nullopt;
  std::string_view v(raw);
  // isspace is undefined for negative values other than EOF, so the character goes through
  // unsigned char first.
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!v.empty() && space(v.front())) v.remove_prefix(1);
  while (!v.empty() && space(v.back())) v.remove_suffix(1);
  std::string lower(v);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

bool native_voice_processing_poc_enabled() {
  // On unless set; once set, only one of these words keeps it on (the empty value turns it off).
  auto value = switch_value("TAMSI_MINUTES_NATIVE_VOICE_PROCESSING_POC");
  if (!value) return true;
  return *value == "1" || *value == "true" || *value == "on" || *value == "yes";
}

// Only the four listed words turn a switch off, so a mistyped value leaves it on: " OFF " gives
// false, "2" gives true. The native voice processing switch takes the opposite default for unknown
// words, and there "2" gives false.
bool audio_switch_enabled(const char* variable) {
  auto lower = switch_value(variable);
  if (!lower) return true;
  // A value that is not UTF-8 never equals one of these words, so it leaves cancellation on.
  return !(*lower == "0" || *lower == "no" || *lower == "off" || *lower == "false");
}

}  // namespace minutes::realtime::mixer

namespace minutes::realtime::echo_canceller {

std::unique_ptr<FrameEchoCanceller> FrameEchoCanceller::create() {
  webrtc::Config config;
  // The library estimates the delay between the loudspeaker and the microphone itself: the capture
  // paths report none. The extended filter covers the longer echo paths of room loudspeakers.
  config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
  config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
  std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
  if (!apm) return nullptr;
  // Capture input, capture output, reverse input and reverse output, in that order. All are mono
  // at one rate, which matches the configuration process_frame passes with every call.
  const webrtc::ProcessingConfig streams = {{
      webrtc::StreamConfig(kEchoSampleRate, 1),
      webrtc::StreamConfig(kEchoSampleRate, 1),
      webrtc::StreamConfig(kEchoSampleRate, 1),
      webrtc::StreamConfig(kEchoSampleRate, 1),
  }};
  if (apm->Initialize(streams) != webrtc::AudioProcessing::kNoError) return nullptr;
  auto* aec = apm->echo_cancellation();
  // Any setting the library refuses makes creation fail as a whole, so a canceller that exists has
  // echo cancellation enabled.
  if (aec == nullptr ||
      aec->enable_drift_compensation(false) != webrtc::AudioProcessing::kNoError ||
      aec->set_suppression_level(webrtc::EchoCancellation::kHighSuppression) !=
          webrtc::AudioProcessing::kNoError ||
      aec->Enable(true) != webrtc::AudioProcessing::kNoError) {
    return nullptr;
  }
  return std::unique_ptr<FrameEchoCanceller>(new FrameEchoCanceller(std::move(apm)));
}

FrameEchoCanceller::FrameEchoCanceller(std::unique_ptr<webrtc::AudioProcessing> pipeline)
    : pipeline_(std::move(pipeline)) {}

FrameEchoCanceller::~FrameEchoCanceller() = default;

// Even an empty span marks the reference as seen, which lets process_capture start at once. Beyond
// the bound the oldest samples go first: 100 samples over drops the first 100 and adds 100 to the
// dropped count.
void FrameEchoCanceller::push_render(std::span<const std::int16_t> samples) {
  render_seen_ = true;
  render_.insert(render_.end(), samples.begin(), samples.end());
  if (render_.size() > kEchoRenderBound) {
    const std::size_t excess = render_.size() - kEchoRenderBound;
    render_.erase(render_.begin(), render_.begin() + static_cast<std::ptrdiff_t>(excess));
    dropped_render_ += excess;
  }
}

// Appends whole cleaned frames to out and keeps the remainder for the next call, so out may gain
// nothing.
void FrameEchoCanceller::process_capture(std::span<const std::int16_t> samples,
                                         std::vector<std::int16_t>& out) {
  capture_.insert(capture_.end(), samples.begin(), samples.end());
  if (capture_.size() < kEchoFrameSamples) return;
  // Until a reference has been seen, microphone samples are held back so that it can still arrive
  // in time for the first frame. Once kEchoStartWithoutRender samples have gathered, processing
  // starts without one, and the processed count then keeps it going.
  const bool may_start = render_seen_ || stats_.processed_frames > 0 ||
                         render_.size() >= kEchoFrameSamples ||
                         capture_.size() >= kEchoStartWithoutRender;
  if (!may_start) return;
  while (capture_.size() >= kEchoFrameSamples) process_frame(out);
}

// Needs at least one whole frame in capture_. Each call consumes one capture frame and emits one
// output frame, even when the library fails; that frame is then silence, which keeps the output
// aligned in time with the microphone.
void FrameEchoCanceller::process_frame(std::vector<std::int16_t>& out) {
  Frame reference{};
  // With less than a frame of reference, the rest of the frame stays zero.
  const std::size_t have = std::min(kEchoFrameSamples, render_.size());
  for (std::size_t i = 0; i < have; ++i) reference[i] = static_cast<float>(render_[i]) / 32768.0f;
  if (render_.size() >= kEchoFrameSamples) {
    ++stats_.render_active_frames;
    render_.erase(render_.begin(), render_.begin() + kEchoFrameSamples);
  } else {
    // A partial reference stays: it begins the next reference frame as well.
    ++stats_.render_starved_frames;
  }
  Frame capture{};
  for (std::size_t i = 0; i < kEchoFrameSamples; ++i) {
    capture[i] = static_cast<float>(capture_[i]) / 32768.0f;
  }

  const webrtc::StreamConfig mono(kEchoSampleRate, 1);
  Frame output{};
  bool produced = false;
  ++frame_index_;
  Frame render_out{};
  const float* render_src[] = {reference.data()};
  float* render_dst[] = {render_out.data()};
  // The reference goes in before the capture frame it is paired with, so the canceller knows the
  // loudspeaker signal when it looks for its echo.
  if (pipeline_->ProcessReverseStream(render_src, mono, mono, render_dst) ==
      webrtc::AudioProcessing::kNoError) {
    ++frame_index_;
    // WebRTC expects a delay before each ProcessStream call while echo cancellation is on. Zero
    // serves here because the delay is estimated by the library.
    pipeline_->set_stream_delay_ms(0);
    const float* capture_src[] = {capture.data()};
    float* capture_dst[] = {output.data()};
    produced = pipeline_->ProcessStream(capture_src, mono, mono, capture_dst) ==
               webrtc::AudioProcessing::kNoError;
    if (!produced) output.fill(0.0f);
  }
  for (float v : output) out.push_back(to_sample(v));
  if (produced) ++stats_.processed_frames;
  capture_.erase(capture_.begin(), capture_.begin() + kEchoFrameSamples);
}

std::optional<std::vector<std::int16_t>> cancel_echo_offline(
    std::span<const std::int16_t> microphone, std::span<const std::int16_t> system_audio) {
  auto canceller = FrameEchoCanceller::create();
  if (!canceller) return std::nullopt;
  std::vector<std::int16_t> out;
  out.reserve(microphone.size());
  // Fed frame by frame, which pairs the tracks exactly as handing over the whole reference first
  // would, without holding a second copy of a long track.
  const bool has_reference = !system_audio.empty();
  std::size_t pos = 0;
  while (pos < microphone.size()) {
    const std::size_t n = std::min(kEchoFrameSamples, microphone.size() - pos);
    if (has_reference) {
      // Past the end of a shorter reference this yields an empty span rather than an out-of-range
      // one.
      const std::size_t r = std::min(pos, system_audio.size());
      const std::size_t rn = std::min(n, system_audio.size() - r);
      // The first call also marks the reference as seen, so processing starts at frame 0.
      canceller->push_render(system_audio.subspan(r, rn));
    }
    canceller->process_capture(microphone.subspan(pos, n), out);
    pos += n;
  }
  // The result is always as long as the microphone track. For two and a half frames, two come out
  // cleaned and the last half is copied unprocessed. Without a reference, a track shorter than
  // kEchoStartWithoutRender is returned unchanged.
  out.resize(std::min(out.size(), microphone.size()));
  out.insert(out.end(), microphone.begin() + static_cast<std::ptrdiff_t>(out.size()),
             microphone.end());
  return out;
}

// State shared by owner and worker; the mutex guards every field. One condition variable serves
// all the waits, hence notify_all after each change. Handover pairs hold the microphone first,
// then system audio. ready stays empty until the worker has tried to create its canceller.
struct StreamingEchoCanceller::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<std::string, std::string>> handover;
  std::deque<std::string> results;
  std::optional<bool> ready;
  bool owner_gone = false;
  bool worker_done = false;
  EchoCancelStats stats;
};

namespace {

void run_worker(const std::shared_ptr<StreamingEchoCanceller::Shared>& shared) {
  pthread_setname_np(pthread_self(), "minutes-echo-cancel");
  auto canceller = FrameEchoCanceller::create();
  {
    std::lock_guard lock(shared->mutex);
    shared->ready = canceller != nullptr;
    if (!canceller) shared->worker_done = true;
  }
  shared->changed.notify_all();
  if (!canceller) return;
  for (;;) {
    std::pair<std::string, std::string> item;
    {
      std::unique_lock lock(shared->mutex);
      shared->changed.wait(lock, [&] { return shared->owner_gone || !shared->handover.empty(); });
      // Chunks still waiting are discarded once the owner is gone.
      if (shared->owner_gone) break;
      item = std::move(shared->handover.front());
      shared->handover.pop_front();
    }
    shared->changed.notify_all();
    // A chunk without a whole reference sample is not pushed, because even an empty push would
    // count as a reference seen and end the wait for one.
    if (item.second.size() >= 2) canceller->push_render(pcm_samples(item.second));
    std::vector<std::int16_t> cleaned;
    canceller->process_capture(pcm_samples(item.first), cleaned);
    std::string bytes = pcm_bytes(cleaned);
    {
      std::unique_lock lock(shared->mutex);
      shared->stats = canceller->stats();
      shared->changed.wait(
          lock, [&] { return shared->owner_gone || shared->results.size() < kQueueCapacity; });
      if (shared->owner_gone) break;
      // Pushed even when no whole frame was ready, so each chunk processed yields one result,
      // possibly an empty string.
      shared->results.push_back(std::move(bytes));
    }
    shared->changed.notify_all();
  }
  std::lock_guard lock(shared->mutex);
  shared->worker_done = true;
}

}  // namespace

std::unique_ptr<StreamingEchoCanceller> StreamingEchoCanceller::start() {
  auto shared = std::make_shared<Shared>();
  try {
    // The thread holds its own reference to the shared state, so that state outlives an owner that
    // is destroyed, or a start that gives up, while the worker is still running.
    std::thread([shared] { run_worker(shared); }).detach();
  } catch (const std::system_error&) {
    return nullptr;
  }
  std::unique_lock lock(shared->mutex);
  const bool answered =
      shared->changed.wait_for(lock, kStartDeadline, [&] { return shared->ready.has_value(); });
  if (!answered || !*shared->ready) {
    // A worker that becomes ready after the deadline finds this flag and leaves its loop.
    shared->owner_gone = true;
    lock.unlock();
    shared->changed.notify_all();
    return nullptr;
  }
  lock.unlock();
  return std::unique_ptr<StreamingEchoCanceller>(new StreamingEchoCanceller(std::move(shared)));
}

StreamingEchoCanceller::StreamingEchoCanceller(std::shared_ptr<Shared> shared)
    : shared_(std::move(shared)) {}

// Does not wait for the worker: a chunk in progress is finished, then its result is dropped.
StreamingEchoCanceller::~StreamingEchoCanceller() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->owner_gone = true;
  }
  shared_->changed.notify_all();
}

// Never waits for room. False means the chunk was not queued, and the caller's strings are
// consumed only if they were moved into the arguments.
bool StreamingEchoCanceller::offer(std::string microphone, std::string system_audio) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->worker_done || shared_->handover.size() >= kQueueCapacity) return false;
    shared_->handover.emplace_back(std::move(microphone), std::move(system_audio));
  }
  shared_->changed.notify_all();
  return true;
}

// Blocks until a result is there, so a call with no accepted chunk outstanding waits for the next
// offer. Results come in the order offered.
std::optional<std::string> StreamingEchoCanceller::receive() {
  std::string out;
  {
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [&] { return shared_->worker_done || !shared_->results.empty(); });
    if (shared_->results.empty()) return std::nullopt;
    out = std::move(shared_->results.front());
    shared_->results.pop_front();
  }
  shared_->changed.notify_all();
  return out;
}

// A snapshot taken after the latest processed chunk and before its result is queued, so it already
// covers any chunk that receive has returned.
EchoCancelStats StreamingEchoCanceller::stats() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->stats;
}

}  // namespace minutes::realtime::echo_canceller
