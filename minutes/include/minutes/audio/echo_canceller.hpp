#pragma once
// Echo cancellation of a meeting's microphone against its system audio. The system audio is what
// the loudspeakers play (the reference, "render"); the microphone picks part of it up again (the
// signal to clean, "capture"). Both are 16 kHz mono signed 16-bit PCM, cut into 10 ms frames of
// 160 samples for the WebRTC audio processing library's echo canceller.
//
// `FrameEchoCanceller` is the frame wrapper used both live and offline; `StreamingEchoCanceller`
// runs one on a worker thread of its own and exchanges audio with the realtime session through
// bounded queues, so that the session never waits on a full queue when it offers audio.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webrtc {
class AudioProcessing;
}

namespace minutes::realtime::mixer {

// Whether echo cancellation is on: TAMSI_MINUTES_ECHO_CANCELLATION, read on every call; off only
// for "0", "no", "off" or "false" (trimmed, any letter case).
bool echo_cancellation_enabled();
// Whether the capture is asked to run the platform's voice processing on the microphone
// (TAMSI_MINUTES_NATIVE_VOICE_PROCESSING_POC, on unless set to another value than "1", "true",
// "on" or "yes"). On Linux the voice processing is this echo canceller.
bool native_voice_processing_poc_enabled();
// The same rule for any of the minutes' audio switches: on when unset.
bool audio_switch_enabled(const char* variable);

}  // namespace minutes::realtime::mixer

namespace minutes::realtime::echo_canceller {

inline constexpr int kEchoSampleRate = 16000;
inline constexpr std::size_t kEchoFrameSamples = 160;
// Without any reference audio, microphone audio is held back until this much (400 ms) is buffered.
inline constexpr std::size_t kEchoStartWithoutRender = 6400;
// The reference waiting for capture frames is kept to this many samples (30 s); older samples go.
inline constexpr std::size_t kEchoRenderBound = 30 * kEchoSampleRate;

struct EchoCancelStats {
  std::uint64_t processed_frames = 0;
  std::uint64_t render_starved_frames = 0;
  std::uint64_t render_active_frames = 0;
  bool operator==(const EchoCancelStats&) const = default;
};

// Little-endian 16-bit PCM and its samples (an odd last byte is ignored).
std::vector<std::int16_t> pcm_samples(std::string_view bytes);
std::string pcm_bytes(std::span<const std::int16_t> samples);

class FrameEchoCanceller {
 public:
  // The canceller, or nothing when the library cannot build one.
  static std::unique_ptr<FrameEchoCanceller> create();
  ~FrameEchoCanceller();
  FrameEchoCanceller(const FrameEchoCanceller&) = delete;
  FrameEchoCanceller& operator=(const FrameEchoCanceller&) = delete;

  // Appends reference samples (what was played). Beyond `kEchoRenderBound` waiting samples the
  // oldest are dropped and counted.
  void push_render(std::span<const std::int16_t> samples);
  // Appends microphone samples and processes every whole frame the start rule allows, appending
  // 160 cleaned samples per processed frame to `out`.
  void process_capture(std::span<const std::int16_t> samples, std::vector<std::int16_t>& out);

  EchoCancelStats stats() const { return stats_; }
  std::size_t buffered_render() const { return render_.size(); }
  std::size_t buffered_capture() const { return capture_.size(); }
  std::uint64_t dropped_render_samples() const { return dropped_render_; }
  bool render_seen() const { return render_seen_; }

 private:
  explicit FrameEchoCanceller(std::unique_ptr<webrtc::AudioProcessing> pipeline);
  void process_frame(std::vector<std::int16_t>& out);

  std::unique_ptr<webrtc::AudioProcessing> pipeline_;
  std::uint64_t frame_index_ = 0;
  std::deque<std::int16_t> capture_;
  std::deque<std::int16_t> render_;
  EchoCancelStats stats_;
  std::uint64_t dropped_render_ = 0;
  bool render_seen_ = false;
};

// The final recording's microphone track cleaned against its system-audio track: exactly the
// microphone track's length, capture frame k paired with reference samples 160k..160k+159; the
// tail shorter than a frame passes unchanged. Nothing when no canceller can be built.
std::optional<std::vector<std::int16_t>> cancel_echo_offline(
    std::span<const std::int16_t> microphone, std::span<const std::int16_t> system_audio);

// The live canceller: a worker thread ("minutes-echo-cancel") owns a `FrameEchoCanceller`; each
// offered item (microphone bytes, system-audio bytes; raw little-endian PCM) is answered by
// exactly one result item, the cleaned microphone bytes (possibly empty).
class StreamingEchoCanceller {
 public:
  // Starts the worker and waits up to 2 s for it to build its canceller; nothing on refusal.
  static std::unique_ptr<StreamingEchoCanceller> start();
  ~StreamingEchoCanceller();
  StreamingEchoCanceller(const StreamingEchoCanceller&) = delete;
  StreamingEchoCanceller& operator=(const StreamingEchoCanceller&) = delete;

  // Offers one item without waiting; false (the chunk bypasses the canceller) when the hand-over
  // queue is full or the worker has ended.
  bool offer(std::string microphone, std::string system_audio);
  // Waits for the answer to one taken offer; nothing when the worker has ended.
  std::optional<std::string> receive();

  EchoCancelStats stats() const;

  struct Shared;

 private:
  explicit StreamingEchoCanceller(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace minutes::realtime::echo_canceller
