#pragma once
// The pen track mixer: two 16-bit tracks of one rate summed under their own gains, compressed 3:1
// above -18 dB of full scale with a fixed make-up gain, and limited softly below full scale. The
// recording's assembly mixes its leading voice track with the system audio through it.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace minutes::recording_pen::mixer {

// A value rounded half away from zero and bounded to a 16-bit sample, its magnitude above `knee`
// bent smoothly (tanh over `width`) towards full scale.
std::int16_t soft_limit_at(double value, double knee, double width);

// A track with the gain it is mixed under.
struct TrackWithGain {
  std::span<const std::int16_t> samples;
  double gain = 1.0;
};

// As long as the longer input (the shorter is silence past its end). A primary gain that is
// negative or not finite is refused ("primary gain must be a non-negative finite number") and
// nothing is mixed; -0.0 counts as 0. The secondary gain is taken as it is.
std::expected<std::vector<std::int16_t>, std::string> mix_with_gains(std::span<const std::int16_t> primary,
                                                                     TrackWithGain secondary,
                                                                     double primary_gain);

}  // namespace minutes::recording_pen::mixer
