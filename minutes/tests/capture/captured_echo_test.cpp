// The echo canceller on captured audio: speech played to the speakers is captured as the system
// audio, and a room microphone (a second output's monitor, remapped into a source) hears the same
// speech late and quieter. The canceller must take that echo out of the captured microphone.
#include <gtest/gtest.h>

#include <cstdio>

#include "minutes/audio/echo_canceller.hpp"
#include "capture_fixture.hpp"
#include "audio/echo_fixture.hpp"

namespace minutes::capture::testing {
namespace {

using CapturedEchoTest = SoundServerTest;

TEST_F(CapturedEchoTest, TheCancellerRemovesTheSpeakersEchoFromTheCapturedMicrophone) {
  // The room: what the speakers play comes back into a second output 60 ms late at -10 dB (the
  // server's loopback, on the speakers' own clock), and that output's monitor, remapped into a
  // source, is the microphone.
  ASSERT_EQ(server_->pactl({"load-module", "module-null-sink", "sink_name=room"}).status, 0);
  ASSERT_EQ(server_->pactl({"load-module", "module-loopback", "source=speakers.monitor",
                            "sink=room", "latency_msec=60", "source_dont_move=true",
                            "sink_dont_move=true"})
                .status,
            0);
  ASSERT_EQ(server_->pactl({"set-sink-volume", "room", "68%"}).status, 0);
  ASSERT_EQ(server_->pactl({"load-module", "module-remap-source", "source_name=roommic",
                            "master=room.monitor", "source_properties=device.description=Room"})
                .status,
            0);
  ASSERT_EQ(server_->pactl({"set-default-source", "roommic"}).status, 0);

  std::vector<std::int16_t> far = speech_;
  far.insert(far.end(), other_speech_.begin(), other_speech_.end());
  far.insert(far.end(), speech_.begin(), speech_.end());

  auto started = PlatformCapture::start(archive_, false);
  ASSERT_TRUE(started) << started.error().display();
  auto& capture = started->capture;
  // Both outputs are silent for the first second; the tracks are kept in time meanwhile.
  ASSERT_TRUE(eventually([&] { return status(capture).elapsed_seconds >= 1.0; }));
  ASSERT_TRUE(server_->play(far));
  ASSERT_TRUE(eventually([&] {
    const auto r = status(capture);
    return r.microphone.frames >= 24000 + far.size() && r.system_audio.frames >= 24000 + far.size();
  }));
  ASSERT_TRUE(capture.stop());

  const auto mic = read_part(mic_part());
  const auto system = read_part(system_part());
  // The microphone did hear the speakers, late: the echo is there to take out. (A loaded machine
  // may drop a few of the room's frames on the way: 0.79 has been seen there.)
  const auto middle = std::span(far).subspan(8000, 32000);
  const auto in_mic = find_speech(mic, middle);
  const auto in_system = find_speech(system, middle);
  EXPECT_GT(in_mic.correlation, 0.7);
  EXPECT_GT(in_system.correlation, 0.7);
  const auto cleaned = realtime::echo_canceller::cancel_echo_offline(mic, system);
  ASSERT_TRUE(cleaned.has_value());
  ASSERT_EQ(cleaned->size(), mic.size());
  // Measured from two seconds into the speech, once the filter has converged.
  std::size_t speech_start = 0;
  while (speech_start < mic.size() && std::abs(mic[speech_start]) < 300) ++speech_start;
  const std::size_t from = speech_start + 2 * kCaptureSampleRate;
  ASSERT_LT(from + kCaptureSampleRate, mic.size());
  const double erle = realtime::echo_canceller::echo_fixture::erle_db(mic, *cleaned, from);
  std::printf("echo return loss enhancement on captured audio: %.1f dB (echo %lld samples late)\n",
              erle, static_cast<long long>(in_mic.offset) - static_cast<long long>(in_system.offset));
  RecordProperty("erle_db_captured", std::to_string(erle));
  EXPECT_GE(erle, 20.0);
}

}  // namespace
}  // namespace minutes::capture::testing
