// The final samples of a recording from its part files: which track leads, the gains an audio
// manifest gives, the loudness of each track, the compressor and limiter, and the files that
// stop the assembly.
#include "minutes/archive/recording_assembly.hpp"
#include "minutes/recording_pen/mixer.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <expected>
#include <fstream>
#include <string>
#include <vector>

#include "minutes/archive/recording_archive.hpp"
#include "minutes/ledger/archive_files.hpp"
#include "base/fs/fs.hpp"

namespace minutes::archive {
namespace {

namespace fs = std::filesystem;
using Samples = std::vector<std::int16_t>;
using recording_pen::mixer::mix_with_gains;

// Only the folder is filled in, so the assembly has to find the tracks and gains from the files a
// test has put there. Every other member of the recording keeps its default.
std::expected<Samples, std::string> assemble_recording(const fs::path& folder,
                                                       const OfflineEchoCanceller& canceller = {}) {
  coordinator::ArchiveRecording recording;
  recording.folder = folder;
  return coordinator::assemble_recording(recording, canceller);
}

// The low byte goes first. The cast to unsigned keeps the shift from dragging the sign along: -2
// becomes 0xfffe and is written as fe ff.
std::string le_bytes(const Samples& samples) {
  std::string out;
  for (std::int16_t s : samples) {
    out.push_back(static_cast<char>(static_cast<std::uint16_t>(s) & 0xff));
    out.push_back(static_cast<char>(static_cast<std::uint16_t>(s) >> 8));
  }
  return out;
}

// A sine at 16000 samples a second, starting at zero and cut toward zero rather than rounded. The
// amplitude must stay within the 16-bit range, because a double outside it has no defined
// conversion.
Samples tone(std::size_t n, double amplitude, double hz) {
  Samples out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<std::int16_t>(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / 16000.0));
  }
  return out;
}

class AssemblyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so it needs a writable string, and
    // dir_ can be taken from that string only after the call.
    std::string pattern = (fs::temp_directory_path() / "tovra-assembly-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Replaces the whole file, so a test can call this again to change a track. The temporary stream
  // closes at the end of the statement, which puts the bytes on disk before the next assembly
  // reads them.
  void put(std::string_view name, std::string_view bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  void put(std::string_view name, const Samples& samples) { put(name, le_bytes(samples)); }
  // For tests that expect success. A failure is reported with its error and then turned into an
  // empty result, since a fatal assertion cannot be used in a function that returns a value.
  Samples assemble(const OfflineEchoCanceller& canceller = {}) {
    auto out = assemble_recording(dir_, canceller);
    EXPECT_TRUE(out) << out.error();
    return out.value_or(Samples{});
  }
  fs::path dir_;
};

// The mixer's stages written out for one track: 2 x, the envelope, the 3:1 compressor above
// -18 dBFS, 1.5 x and the limiter.
Samples reference_mix(const Samples& track, double gain) {
  Samples out;
  double e = 0;
  for (std::int16_t s : track) {
    double x = 2 * s * gain;
    // A rising level uses a time constant of 160 samples (10 ms) and a falling one 4000 samples
    // (250 ms). The comparison has to use the envelope from before this sample's update.
    const double c = std::fabs(x) > e ? std::exp(-1.0 / 160) : std::exp(-1.0 / 4000);
    e = c * e + (1 - c) * std::fabs(x);
    // This is 32767 x 10^(-18/20), so full scale here is 32767 and not 32768.
    const double t = 4125.120896825948;
    // The overshoot shrinks to its cube root. With the envelope at 8 t the factor is 2 / 8 = 0.25,
    // which brings the level to 2 t: 18 dB above the threshold becomes about 6.
    if (e > t) x *= std::pow(e / t, 1.0 / 3) * t / e;
    out.push_back(soft_limit(x * 1.5));
  }
  return out;
}

TEST(SoftLimit, BendsAboveTheKneeAndRoundsHalvesAwayFromZero) {
  EXPECT_EQ(soft_limit(2.5), 3);
  EXPECT_EQ(soft_limit(-2.5), -3);
  EXPECT_EQ(soft_limit(26213.0), 26213);
  // The knee lies at 0.8 x 32767 = 26213.6, and tanh bends what exceeds it into the remaining
  // 6553.4. An excess of 3276.7 becomes about 3028.4, so the result is -29242.
  EXPECT_EQ(soft_limit(-26213.6 - 6553.4 * 0.5), static_cast<std::int16_t>(std::round(-(26213.6 + 6553.4 * std::tanh(0.5)))));
  EXPECT_EQ(soft_limit(1e9), 32767);
  // The limit is symmetric, so even a huge negative input stops at -32767 and not at -32768.
  EXPECT_EQ(soft_limit(-1e9), -32767);
}

TEST(LevelNormalizer, OneGainHalfWayToTheTargetAndNearSilencePassesUntouched) {
  auto system = PcmLevelNormalizer::system_audio();
  const Samples quiet(100, 1250);  // RMS 1250: desired 4, gain 2.5
  // The target RMS is 5000, so 1250 asks for a gain of 4, and half the way there from 1 is 2.5.
  // The first sample already gets that gain: 1250 x 2.5 = 3125, with no ramp across the block.
  EXPECT_EQ(system.process(quiet), Samples(100, 3125));
  EXPECT_DOUBLE_EQ(system.gain(), 2.5);
  auto mic = PcmLevelNormalizer::microphone();
  const Samples hum{5, -7, 6, -4};  // RMS below 8: no filter, no gain
  EXPECT_EQ(mic.process(hum), hum);
  EXPECT_DOUBLE_EQ(mic.gain(), 1.0);
}

TEST_F(AssemblyTest, OnlySystemAudioIsItsTrackNormalisedAndMixedAtSevenTenths) {
  // The square root of two turns the wanted RMS into a peak of about 7071. 440 Hz fits whole
  // cycles into the 16000 samples, so the RMS is not skewed by a part cycle.
  const Samples system = tone(16000, 5000 * std::sqrt(2.0), 440);  // RMS 5000: gain 1
  put(coordinator::kSystemAudioPart, system);
  const Samples out = assemble();
  ASSERT_EQ(out.size(), system.size());
  // One call over the whole track with a fresh normaliser: the assembly must match this, so
  // splitting a track into blocks there would change the gains and fail the comparison.
  const Samples normalised = PcmLevelNormalizer::system_audio().process(system);
  EXPECT_EQ(out, reference_mix(normalised, 0.7));
  // The mix is compressed: quieter than 2 x 1.5 x 0.7 of its input at the peaks.
  EXPECT_LT(*std::ranges::max_element(out), 2 * 1.5 * 0.7 * 7071);
}

TEST_F(AssemblyTest, NearSilentMicrophoneIsMixedSampleForSampleWithoutGain) {
  put(coordinator::kMicrophonePart, Samples(400, 3));
  const Samples out = assemble();
  EXPECT_EQ(out, Samples(400, 9));  // 2 x 3 x 1.5, far below the compressor
}

TEST_F(AssemblyTest, TheLeadingTrackIsTheMicrophoneThenThePen) {
  // Three different lengths let the output size show which tracks took part: 8000 for the
  // microphone, 12000 for the pen and 10000 for system audio.
  const Samples voice = tone(8000, 3000, 300);
  const Samples pen = tone(12000, 2000, 500);
  const Samples system = tone(10000, 1500, 700);

  // Microphone and pen: the pen is not mixed.
  put(coordinator::kMicrophonePart, voice);
  put(coordinator::kSystemAudioPart, system);
  const Samples with_mic = assemble();
  put(coordinator::kRecordingPenPart, pen);
  // Had the pen been mixed in, the result would have grown to 12000 samples. It stays at 10000,
  // the longer of microphone and system audio.
  EXPECT_EQ(assemble(), with_mic);
  EXPECT_EQ(with_mic.size(), 10000u);

  // Empty microphone: the pen leads at gain 1, as long as the longer track.
  put(coordinator::kMicrophonePart, "");
  const Samples with_pen = assemble();
  ASSERT_EQ(with_pen.size(), 12000u);
  auto pen_level = PcmLevelNormalizer::recording_pen();
  auto system_level = PcmLevelNormalizer::system_audio();
  // Comparing with the mixer's expected result holds only if it carries a value, so a refused gain
  // would fail here too.
  EXPECT_EQ(with_pen, mix_with_gains(pen_level.process(pen), {system_level.process(system), 0.7}, 1.0));

  // Nothing anywhere.
  fs::remove(dir_ / coordinator::kSystemAudioPart);
  // The microphone file is still there and empty as well. Empty files and absent files must end in
  // the same error, which the two checks below cover in turn.
  put(coordinator::kRecordingPenPart, "");
  auto none = assemble_recording(dir_);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Minutes recording produced no audio");
  fs::remove(dir_ / coordinator::kMicrophonePart);
  fs::remove(dir_ / coordinator::kRecordingPenPart);
  EXPECT_EQ(assemble_recording(dir_).error(), "Minutes recording produced no audio");
}

TEST_F(AssemblyTest, GainsComeFromTheAudioManifestOnlyWhenItGivesAllThree) {
  const Samples voice = tone(4000, 3000, 300);
  const Samples system = tone(4000, 3000, 900);
  put(coordinator::kMicrophonePart, voice);
  put(coordinator::kSystemAudioPart, system);
  // Taken before any manifest exists, so this is the result that every unusable manifest has to
  // fall back to.
  const Samples defaults = assemble();
  // A system gain of 0 must sound the same as no second track at all. Both tracks have 4000
  // samples, so the length is the same either way and only the sample values tell the cases apart.
  const Samples mic_only = mix_with_gains(PcmLevelNormalizer::microphone().process(voice), {{}, 0}, 1.0).value();

  struct Case {
    const char* manifest;
    // True where the manifest's gains are taken, which silences system audio; false where the
    // defaults stay in force.
    bool system_silent;
  };
  for (const Case& c : {
           // Each manifest sets the system gain to 0, so whether it was accepted shows in the
           // sound. In the array form system audio is the third entry, and an array needs exactly
           // three. One bad or missing gain discards the others too.
           Case{R"({"sourceGains": {"microphone": 1, "systemAudio": 0, "recordingPen": 1}})", true},
           Case{R"({"sourceGains": [1, 1, 0]})", true},
           Case{R"({"sourceGains": {"microphone": 1, "systemAudio": 0}})", false},
           Case{R"({"sourceGains": {"microphone": -1, "systemAudio": 0, "recordingPen": 1}})", false},
           Case{R"({"sourceGains": [1, 0]})", false},
           Case{R"({"sourceGains": {"microphone": "1", "systemAudio": 0, "recordingPen": 1}})", false},
           Case{"not json", false},
           // A gain given twice is no gain at all; members the assembly does not know are not.
           Case{R"({"sourceGains": {"microphone": 1, "systemAudio": 0, "recordingPen": 1, "microphone": 1}})",
                false},
           Case{R"({"sourceGains": {"microphone": 1, "systemAudio": 0, "recordingPen": 1, "other": 9}})", true},
           Case{R"({"sourceGains": [1, 1, 0, 1]})", false},
       }) {
    put(coordinator::kAudioManifest, c.manifest);
    EXPECT_EQ(assemble(), c.system_silent ? mic_only : defaults) << c.manifest;
  }
}

TEST_F(AssemblyTest, TheEchoCancelledMicrophoneKeepsItsLengthAndASystemTrackIsOnlyItsReference) {
  const Samples voice = tone(1000, 3000, 300);
  const Samples system = tone(1000, 3000, 900);
  put(coordinator::kMicrophonePart, voice);
  put(coordinator::kSystemAudioPart, system);
  Samples seen_reference;
  // A canceller of whole 10 ms frames that takes the reference out sample by sample.
  const OfflineEchoCanceller canceller = [&](std::span<const std::int16_t> reference,
                                             std::span<const std::int16_t> capture) {
    // Kept to show that the canceller receives the system track as recorded, before any
    // normalising.
    seen_reference.assign(reference.begin(), reference.end());
    // 1000 samples hold six whole frames of 160, so 960 come back and the assembly has to supply
    // the last 40 itself.
    std::optional<Samples> out(Samples(960));
    for (std::size_t i = 0; i < 960; ++i) (*out)[i] = static_cast<std::int16_t>(capture[i] / 2);
    return out;
  };
  const Samples out = assemble(canceller);
  EXPECT_EQ(seen_reference, system);
  // Starts as a copy of the voice so that the 40 samples past the last whole frame stay as
  // captured. Cancelling comes before normalising, so the level is measured on the cleaned track.
  Samples cleaned(voice.begin(), voice.end());
  for (std::size_t i = 0; i < 960; ++i) cleaned[i] = static_cast<std::int16_t>(voice[i] / 2);
  // The system track served as the reference and is still mixed in, normalised and at 0.7.
  EXPECT_EQ(out, mix_with_gains(PcmLevelNormalizer::microphone().process(cleaned),
                                {PcmLevelNormalizer::system_audio().process(system), 0.7}, 1.0));
  // A canceller that cannot be built leaves the microphone as captured.
  EXPECT_EQ(assemble([](auto, auto) { return std::optional<Samples>(); }), assemble());
}

TEST_F(AssemblyTest, ATrackCutInsideASampleKeepsItsWholeSamples) {
  put(coordinator::kMicrophonePart, le_bytes(Samples(100, 1000)));
  const Samples whole = assemble();
  ASSERT_EQ(whole.size(), 100u);
  // 201 bytes hold 100 samples and one stray byte, which must neither become a sample nor stop the
  // assembly.
  put(coordinator::kMicrophonePart, le_bytes(Samples(100, 1000)) + "x");
  auto cut = assemble_recording(dir_);
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_EQ(*cut, whole);
}

TEST_F(AssemblyTest, TheAssembledSamplesAreTheRecordingFileSampleForSample) {
  const Samples voice = tone(48000, 9000, 220);
  put(coordinator::kMicrophonePart, voice);
  put(coordinator::kSystemAudioPart, tone(32000, 4000, 660));
  const Samples out = assemble();
  ASSERT_EQ(out.size(), 48000u);
  ASSERT_TRUE(write_recording(dir_ / coordinator::kRecordingFile, wav_bytes(out)));
  const std::string wav = base::fs::read_file(dir_ / coordinator::kRecordingFile).value();
  // A 44-byte header and two bytes a sample: 44 + 96000 = 96044 bytes.
  ASSERT_EQ(wav.size(), 44 + out.size() * 2);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // Writing must not touch the audio again: the payload is the assembled samples, low byte first.
  EXPECT_EQ(wav.substr(44), le_bytes(out));
}

}  // namespace
}  // namespace minutes::archive
