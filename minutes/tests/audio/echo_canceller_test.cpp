/*
 * Checks echo cancellation on three levels: a frame canceller driven by hand, an offline call over
 * two whole tracks, and a streaming worker that is offered items and answers them. Reference audio
 * must be pushed before the microphone audio it belongs to, because a microphone frame is
 * processed with whatever reference is waiting at that moment. Output sizes and counters check the
 * framing, the waiting and the limits. The last two tests judge the sound itself, using synthetic
 * speech. The environment switch is tested separately.
 */
#include "minutes/audio/echo_canceller.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "audio/echo_fixture.hpp"

namespace minutes::realtime::echo_canceller {
namespace {

using Samples = std::vector<std::int16_t>;

std::unique_ptr<FrameEchoCanceller> make() {
  auto c = FrameEchoCanceller::create();
  EXPECT_NE(c, nullptr);
  return c;
}

// Every call starts again at phase zero, so tones from successive calls do not join smoothly. That
// does not matter where only sizes and counters are checked.
Samples tone(std::size_t n, double hz = 440.0, double amplitude = 6000.0) {
  Samples s(n);
  for (std::size_t i = 0; i < n; ++i) {
    s[i] =
        static_cast<std::int16_t>(amplitude * std::sin(2.0 * std::numbers::pi * hz *
                                                       static_cast<double>(i) / kEchoSampleRate));
  }
  return s;
}

// The streaming canceller takes and returns 16-bit samples as bytes, low byte first, so n samples
// are 2n bytes.
std::string bytes(const Samples& s) {
  std::string out;
  for (std::int16_t v : s) {
    const auto u = static_cast<std::uint16_t>(v);
    out.push_back(static_cast<char>(u & 0xff));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

TEST(FrameEchoCanceller, WithoutReferenceHoldsMicrophoneUntil400Ms) {
  auto c = make();
  Samples out;
  // One sample short of the limit: nothing comes out, and the counters show that no frame has been
  // processed either.
  c->process_capture(tone(kEchoStartWithoutRender - 1), out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(c->stats(), EchoCancelStats{});
  c->process_capture(tone(1), out);
  // The one extra sample releases everything held so far, 40 frames of 160. With no reference
  // seen, all of them count as starved.
  EXPECT_EQ(out.size(), kEchoStartWithoutRender);
  EXPECT_EQ(c->stats().render_starved_frames, 40u);
  EXPECT_EQ(c->stats().render_active_frames, 0u);
  EXPECT_EQ(c->stats().processed_frames, 40u);
  // Once started, every further whole frame comes out at once.
  c->process_capture(tone(160), out);
  EXPECT_EQ(out.size(), kEchoStartWithoutRender + 160);
}

TEST(FrameEchoCanceller, FramesComeOutWholeOnceReferenceIsSeen) {
  struct Case {
    std::size_t render;
    std::vector<std::size_t> captures;   // one call each
    std::vector<std::size_t> out_after;  // output size after each call
    // In order: frames processed, frames starved of reference, frames with a full reference. The
    // last two add up to the first.
    EchoCancelStats stats;
    std::size_t render_left;
  };
  // In the last row 200 reference samples meet three microphone frames. The first frame takes 160,
  // the 40 left are too few for the other two, so two frames are starved and 40 samples remain. In
  // the row before it, 479 samples give two frames and hold 159 until one more completes the
  // third.
  const Case cases[] = {
      {160, {160}, {160}, {1, 0, 1}, 0},
      {150, {160}, {160}, {1, 1, 0}, 150},  // a partial reference stays for the next frame
      {320, {100, 60}, {0, 160}, {1, 0, 1}, 160},
      {0, {100, 60}, {0, 160}, {1, 1, 0}, 0},  // an empty reference still counts as seen
      {480, {0, 479, 1}, {0, 320, 480}, {3, 0, 3}, 0},
      {200, {480}, {480}, {3, 2, 1}, 40},
  };
  for (const auto& tc : cases) {
    auto c = make();
    // This call alone marks the reference as seen, even with no samples, and so ends the 400 ms
    // wait before the first frame.
    c->push_render(tone(tc.render, 300.0));
    EXPECT_TRUE(c->render_seen());
    Samples out;
    for (std::size_t i = 0; i < tc.captures.size(); ++i) {
      // Output is appended to the same vector, so the expected sizes are running totals and not
      // the yield of one call.
      c->process_capture(tone(tc.captures[i]), out);
      EXPECT_EQ(out.size(), tc.out_after[i]) << "render " << tc.render << " call " << i;
    }
    EXPECT_EQ(c->stats(), tc.stats) << "render " << tc.render;
    EXPECT_EQ(c->buffered_render(), tc.render_left) << "render " << tc.render;
    EXPECT_LT(c->buffered_capture(), kEchoFrameSamples);
  }
}

TEST(FrameEchoCanceller, WaitingReferenceIsBounded) {
  auto c = make();
  const Samples second = tone(kEchoSampleRate, 300.0);
  // 31 pushes of one second each go one second over the bound, and exactly that second is counted
  // as dropped.
  for (int i = 0; i < 31; ++i) c->push_render(second);
  EXPECT_EQ(c->buffered_render(), kEchoRenderBound);
  EXPECT_EQ(c->dropped_render_samples(), static_cast<std::uint64_t>(kEchoSampleRate));
  Samples out;
  c->process_capture(tone(1600), out);
  EXPECT_EQ(out.size(), 1600u);
  // Ten microphone frames use up ten reference frames, so the waiting reference shrinks by the
  // same 1600 samples.
  EXPECT_EQ(c->buffered_render(), kEchoRenderBound - 1600);
}

TEST(EchoCancelOffline, KeepsTheMicrophoneLengthAndPassesTheTail) {
  const Samples mic = tone(1000);
  for (const Samples& system : {tone(1000, 300.0), tone(500, 300.0), Samples{}}) {
    auto out = cancel_echo_offline(mic, system);
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), mic.size());
    // 1000 samples are six frames of 160 and a tail of 40, and that tail must equal the microphone
    // exactly. A reference that is shorter or empty does not change the length.
    EXPECT_TRUE(std::equal(out->begin() + 960, out->end(), mic.begin() + 960));
  }
  // A track shorter than one frame, with or without reference, passes unchanged.
  const Samples short_mic = tone(100);
  EXPECT_EQ(cancel_echo_offline(short_mic, tone(100, 300.0)), short_mic);
  // An empty microphone gives a present but empty result, which is different from the absent one
  // that means failure.
  EXPECT_EQ(cancel_echo_offline({}, tone(100, 300.0)), Samples{});
}

TEST(EchoCancellationSwitch, ReadsTheEnvironmentOnEveryCall) {
  const char* name = "TAMSI_MINUTES_ECHO_CANCELLATION";
  ::unsetenv(name);
  EXPECT_TRUE(mixer::echo_cancellation_enabled());
  struct Case {
    const char* value;
    bool enabled;
  };
  // Surrounding white space and letter case are ignored. Only the off words disable the canceller;
  // an empty value, an unknown word or a stray byte leaves it on. "0ff" starts with a zero and
  // therefore is not "off".
  const Case cases[] = {{"Off", false},       {" 0 ", false}, {"NO", false},
                        {"\tfalse\n", false}, {"true", true}, {"", true},
                        {"disabled", true},   {"0ff", true},  {"\xff", true}};
  for (const auto& tc : cases) {
    ::setenv(name, tc.value, 1);
    EXPECT_EQ(mixer::echo_cancellation_enabled(), tc.enabled) << '"' << tc.value << '"';
  }
  ::unsetenv(name);
}

TEST(StreamingEchoCanceller, AnswersEveryTakenOfferExactlyOnce) {
  auto s = StreamingEchoCanceller::start();
  ASSERT_NE(s, nullptr);
  // Reference first, then a microphone-only item and an empty one: three answers, in order.
  ASSERT_TRUE(s->offer({}, bytes(tone(320, 300.0)) + "x"));  // an odd last byte is ignored
  // The first argument is the microphone and the second the reference. These three frames meet the
  // 320 samples offered before, so two have a reference and one is starved.
  ASSERT_TRUE(s->offer(bytes(tone(480)), {}));
  ASSERT_TRUE(s->offer({}, {}));
  // An item without microphone audio still gets an answer, an empty string, so answers can be
  // matched to offers by order.
  EXPECT_EQ(s->receive(), std::string{});
  const auto cleaned = s->receive();
  ASSERT_TRUE(cleaned.has_value());
  EXPECT_EQ(cleaned->size(), 480u * 2);
  EXPECT_EQ(s->receive(), std::string{});
  // Read after the third answer, when the worker has dealt with all the items.
  const EchoCancelStats stats = s->stats();
  EXPECT_EQ(stats.processed_frames, 3u);
  EXPECT_EQ(stats.render_active_frames, 2u);
  EXPECT_EQ(stats.render_starved_frames, 1u);
}

TEST(StreamingEchoCanceller, AFullHandOverRefusesWithoutWaiting) {
  auto s = StreamingEchoCanceller::start();
  ASSERT_NE(s, nullptr);
  // Nobody reads: the worker fills the result queue and stops taking items, so offers are refused
  // after at most 4 results, 1 item in hand and 4 waiting.
  int taken = 0;
  bool refused = false;
  // Ten offers are one more than the 4 + 1 + 4 places, so a refusal must come by the tenth. The
  // fixed count also ends the loop if none comes.
  for (int i = 0; i < 10 && !refused; ++i) {
    if (s->offer(bytes(tone(160)), bytes(tone(160, 300.0)))) {
      ++taken;
    } else {
      refused = true;
    }
  }
  EXPECT_TRUE(refused);
  // Only an upper limit, since the number taken depends on how far the worker gets between offers.
  EXPECT_LE(taken, 9);
  // Refusing an offer must not lose earlier ones: each taken item still yields its one frame of
  // 160 samples, 320 bytes.
  for (int i = 0; i < taken; ++i) {
    const auto answer = s->receive();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->size(), 320u);
  }
}

TEST(EchoCancelOffline, RemovesTheLoudspeakerEchoFromTheMicrophone) {
  const std::size_t n = 8 * kEchoSampleRate;
  const Samples far = echo_fixture::speech_like(n, 7);
  // Echo paths of 0, 30 and 120 ms: the canceller finds the delay itself.
  for (const std::size_t delay : {std::size_t{0}, std::size_t{480}, std::size_t{1920}}) {
    const Samples near = echo_fixture::room_microphone(far, 11, delay);
    const auto cleaned = cancel_echo_offline(near, far);
    ASSERT_TRUE(cleaned.has_value());
    ASSERT_EQ(cleaned->size(), near.size());
    // Measured after two seconds, once the filter has converged.
    const double erle_db = echo_fixture::erle_db(near, *cleaned, 2 * kEchoSampleRate);
    // Printed and recorded on success too, so a slow decline above the 20 dB limit can be noticed.
    // Dividing by 16 turns samples into milliseconds.
    std::printf("echo return loss enhancement, %zu ms echo path: %.1f dB\n", delay / 16, erle_db);
    RecordProperty("erle_db_" + std::to_string(delay / 16) + "ms", std::to_string(erle_db));
    // 20 dB means that the echo's power has fallen to a hundredth.
    EXPECT_GE(erle_db, 20.0) << delay / 16 << " ms";
  }
}

TEST(EchoCancelOffline, KeepsTheNearTalkerWhenTheLoudspeakerIsSilent) {
  // Not a mute: with a silent reference the microphone's own speech comes through.
  const std::size_t n = 4 * kEchoSampleRate;
  const Samples talker = echo_fixture::speech_like(n, 3);
  // The reference is silent but as long as the microphone, so it is there for every frame rather
  // than missing.
  const auto cleaned = cancel_echo_offline(talker, Samples(n, 0));
  ASSERT_TRUE(cleaned.has_value());
  // The absolute value limits the change in both directions: 3 dB is about a factor of two in
  // power. The first second is left out.
  EXPECT_LT(std::abs(echo_fixture::erle_db(talker, *cleaned, kEchoSampleRate)), 3.0);
}

}  // namespace
}  // namespace minutes::realtime::echo_canceller
