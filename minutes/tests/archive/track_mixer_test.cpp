// The track mixer of the assembly: gains, the compressor and the limiter keep the sum loud and
// unclipped, whatever the lengths of the two tracks.
#include <gtest/gtest.h>

#include <cmath>

#include "minutes/recording_pen/mixer.hpp"

namespace minutes::recording_pen::mixer {
namespace {

using Samples = std::vector<std::int16_t>;

TEST(TrackMixer, LengthsSilenceAndGains) {
  EXPECT_EQ(mix_with_gains({}, {{}, 1.0}, 1.0), Samples{});
  EXPECT_EQ(mix_with_gains(Samples(50, 0), {Samples(10, 0), 1.0}, 1.0), Samples(50, 0));
  const Samples primary = {100, -100, 200, -200, 300, -300, 400, -400, 500, -500};
  const Samples secondary = {1000, 1000, 1000, 1000};
  const auto mixed = mix_with_gains(primary, {secondary, 1.0}, 1.0).value();
  ASSERT_EQ(mixed.size(), 10u);
  // Below the threshold the envelope never engages: 2 × sum × 1.5; past the secondary's end the
  // primary alone.
  for (std::size_t i = 0; i < 10; ++i) {
    const double s = i < 4 ? 1000.0 : 0.0;
    EXPECT_EQ(mixed[i], static_cast<std::int16_t>(std::lround(3.0 * (primary[i] + s)))) << i;
  }
  EXPECT_EQ(mix_with_gains(Samples{0, 0}, {Samples{-333, 333}, 1.0}, 0.0), (Samples{-999, 999}));
  EXPECT_EQ(mix_with_gains(Samples{300}, {Samples{}, 1.0}, -0.0), Samples{0});
}

TEST(TrackMixer, LoudInputIsCompressedAndNeverWraps) {
  const Samples loud(16000, 32767);
  const auto mixed = mix_with_gains(loud, {loud, 1.0}, 1.0).value();
  for (auto s : mixed) EXPECT_GT(s, 0);
  EXPECT_LT(mixed.back(), mixed[1]);  // the envelope has risen and pulled the level down
  const Samples swing = {32767, -32768, 32767, -32768};
  const auto limited = mix_with_gains(swing, {swing, 4.0}, 4.0).value();
  for (auto s : limited) EXPECT_GE(std::abs(static_cast<int>(s)), 26000);
}

TEST(TrackMixer, ALeadingGainThatIsNegativeOrNotFiniteIsRefusedAndNothingIsMixed) {
  const Samples track = {1000, -1000, 1000};
  for (double gain : {-1.0, -1e-300, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    const auto mixed = mix_with_gains(track, {track, 1.0}, gain);
    ASSERT_FALSE(mixed.has_value()) << gain;
    EXPECT_EQ(mixed.error(), "primary gain must be a non-negative finite number") << gain;
  }
  // The secondary gain is not examined.
  EXPECT_TRUE(mix_with_gains(track, {track, std::nan("")}, 1.0).has_value());
}

}  // namespace
}  // namespace minutes::recording_pen::mixer
