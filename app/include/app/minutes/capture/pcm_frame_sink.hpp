#pragma once
// The live side of a running capture: besides its part file, each source hands every block of
// 16 kHz mono PCM it writes (silence for muted time included, paused time left out) to the frame
// sinks attached to it. A sink is bounded: when its reader falls behind, the oldest samples go
// and are counted, so the capture never waits on it and it never grows without bound.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

namespace app::minutes::capture {

enum class CaptureSource : std::uint8_t { Microphone, SystemAudio };

// 16,000 samples a second, one channel, signed 16-bit.
inline constexpr std::size_t kCaptureSampleRate = 16000;

class PcmFrameSink {
 public:
  // Holds at most `capacity_samples` samples (10 s by default).
  explicit PcmFrameSink(std::size_t capacity_samples = 10 * kCaptureSampleRate)
      : capacity_(capacity_samples == 0 ? 1 : capacity_samples) {}

  // From the capture's thread; drops the oldest samples beyond the capacity.
  void push(std::span<const std::int16_t> samples);
  // Everything waiting, oldest first.
  std::vector<std::int16_t> drain();

  // Samples pushed since creation, dropped ones included, and the dropped ones. The position of
  // the next drained sample in the source's stream is pushed - waiting.
  std::uint64_t pushed_samples() const;
  std::uint64_t dropped_samples() const;
  std::size_t waiting_samples() const;

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<std::int16_t> samples_;
  std::uint64_t pushed_ = 0;
  std::uint64_t dropped_ = 0;
};

}  // namespace app::minutes::capture
