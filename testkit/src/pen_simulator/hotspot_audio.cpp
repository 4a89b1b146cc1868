/*
 * Builds the audio that the pen tests work with: a synthetic voice-like signal, the same samples
 * packed as a run of Opus records, and a WAV image with its reader. Sample data is mono 16-bit PCM
 * at 16 kHz throughout. The functions keep no state, so a given duration yields the same signal on
 * each call.
 */
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "testkit/pen_hotspot.hpp"
#include "testkit/pen_simulator.hpp"

namespace testkit {

std::vector<std::uint8_t> encode_pen_opus(std::span<const std::int16_t> samples, int bitrate) {
  auto packets = encode_opus_packets(samples, 20, bitrate);
  if (!packets) throw std::runtime_error(packets.error());
  std::vector<std::uint8_t> out;
  for (const auto& packet : *packets) {
    // One byte can hold the length because encode_opus_packets limits a packet to 255 bytes. With
    // the seven zeros after it the record header is 8 bytes long.
    out.push_back(static_cast<std::uint8_t>(packet.size()));
    out.insert(out.end(), 7, 0);
    out.insert(out.end(), packet.begin(), packet.end());
  }
  return out;
}

std::vector<std::int16_t> pen_test_signal(double seconds) {
  const auto count = static_cast<std::size_t>(seconds * 16'000);
  std::vector<std::int16_t> out(count);
  double phase = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / 16'000;
    const double pitch = 140 + 40 * std::sin(2 * std::numbers::pi * 0.7 * t);
    // The phase is summed step by step because the pitch glides between 100 and 180 Hz;
    // multiplying the current pitch by t would make the wave jump.
    phase += 2 * std::numbers::pi * pitch / 16'000;
    // Syllables of 250 ms with a short gap between them.
    const double syllable = std::fmod(t, 0.3);
    const double envelope = syllable < 0.25 ? std::sin(std::numbers::pi * syllable / 0.25) : 0.0;
    double v = 0;
    for (int h = 1; h <= 8; ++h) v += std::sin(h * phase) / h;
    // The harmonic weights add up to about 2.72, so a peak stays below 16,400 and fits 16 bits.
    out[i] = static_cast<std::int16_t>(std::lround(6'000 * envelope * v));
  }
  return out;
}

std::vector<std::uint8_t> wav_image(std::span<const std::int16_t> samples) {
  std::vector<std::uint8_t> out(44 + samples.size() * 2);
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  std::memcpy(out.data(), "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
  put32(4, data + 36);
  std::memcpy(out.data() + 8, "WAVEfmt ", 8);
  put32(16, 16);
  // Two 16-bit fields in one write: PCM format 1 in the low half, one channel in the high half.
  put32(20, 0x0001'0001);
  put32(24, 16'000);
  put32(28, 32'000);
  put32(32, 0x0010'0002);
  std::memcpy(out.data() + 36, "data", 4);
  put32(40, data);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto v = static_cast<std::uint16_t>(samples[i]);
    out[44 + 2 * i] = static_cast<std::uint8_t>(v);
    out[45 + 2 * i] = static_cast<std::uint8_t>(v >> 8);
  }
  return out;
}

std::vector<std::int16_t> wav_samples(std::span<const std::uint8_t> image) {
  std::vector<std::int16_t> out;
  // Skips the fixed 44-byte header that wav_image writes and ignores an odd last byte.
  for (std::size_t at = 44; at + 1 < image.size(); at += 2) {
    out.push_back(static_cast<std::int16_t>(image[at] | (image[at + 1] << 8)));
  }
  return out;
}

}  // namespace testkit
