// The live echo canceller of a meeting's microphone: a minute of a speech-like far end played into
// a room and heard again by the microphone, handed to the canceller's worker in 40 ms chunks as the
// realtime session polls them. It prints the echo return loss enhancement of the cleaned
// microphone over the raw one and the canceller's speed as a multiple of real time.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/minutes/audio/echo_canceller.hpp"
#include "minutes/audio/echo_fixture.hpp"

namespace audio = app::minutes::audio;

namespace {

std::string bytes(const std::vector<std::int16_t>& s, std::size_t from, std::size_t n) {
  std::string out;
  out.reserve(2 * n);
  for (std::size_t i = from; i < from + n; ++i) {
    const auto u = static_cast<std::uint16_t>(s[i]);
    out.push_back(static_cast<char>(u & 0xff));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

}  // namespace

int main() {
  constexpr std::size_t kSeconds = 60;
  constexpr std::size_t kChunk = 640;  // 40 ms
  const auto far = audio::echo_fixture::speech_like(kSeconds * audio::kEchoSampleRate, 7);
  const auto near = audio::echo_fixture::room_microphone(far, 11);
  auto canceller = audio::StreamingEchoCanceller::start();
  if (!canceller) {
    std::fprintf(stderr, "bench_audio: the echo canceller could not be started\n");
    return 1;
  }
  std::vector<std::int16_t> cleaned;
  cleaned.reserve(near.size());
  const auto started = std::chrono::steady_clock::now();
  for (std::size_t pos = 0; pos < near.size(); pos += kChunk) {
    const std::size_t n = std::min(kChunk, near.size() - pos);
    if (!canceller->offer(bytes(near, pos, n), bytes(far, pos, n))) {
      std::fprintf(stderr, "bench_audio: the canceller refused a chunk\n");
      return 1;
    }
    const auto answer = canceller->receive();
    if (!answer) return 1;
    for (std::size_t i = 0; i + 1 < answer->size(); i += 2) {
      cleaned.push_back(static_cast<std::int16_t>(
          static_cast<std::uint16_t>(static_cast<std::uint8_t>((*answer)[i]) |
                                     (static_cast<std::uint8_t>((*answer)[i + 1]) << 8))));
    }
  }
  const double elapsed_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::vector<std::int16_t> raw(near.begin(),
                                      near.begin() + static_cast<std::ptrdiff_t>(cleaned.size()));
  const double erle = audio::echo_fixture::erle_db(raw, cleaned, 2 * audio::kEchoSampleRate);
  std::fprintf(stderr, "SUMMARY audio: erle-db=%.1f echo-cancel-realtime-x=%.0f\n", erle,
               static_cast<double>(kSeconds) / elapsed_s);
  return 0;
}
