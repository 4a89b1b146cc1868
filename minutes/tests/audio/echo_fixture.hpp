#pragma once
// The echo fixture of the canceller's tests and benchmark: a speech-like far end, the microphone
// of a room that hears it from a loudspeaker, and the echo return loss enhancement of a cleaned
// microphone signal over the raw one.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "minutes/audio/echo_canceller.hpp"

namespace minutes::realtime::echo_canceller::echo_fixture {

// A speech-like signal: syllables of a voiced pulse train at a gliding pitch through two formant
// resonators, with a breath of noise, separated by short pauses.
inline std::vector<std::int16_t> speech_like(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<std::int16_t> out(n, 0);
  std::size_t pos = 0;
  while (pos < n) {
    const auto length = static_cast<std::size_t>(kEchoSampleRate * (0.12 + 0.2 * unit(rng)));
    const double f0 = 100.0 + 120.0 * unit(rng);
    const double formants[2] = {400.0 + 500.0 * unit(rng), 1100.0 + 1300.0 * unit(rng)};
    double state[2][2] = {};
    double phase = 0.0;
    for (std::size_t i = 0; i < length && pos + i < n; ++i) {
      const double t = static_cast<double>(i) / static_cast<double>(length);
      const double pitch = f0 * (1.0 + 0.15 * std::sin(std::numbers::pi * t));
      phase += pitch / kEchoSampleRate;
      double excitation = 0.05 * noise(rng);
      if (phase >= 1.0) {
        phase -= 1.0;
        excitation += 1.0;
      }
      double voiced = 0.0;
      for (int f = 0; f < 2; ++f) {
        const double r = 0.97;
        const double w = 2.0 * std::numbers::pi * formants[f] / kEchoSampleRate;
        const double y = excitation + 2.0 * r * std::cos(w) * state[f][0] - r * r * state[f][1];
        state[f][1] = state[f][0];
        state[f][0] = y;
        voiced += y;
      }
      const double envelope = std::sin(std::numbers::pi * t);
      out[pos + i] =
          static_cast<std::int16_t>(std::clamp(900.0 * envelope * voiced, -32000.0, 32000.0));
    }
    pos += length + static_cast<std::size_t>(kEchoSampleRate * (0.04 + 0.12 * unit(rng)));
  }
  return out;
}

inline double energy(const std::vector<std::int16_t>& s, std::size_t from) {
  double e = 0.0;
  for (std::size_t i = from; i < s.size(); ++i) e += static_cast<double>(s[i]) * s[i];
  return e;
}

// The room: the loudspeaker reaches the microphone `delay` samples late (30 ms by default) at
// -10 dB with one reflection 12.5 ms later at -20 dB, over a faint noise floor (-76 dBFS).
inline std::vector<std::int16_t> room_microphone(const std::vector<std::int16_t>& far,
                                                 std::uint32_t seed, std::size_t delay = 480) {
  const std::size_t kDelay = delay;
  constexpr std::size_t kReflection = 200;
  std::mt19937 rng(seed);
  std::normal_distribution<double> floor_noise(0.0, 5.0);
  std::vector<std::int16_t> near(far.size());
  for (std::size_t i = 0; i < far.size(); ++i) {
    double v = floor_noise(rng);
    if (i >= kDelay) v += 0.316 * far[i - kDelay];
    if (i >= kDelay + kReflection) v += 0.1 * far[i - kDelay - kReflection];
    near[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
  }
  return near;
}

// 10·log10 of the raw microphone's energy over the cleaned one's, from sample `from` on.
inline double erle_db(const std::vector<std::int16_t>& raw,
                      const std::vector<std::int16_t>& cleaned, std::size_t from) {
  return 10.0 * std::log10(energy(raw, from) / std::max(energy(cleaned, from), 1.0));
}

}  // namespace minutes::realtime::echo_canceller::echo_fixture
