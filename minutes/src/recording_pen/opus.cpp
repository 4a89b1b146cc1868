#include "minutes/recording_pen/opus.hpp"

#include <opus/opus.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace minutes::recording_pen::opus {

void PenOpusDecoder::Free::operator()(OpusDecoder* decoder) const { opus_decoder_destroy(decoder); }

std::expected<PenOpusDecoder, std::string> PenOpusDecoder::create() {
  int error = OPUS_OK;
  OpusDecoder* decoder = opus_decoder_create(kSampleRate, 1, &error);
  if (decoder == nullptr || error != OPUS_OK) {
    if (decoder != nullptr) opus_decoder_destroy(decoder);
    return std::unexpected(std::string("init recording pen Opus decoder: ") + opus_strerror(error));
  }
  return PenOpusDecoder(decoder);
}

std::expected<std::vector<std::uint8_t>, std::string> PenOpusDecoder::decode(std::span<const std::uint8_t> packet) {
  if (packet.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(std::string("decode recording pen Opus frame: packet too large"));
  }
  const int samples = opus_decode_float(decoder_.get(), packet.data(), static_cast<opus_int32>(packet.size()),
                                        output_.data(), static_cast<int>(output_.size()), 0);
  if (samples < 0) return std::unexpected(std::string("decode recording pen Opus frame: ") + opus_strerror(samples));
  std::vector<std::uint8_t> pcm;
  pcm.reserve(static_cast<std::size_t>(samples) * 2);
  for (int i = 0; i < samples; ++i) {
    double scaled = std::round(static_cast<double>(output_[static_cast<std::size_t>(i)]) * 32767.0);
    if (std::isnan(scaled)) scaled = 0.0;
    const auto value = static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
    const auto bits = static_cast<std::uint16_t>(value);
    pcm.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    pcm.push_back(static_cast<std::uint8_t>(bits >> 8));
  }
  return pcm;
}

}  // namespace minutes::recording_pen::opus
