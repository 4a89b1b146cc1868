// The pen's audio for tests: WAV files, Opus packets made with libopus, and the comparison of
// decoded audio with its source.
#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

#include "testkit/pen_simulator.hpp"

namespace testkit {
namespace {

void put_u32(std::ofstream& out, std::uint32_t v) {
  const char b[] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
  out.write(b, 4);
}
void put_u16(std::ofstream& out, std::uint16_t v) {
  const char b[] = {static_cast<char>(v), static_cast<char>(v >> 8)};
  out.write(b, 2);
}
std::uint32_t u32(const std::vector<char>& d, std::size_t at) {
  return static_cast<std::uint8_t>(d[at]) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(d[at + 1])) << 8) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(d[at + 2])) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(d[at + 3])) << 24);
}
std::uint16_t u16(const std::vector<char>& d, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(d[at]) | (static_cast<std::uint8_t>(d[at + 1]) << 8));
}

}  // namespace

bool write_wav_mono16(const std::filesystem::path& path, std::span<const std::int16_t> samples, int sample_rate) {
  std::ofstream out(path, std::ios::binary);
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  put_u32(out, 36 + data_bytes);
  out.write("WAVEfmt ", 8);
  put_u32(out, 16);
  put_u16(out, 1);
  put_u16(out, 1);
  put_u32(out, static_cast<std::uint32_t>(sample_rate));
  put_u32(out, static_cast<std::uint32_t>(sample_rate * 2));
  put_u16(out, 2);
  put_u16(out, 16);
  out.write("data", 4);
  put_u32(out, data_bytes);
  for (std::int16_t s : samples) put_u16(out, static_cast<std::uint16_t>(s));
  return static_cast<bool>(out);
}

std::expected<std::vector<std::int16_t>, std::string> read_wav_mono16(const std::filesystem::path& path,
                                                                     int* sample_rate) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (d.size() < 12 || std::string(d.data(), 4) != "RIFF" || std::string(d.data() + 8, 4) != "WAVE") {
    return std::unexpected(std::string("not a WAV file"));
  }
  bool format_ok = false;
  for (std::size_t at = 12; at + 8 <= d.size();) {
    const std::string id(d.data() + at, 4);
    const std::size_t size = u32(d, at + 4);
    const std::size_t body = at + 8;
    if (body + size > d.size()) return std::unexpected(std::string("WAV chunk runs past the end"));
    if (id == "fmt " && size >= 16) {
      format_ok = u16(d, body) == 1 && u16(d, body + 2) == 1 && u16(d, body + 14) == 16;
      if (sample_rate != nullptr) *sample_rate = static_cast<int>(u32(d, body + 4));
    } else if (id == "data") {
      if (!format_ok) return std::unexpected(std::string("WAV is not 16-bit PCM mono"));
      std::vector<std::int16_t> out(size / 2);
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::int16_t>(u16(d, body + 2 * i));
      return out;
    }
    at = body + size + (size & 1);
  }
  return std::unexpected(std::string("WAV has no data"));
}

std::expected<std::vector<std::vector<std::uint8_t>>, std::string> encode_opus_packets(std::span<const std::int16_t> pcm,
                                                                                     int frame_ms, int bitrate) {
  int error = OPUS_OK;
  OpusEncoder* encoder = opus_encoder_create(16000, 1, OPUS_APPLICATION_AUDIO, &error);
  if (encoder == nullptr) return std::unexpected(std::string("opus encoder: ") + opus_strerror(error));
  opus_encoder_ctl(encoder, OPUS_SET_BITRATE(bitrate));
  opus_encoder_ctl(encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_MUSIC));
  opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(10));
  const std::size_t frame = static_cast<std::size_t>(16 * frame_ms);
  std::vector<std::vector<std::uint8_t>> packets;
  std::vector<std::int16_t> block(frame);
  for (std::size_t at = 0; at < pcm.size(); at += frame) {
    std::fill(block.begin(), block.end(), 0);
    std::copy_n(pcm.begin() + static_cast<std::ptrdiff_t>(at), std::min(frame, pcm.size() - at), block.begin());
    std::vector<std::uint8_t> packet(255);
    const int n = opus_encode(encoder, block.data(), static_cast<int>(frame), packet.data(), 255);
    if (n < 0) {
      opus_encoder_destroy(encoder);
      return std::unexpected(std::string("opus encode: ") + opus_strerror(n));
    }
    packet.resize(static_cast<std::size_t>(n));
    packets.push_back(std::move(packet));
  }
  opus_encoder_destroy(encoder);
  return packets;
}

std::vector<std::int16_t> test_voice(std::size_t samples, int sample_rate) {
  std::vector<std::int16_t> out(samples);
  const double rate = sample_rate;
  for (std::size_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double pitch = 140.0 + 20.0 * std::sin(2 * std::numbers::pi * 3.0 * t);
    const double phase = 2 * std::numbers::pi * (140.0 * t - 20.0 / (2 * std::numbers::pi * 3.0) * std::cos(2 * std::numbers::pi * 3.0 * t));
    double v = 0;
    for (int h = 1; h <= 8; ++h) {
      if (pitch * h > rate / 2.5) break;
      v += std::sin(phase * h) / h;
    }
    const double syllable = 0.55 + 0.45 * std::sin(2 * std::numbers::pi * 4.0 * t);
    out[i] = static_cast<std::int16_t>(std::lround(7000.0 * syllable * v));
  }
  return out;
}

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
    best = std::max(best, noise <= 0 ? 200.0 : 10.0 * std::log10(signal / noise));
  }
  return best;
}

}  // namespace testkit
