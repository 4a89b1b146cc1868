// The pen's audio for tests: Opus packets made with libopus (its live frames and the records of
// its files), and the comparison of decoded audio with its source.
#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "testkit/pen_simulator.hpp"

namespace testkit {

std::expected<std::vector<std::vector<std::uint8_t>>, std::string> encode_opus_packets(std::span<const std::int16_t> pcm,
                                                                                     int frame_ms, int bitrate) {
  int error = OPUS_OK;
  std::unique_ptr<OpusEncoder, decltype(&opus_encoder_destroy)> encoder(
      opus_encoder_create(16000, 1, OPUS_APPLICATION_AUDIO, &error), &opus_encoder_destroy);
  if (!encoder || error != OPUS_OK) return std::unexpected(std::string("opus encoder: ") + opus_strerror(error));
  opus_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(bitrate));
  // Constant bitrate, so the packet size does not follow the signal.
  opus_encoder_ctl(encoder.get(), OPUS_SET_VBR(0));
  // 16 samples per millisecond at 16 kHz: a 10 ms frame has 160 samples, a 20 ms frame 320.
  const std::size_t frame = static_cast<std::size_t>(16 * frame_ms);
  std::vector<std::vector<std::uint8_t>> packets;
  std::vector<std::int16_t> block(frame);
  for (std::size_t at = 0; at < pcm.size(); at += frame) {
    // Clearing the block first pads a short last frame with silence instead of leftovers from the
    // frame before.
    std::fill(block.begin(), block.end(), 0);
    std::copy_n(pcm.begin() + static_cast<std::ptrdiff_t>(at), std::min(frame, pcm.size() - at), block.begin());
    // The limit of 255 lets the length fit the single byte that file records and live frames have
    // for it.
    std::vector<std::uint8_t> packet(255);
    const int n = opus_encode(encoder.get(), block.data(), static_cast<int>(frame), packet.data(), 255);
    if (n <= 0) return std::unexpected(std::string("opus encode: ") + (n < 0 ? opus_strerror(n) : "empty packet"));
    packet.resize(static_cast<std::size_t>(n));
    packets.push_back(std::move(packet));
  }
  return packets;
}

// Tries each delay of the decoded audio up to max_lag, because a codec shifts its output, and
// returns the best ratio. Noise with a hundredth of the signal's energy gives 20 dB. The result
// stays at -1e9 if no lag had a signal to compare.
double snr_db(std::span<const std::int16_t> source, std::span<const std::int16_t> decoded, std::size_t max_lag) {
  double best = -1e9;
  for (std::size_t lag = 0; lag <= max_lag && lag < decoded.size(); ++lag) {
    const std::size_t n = std::min(source.size(), decoded.size() - lag);
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double s = source[i];
      const double e = decoded[i + lag] - s;
      signal += s * s;
      noise += e * e;
    }
    if (signal <= 0) continue;
    // An exact match would divide by zero, so it counts as 200 dB.
    best = std::max(best, noise <= 0 ? 200.0 : 10.0 * std::log10(signal / noise));
  }
  return best;
}

}  // namespace testkit
