#pragma once
// Mixing two 16-bit PCM tracks of one rate (16 kHz) into one: each track has its own gain, and the
// sum goes through a feed-forward compressor (3:1 above -18 dBFS, 10 ms attack, 250 ms release),
// a fixed make-up gain of 1.5 and a soft limiter near full scale, so it is loud but never clips.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace app::minutes::recording_pen::mixer {

struct GainedTrack {
  std::span<const std::int16_t> samples;
  double gain = 1.0;
};

// As long as the longer input; the shorter counts as silence past its end. The primary gain must
// be zero or a positive finite number, else "primary gain must be a non-negative finite number".
std::expected<std::vector<std::int16_t>, std::string> mix_with_gains(std::span<const std::int16_t> primary,
                                                                     GainedTrack secondary, double primary_gain);

}  // namespace app::minutes::recording_pen::mixer
