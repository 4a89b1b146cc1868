#pragma once
// The decoder of the pen's Opus audio: 16 kHz mono packets to little-endian signed 16-bit PCM.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct OpusDecoder;

namespace minutes::recording_pen::opus {

inline constexpr int kSampleRate = 16000;
// The most one packet decodes to (120 ms at 48 kHz).
inline constexpr std::size_t kMaxPacketSamples = 5760;

class PenOpusDecoder {
 public:
  // "init recording pen Opus decoder: {}" when libopus refuses.
  static std::expected<PenOpusDecoder, std::string> create();

  // One packet's PCM bytes, or "decode recording pen Opus frame: {}".
  std::expected<std::vector<std::uint8_t>, std::string> decode(std::span<const std::uint8_t> packet);

 private:
  struct Free {
    void operator()(OpusDecoder* decoder) const;
  };
  explicit PenOpusDecoder(OpusDecoder* decoder) : decoder_(decoder), output_(kMaxPacketSamples) {}
  std::unique_ptr<OpusDecoder, Free> decoder_;
  std::vector<float> output_;
};

}  // namespace minutes::recording_pen::opus
