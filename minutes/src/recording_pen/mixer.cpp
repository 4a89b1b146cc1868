#include "minutes/recording_pen/mixer.hpp"

#include <algorithm>
#include <cmath>

namespace minutes::recording_pen::mixer {
namespace {

constexpr double kThreshold = 4125.120896825948;  // 32767 x 10^(-18/20), -18 dB of full scale
constexpr double kAttack = 0.9937694906233947;     // exp(-1/(0.010 x 16000)), 10 ms
constexpr double kRelease = 0.999750031247396;     // exp(-1/(0.250 x 16000)), 250 ms
constexpr double kMakeUp = 1.5;
constexpr double kKnee = 0.8 * 32767.0;            // 26213.600000000002
constexpr double kKneeWidth = 32767.0 - kKnee;     // 6553.399999999998

}  // namespace

std::int16_t soft_limit_at(double value, double knee, double width) {
  double magnitude = std::fabs(value);
  if (magnitude > knee) magnitude = std::min(knee + width * std::tanh((magnitude - knee) / width), 32767.0);
  const double rounded = std::round(std::copysign(magnitude, value));  // halves away from zero
  return static_cast<std::int16_t>(std::clamp(rounded, -32768.0, 32767.0));
}

std::expected<std::vector<std::int16_t>, std::string> mix_with_gains(std::span<const std::int16_t> primary,
                                                                     TrackWithGain secondary,
                                                                     double primary_gain) {
  if (!std::isfinite(primary_gain) || primary_gain < 0.0) {
    return std::unexpected(std::string("primary gain must be a non-negative finite number"));
  }
  const auto& second = secondary.samples;
  const std::size_t length = std::max(primary.size(), second.size());
  std::vector<std::int16_t> out(length);
  double envelope = 0.0;
  for (std::size_t i = 0; i < length; ++i) {
    const double p = i < primary.size() ? primary[i] : 0.0;
    const double s = i < second.size() ? second[i] : 0.0;
    double x = 2.0 * (p * primary_gain + s * secondary.gain);
    const double level = std::fabs(x);
    const double c = level > envelope ? kAttack : kRelease;
    envelope = (1.0 - c) * level + c * envelope;
    if (envelope > kThreshold) x = x * std::cbrt(envelope / kThreshold) * kThreshold / envelope;
    out[i] = soft_limit_at(kMakeUp * x, kKnee, kKneeWidth);
  }
  return out;
}

}  // namespace minutes::recording_pen::mixer
