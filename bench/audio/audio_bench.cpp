// The echo canceller of a meeting's microphone: a minute of a speech-like far end played into a
// room and heard again by the microphone, cleaned frame by frame as the live session does. It
// prints the echo return loss enhancement of the cleaned microphone over the raw one, and the
// canceller's speed as a multiple of real time.
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/minutes/audio/echo_canceller.hpp"
#include "minutes/audio/echo_fixture.hpp"

namespace audio = app::minutes::audio;

int main() {
  constexpr std::size_t kSeconds = 60;
  const auto far = audio::echo_fixture::speech_like(kSeconds * audio::kEchoSampleRate, 7);
  const auto near = audio::echo_fixture::room_microphone(far, 11);
  const auto started = std::chrono::steady_clock::now();
  const auto cleaned = audio::cancel_echo_offline(near, far);
  const double elapsed_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!cleaned) {
    std::fprintf(stderr, "bench_audio: the echo canceller could not be built\n");
    return 1;
  }
  const double erle = audio::echo_fixture::erle_db(near, *cleaned, 2 * audio::kEchoSampleRate);
  std::fprintf(stderr, "SUMMARY audio: erle-db=%.1f echo-cancel-realtime-x=%.0f\n", erle,
               static_cast<double>(kSeconds) / elapsed_s);
  return 0;
}
