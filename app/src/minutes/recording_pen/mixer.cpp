/*
 * Mixes two 16-bit tracks sample by sample and passes the sum through a compressor, a fixed
 * make-up gain and a soft limiter. The envelope carries over from each sample to the next, so
 * samples must be handled in order. Past its end the shorter track counts as silence.
 */
#include "app/minutes/recording_pen/mixer.hpp"

#include <algorithm>
#include <cmath>

namespace app::minutes::recording_pen::mixer {
namespace {

constexpr double kThreshold = 4125.120896825948;  // 32767 at -18 dBFS
constexpr double kAttack = 0.9937694906233947;    // 10 ms at 16 kHz
constexpr double kRelease = 0.999750031247396;    // 250 ms at 16 kHz
constexpr double kMakeUp = 1.5;
constexpr double kKnee = 26213.600000000002;  // 0.8 of full scale
constexpr double kWidth = 6553.399999999998;  // 0.2 of full scale

std::int16_t to_sample(double x) {
  // The constant is the largest double below 0.5, so an input of that size still truncates to 0,
  // while 0.5 itself rounds away from zero to 1.
  const double rounded = std::trunc(x + std::copysign(0.49999999999999994, x));
  return static_cast<std::int16_t>(std::clamp(rounded, -32768.0, 32767.0));
}

}  // namespace

std::expected<std::vector<std::int16_t>, std::string> mix_with_gains(std::span<const std::int16_t> primary,
                                                                     GainedTrack secondary, double primary_gain) {
  if (!std::isfinite(primary_gain) || primary_gain < 0.0) {
    return std::unexpected(std::string("primary gain must be a non-negative finite number"));
  }
  const std::size_t length = std::max(primary.size(), secondary.samples.size());
  std::vector<std::int16_t> out(length);
  double envelope = 0.0;
  for (std::size_t i = 0; i < length; ++i) {
    const double p = i < primary.size() ? primary[i] : 0.0;
    const double s = i < secondary.samples.size() ? secondary.samples[i] : 0.0;
    double x = 2.0 * (p * primary_gain + s * secondary.gain);
    const double level = std::abs(x);
    const double c = level > envelope ? kAttack : kRelease;
    envelope = (1.0 - c) * level + c * envelope;
    // Above the threshold, an envelope 8 times as large gives a gain of 2 / 8, so the sample is
    // quartered.
    if (envelope > kThreshold) x = x * std::pow(envelope / kThreshold, 1.0 / 3.0) * kThreshold / envelope;
    x *= kMakeUp;
    if (std::abs(x) > kKnee) {
      // Knee plus width is 32767, so tanh bends louder samples towards full scale without a step
      // at the knee.
      x = std::copysign(std::min(kKnee + kWidth * std::tanh((std::abs(x) - kKnee) / kWidth), 32767.0), x);
    }
    out[i] = to_sample(x);
  }
  return out;
}

}  // namespace app::minutes::recording_pen::mixer
