#pragma once
// The conversion of a file copied off the recording pen ("source.opus": records of a length
// byte L from 1 to 255, seven zero bytes and an Opus packet of L bytes, 16 kHz mono) into a
// 16 kHz mono 16-bit WAV ("audio.wav"). The result is checked (some packets decoded, not silence
// only, close to the duration the pen listed) and committed atomically through "<name>.tmp".
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "minutes/recorder_sync/state.hpp"

namespace minutes::recorder_sync {

struct DecodedWav {
  std::filesystem::path wav_path;
  std::uint64_t wav_bytes = 0;
  std::uint64_t pcm_bytes = 0;
  std::uint64_t duration_ms = 0;
  std::uint64_t decoded_frames = 0;
  std::uint64_t skipped_frames = 0;
};

SyncResult<DecodedWav> decode_opus_file(const std::filesystem::path& opus_path,
                                        const std::filesystem::path& wav_path,
                                        std::optional<std::uint64_t> listed_duration_ms);

// The Opus decoder of the pen's audio: 16 kHz, one channel, one packet at a time.
class PenOpusDecoder {
 public:
  static SyncResult<PenOpusDecoder> create();
  PenOpusDecoder(PenOpusDecoder&& other) noexcept;
  PenOpusDecoder& operator=(PenOpusDecoder&&) = delete;
  ~PenOpusDecoder();
  // The packet's samples, or the decoder's refusal ("decode recording pen Opus frame: ...").
  std::expected<std::vector<std::int16_t>, std::string> decode(std::span<const std::uint8_t> packet);

 private:
  explicit PenOpusDecoder(void* decoder) : decoder_(decoder) {}
  void* decoder_ = nullptr;
};

}  // namespace minutes::recorder_sync
