#pragma once
// What the final assembly of a stopped recording (`coordinator::assemble_recording`, declared
// beside the archive it reads) works with: the level normaliser and the limiter the live mix
// shares, the source gains of the audio manifest and the offline echo canceller.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace minutes::archive {

// A value rounded half away from zero and bounded to a 16-bit sample, its magnitude above
// 0.8 of full scale bent smoothly towards full scale.
std::int16_t soft_limit(double value);

// The level normaliser of one source: each chunk gets one gain, half way between the one that
// brings the chunk to `target_rms` and the gain of the chunk before it.
class PcmLevelNormalizer {
 public:
  PcmLevelNormalizer(double target_rms, double max_gain, bool high_pass)
      : target_rms_(target_rms), max_gain_(max_gain), high_pass_(high_pass) {}
  static PcmLevelNormalizer microphone() { return {7000.0, 8.0, true}; }
  static PcmLevelNormalizer system_audio() { return {5000.0, 6.0, false}; }
  static PcmLevelNormalizer recording_pen() { return {7000.0, 8.0, false}; }

  std::vector<std::int16_t> process(std::span<const std::int16_t> chunk);
  double gain() const { return gain_; }

 private:
  double target_rms_, max_gain_;
  bool high_pass_;
  double gain_ = 1.0;
  double previous_input_ = 0.0;
  double previous_output_ = 0.0;
};

struct AudioSourceGains {
  double microphone = 1.0;
  double system_audio = 0.7;
  double recording_pen = 1.0;
  friend bool operator==(const AudioSourceGains&, const AudioSourceGains&) = default;
};
// The gains of the folder's "audio-manifest.json", or the defaults when it has none it can give.
AudioSourceGains read_source_gains(const std::filesystem::path& folder);

// Cleans `capture` of `reference` (the far end the loudspeakers played), both whole tracks;
// none when the canceller cannot be built. Its output may be shorter than `capture`.
using OfflineEchoCanceller = std::function<std::optional<std::vector<std::int16_t>>(
    std::span<const std::int16_t> reference, std::span<const std::int16_t> capture)>;

}  // namespace minutes::archive
