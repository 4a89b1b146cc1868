// The session's audio reader: part files read as they grow, the level normaliser, the mix with
// its choice of leading source and its bounded backlog.
#include "minutes/realtime/mixer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>


namespace minutes::realtime {
namespace {

// Samples are written low byte first, whatever the machine's own order. Going through the unsigned
// type keeps the sign out of the shift: -2 becomes 0xfffe and is written as fe ff.
std::string bytes(const std::vector<std::int16_t>& samples) {
  std::string out;
  for (std::int16_t v : samples) {
    const auto u = static_cast<std::uint16_t>(v);
    out.push_back(static_cast<char>(u & 0xff));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// A sine of `amplitude` at 440 Hz.
std::string tone(std::size_t samples, double amplitude) {
  std::vector<std::int16_t> out(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    // The divisor makes this 16000 samples a second, so 640 samples are 40 ms and 1280 bytes. Each
    // call starts at phase zero.
    out[i] = static_cast<std::int16_t>(amplitude * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 16000.0));
  }
  return bytes(out);
}

// The inverse of bytes(); an odd last byte is dropped by the division. The casts to unsigned char
// matter where char is signed, since a low byte such as 0xfe would otherwise fill the high bits
// with ones.
std::vector<std::int16_t> samples(std::string_view pcm) {
  std::vector<std::int16_t> out(pcm.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned char>(pcm[2 * i]) |
                                                                  (static_cast<unsigned char>(pcm[2 * i + 1]) << 8)));
  }
  return out;
}

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests running side by side out of each other's folders; the
    // removal that follows clears what an earlier run with the same id left.
    dir_ = std::filesystem::temp_directory_path() / ("realtime-mixer-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void append(const char* name, const std::string& pcm) {
    // Mode "ab" creates the file on the first call and adds at its end afterwards, as a growing
    // recording does. Closing it flushes the bytes, so the next poll can see them all.
    std::FILE* f = std::fopen((dir_ / name).c_str(), "ab");
    std::fwrite(pcm.data(), 1, pcm.size(), f);
    std::fclose(f);
  }
  std::filesystem::path dir_;
};

TEST_F(MixerTest, PartFilesAreReadAsTheyGrowInWholeSamples) {
  RealtimePcmSource reader(dir_, false);
  EXPECT_TRUE(reader.poll_frames().value().empty()) << "no part file yet is no audio and no error";
  EXPECT_EQ(reader.poll().value(), "");
  append("microphone.part.pcm", std::string(5, '\0'));
  auto frames = reader.poll_frames().value();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].pcm, std::string(4, '\0')) << "quiet audio passes exactly; the odd byte waits";
  // This byte completes the sample whose first half was held back, so the next microphone frame
  // covers bytes 4 to 6 although only one byte was added.
  append("microphone.part.pcm", std::string(1, '\0'));
  append("system-audio.part.pcm", std::string(6, '\0'));
  frames = reader.poll_frames().value();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].source, FrameSource::Microphone);
  EXPECT_EQ(frames[0].start_byte, 4u);
  EXPECT_EQ(frames[0].end_byte, 6u);
  EXPECT_EQ(frames[1].source, FrameSource::SystemAudio);
  EXPECT_EQ(reader.counters().poll_count, 4u) << "the mix polls the frames too";
}

// A session started late into a long recording takes the backlog two seconds a poll, each
// source from where it stands, and then goes on with what each poll adds.
TEST_F(MixerTest, ALongBacklogIsReadTwoSecondsAPoll) {
  append("microphone.part.pcm", std::string(150000, '\0'));
  append("system-audio.part.pcm", std::string(1280, '\0'));
  RealtimePcmSource reader(dir_, false);
  const auto sizes = [&] {
    std::vector<std::size_t> out;
    const auto frames = reader.poll_frames().value();
    for (const auto& f : frames) out.push_back(f.pcm.size());
    return out;
  };
  // Two seconds are 2 x 16000 samples x 2 bytes = 64000 bytes, a limit that holds for each source
  // by itself. Of the 150000 bytes two polls take 128000, which leaves 22000 for the third,
  // together with the 1280 added before it.
  EXPECT_EQ(sizes(), (std::vector<std::size_t>{64000, 1280}));
  EXPECT_EQ(sizes(), (std::vector<std::size_t>{64000}));
  append("microphone.part.pcm", std::string(1280, '\0'));
  EXPECT_EQ(sizes(), (std::vector<std::size_t>{22000 + 1280}));
  EXPECT_TRUE(sizes().empty());
}

// A sitting that goes on a note earlier sittings recorded reads the part files from where it
// started.
TEST_F(MixerTest, ALaterSittingReadsFromWhereItStarted) {
  // The earlier audio is made of ones and the later of zeros, so a byte read from before the start
  // would show in the content and not just in the length.
  append("microphone.part.pcm", std::string(6400, '\1'));
  append("recording-pen.part.pcm", std::string(6400, '\1'));
  RealtimePcmSource reader(dir_, false, 6400);
  EXPECT_TRUE(reader.poll_frames().value().empty());
  append("microphone.part.pcm", std::string(640, '\0'));
  const auto frames = reader.poll_frames().value();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].pcm, std::string(640, '\0'));
  // Positions count from the start of the sitting: the frame lies at byte 6400 of the file and is
  // reported at 0.
  EXPECT_EQ(frames[0].start_byte, 0u);
}

TEST_F(MixerTest, AnUnreadablePartFileFailsThePoll) {
  // A folder under the part file's name exists but cannot be read, which sets it apart from the
  // file that is not there yet and counts as no audio.
  std::filesystem::create_directories(dir_ / "system-audio.part.pcm");
  auto frames = RealtimePcmSource(dir_, false).poll_frames();
  ASSERT_FALSE(frames.has_value());
  EXPECT_EQ(frames.error(), "read system-audio.part.pcm: Is a directory");
}

TEST(LevelNormalizerTest, BringsSpeechTowardItsTargetAndLimitsFullScale) {
  auto mic = PcmLevelNormalizer::microphone();
  // A sine of amplitude 5 has an RMS of about 3.5, under the limit of 8, so the samples come back
  // as they were and the gain stays at 1.
  const auto quiet = samples(tone(640, 5.0));
  EXPECT_EQ(mic.process(quiet), quiet) << "below RMS 8 the input passes unfiltered";
  EXPECT_EQ(mic.gain(), 1.0);

  auto pen = PcmLevelNormalizer::recording_pen();
  // The gain starts at 1 and the desired one is held at 8, so one chunk brings it to 0.5 x 8 + 0.5
  // x 1 = 4.5 and the peak of 500 to about 2250.
  const auto out = pen.process(samples(tone(1600, 500.0)));
  EXPECT_DOUBLE_EQ(pen.gain(), 0.5 * 8.0 + 0.5) << "the gain moves half-way to the bounded desired one";
  double peak = 0;
  for (auto v : out) peak = std::max(peak, std::fabs(static_cast<double>(v)));
  EXPECT_NEAR(peak, 500.0 * 4.5, 3.0);

  auto loud = PcmLevelNormalizer(30000.0, 8.0, false);
  for (int i = 0; i < 6; ++i) {
    // The sample is widened to int before abs, so -32768 would give 32768 and fail: the lowest
    // 16-bit value is not allowed either.
    for (auto v : loud.process(samples(tone(1600, 30000.0)))) EXPECT_LE(std::abs(static_cast<int>(v)), 32767);
  }
  // Up to 26213 a value passes unchanged; beyond it the curve still rises but stays under full
  // scale, as 40000 shows, and huge input ends at 32767 in either direction.
  EXPECT_EQ(soft_limit(26213.0), 26213);
  EXPECT_GT(soft_limit(40000.0), 26213);
  EXPECT_LT(soft_limit(40000.0), 32767);
  EXPECT_EQ(soft_limit(-1e9), -32767);
  EXPECT_EQ(soft_limit(2.5), 3) << "halves round away from zero";
}

TEST_F(MixerTest, TheSystemAudioLeadsOnlyAfterTwelveSilentMicrophonePolls) {
  RealtimePcmSource reader(dir_, false);
  append("microphone.part.pcm", tone(640, 2000));
  EXPECT_EQ(reader.poll().value().size(), 1280u) << "the output has exactly the primary's samples";
  // For eleven polls the silent microphone still leads, so nothing comes out although system audio
  // arrives each time. The twelfth such poll below hands over the lead and gives one chunk of 1280
  // bytes, not the whole backlog.
  for (int poll = 1; poll <= 11; ++poll) {
    append("system-audio.part.pcm", tone(640, 2000));
    EXPECT_EQ(reader.poll().value(), "") << poll;
    EXPECT_EQ(reader.primary(), MixPrimary::Microphone);
  }
  append("system-audio.part.pcm", tone(640, 2000));
  EXPECT_EQ(reader.poll().value().size(), 1280u);
  EXPECT_EQ(reader.primary(), MixPrimary::SystemAudio);
  EXPECT_EQ(reader.counters().microphone_stall_polls, 12u);
}

TEST_F(MixerTest, ThePenLeadsWhileEnabledAndKeepsTheLeadThroughAPause) {
  RealtimePcmSource reader(dir_, true);
  append("recording-pen.part.pcm", tone(640, 2000));
  append("system-audio.part.pcm", tone(640, 2000));
  EXPECT_EQ(reader.poll().value().size(), 1280u);
  EXPECT_EQ(reader.primary(), MixPrimary::RecordingPen);
  // The pen is given more patience than the microphone: 49 polls without its audio leave it in the
  // lead, and the 50th passes the lead on.
  for (int poll = 1; poll <= 49; ++poll) {
    append("system-audio.part.pcm", tone(640, 2000));
    EXPECT_EQ(reader.poll().value(), "");
    ASSERT_EQ(reader.primary(), MixPrimary::RecordingPen) << poll;
  }
  append("system-audio.part.pcm", tone(640, 2000));
  // The audio is not looked at, but value() throws if the poll failed, so an error does not slip
  // by.
  reader.poll().value();
  EXPECT_EQ(reader.primary(), MixPrimary::SystemAudio) << "after 49 polls without pen audio";

  append("recording-pen.part.pcm", tone(640, 2000));
  // The microphone gets half as many samples as the pen, so the size of the output tells which of
  // them led: 320 samples make 640 bytes.
  append("microphone.part.pcm", tone(320, 2000));
  EXPECT_EQ(reader.poll().value().size(), 640u) << "microphone audio leads the pen's";
  EXPECT_EQ(reader.primary(), MixPrimary::Microphone);
}

TEST_F(MixerTest, SecondaryAudioWaitingForThePrimaryIsBoundedToTwoSeconds) {
  RealtimePcmSource reader(dir_, true);
  append("recording-pen.part.pcm", tone(320, 2000));
  reader.poll().value();
  ASSERT_EQ(reader.primary(), MixPrimary::RecordingPen);
  // Three seconds of system audio while the pen pauses; then a pen chunk of 3 s takes the newest 2 s.
  for (int i = 0; i < 3; ++i) {
    // Three chunks of 16000 samples make 48000 waiting samples; the bound of 32000 lets the oldest
    // second go.
    append("system-audio.part.pcm", tone(16000, 3000));
    EXPECT_EQ(reader.poll().value(), "");
  }
  // The pen's chunk is silence, so whatever is loud in the mix must come from the queued system
  // audio.
  append("recording-pen.part.pcm", std::string(96000, '\0'));
  const auto mixed = samples(reader.poll().value());
  ASSERT_EQ(mixed.size(), 32000u) << "one poll reads at most two seconds";
  double late = 0;
  // Only the last 2000 samples are searched. With fewer than 30001 queued samples kept, this
  // stretch would hold nothing but the pen's silence.
  for (std::size_t i = 30000; i < 32000; ++i) late = std::max(late, std::fabs(static_cast<double>(mixed[i])));
  EXPECT_GT(late, 1000.0) << "the queued system audio fills the whole chunk: 32000 samples were kept";
}

TEST(FallbackSwitchTest, OnlyTheOffWordsTurnItOff) {
  // Case and surrounding blanks do not count. A word that is not one of the off words leaves the
  // fallback on, even "disabled" and the empty text, and so does an unset variable, checked at the
  // end.
  const std::pair<const char*, bool> cases[] = {{"FALSE", false}, {" off ", false}, {"0", false}, {"no", false},
                                                {"", true},       {"1", true},      {"yes", true}, {"disabled", true}};
  for (const auto& [value, expect] : cases) {
    ::setenv("TAMSI_MINUTES_REALTIME_MIXED_SOURCE_FALLBACK", value, 1);
    EXPECT_EQ(mixed_source_fallback_enabled(), expect) << '"' << value << '"';
  }
  ::unsetenv("TAMSI_MINUTES_REALTIME_MIXED_SOURCE_FALLBACK");
  EXPECT_TRUE(mixed_source_fallback_enabled());
}

TEST_F(MixerTest, TheMicrophoneSessionCleansTheLoudspeakersEchoOrPassesItWhenSwitchedOff) {
  ::setenv("TAMSI_MINUTES_ECHO_CANCELLATION", " Off ", 1);
  // The switch has to be set before the session starts. A session counts as bypassed when
  // cancellation was asked for and switched off; one that did not ask for it is neither bypassed
  // nor active.
  auto off = RealtimePcmSource::start_with_echo_cancellation(dir_, false, true);
  EXPECT_TRUE(off->echo_bypassed());
  EXPECT_FALSE(off->echo_active());
  ::unsetenv("TAMSI_MINUTES_ECHO_CANCELLATION");
  auto plain = RealtimePcmSource::start_with_echo_cancellation(dir_, false, false);
  EXPECT_FALSE(plain->echo_bypassed());
  EXPECT_FALSE(plain->echo_active());

  auto on = RealtimePcmSource::start_with_echo_cancellation(dir_, false, true);
  ASSERT_TRUE(on->echo_active());
  // 100 samples are less than the canceller's frame of 160, so the microphone's are held back
  // while the system audio passes at once.
  append("system-audio.part.pcm", tone(100, 1000));
  append("microphone.part.pcm", tone(100, 1000));
  auto frames = on->poll_frames().value();
  ASSERT_EQ(frames.size(), 1u) << "the canceller holds back a microphone chunk shorter than a frame";
  EXPECT_EQ(frames[0].source, FrameSource::SystemAudio);
  // With 60 more samples the held 100 make up 160, which is 10 ms or 320 bytes. No system audio
  // was added, so the microphone's frame comes alone.
  append("microphone.part.pcm", tone(60, 1000));
  frames = on->poll_frames().value();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].pcm.size(), 320u) << "one whole 10 ms frame";
  EXPECT_EQ(on->echo_stats().processed_frames, 1u);
}

}  // namespace
}  // namespace minutes::realtime
