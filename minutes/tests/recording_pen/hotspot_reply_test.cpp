// The pen's A4 frames and its hotspot replies, fed to the wait drain by drain on a fake clock.
#include "minutes/recording_pen/hotspot_reply.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace minutes::recording_pen {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Writes the header out by hand, so the expected bytes do not depend on the code under test. The
// length is cast to one byte, which limits a payload to 255 bytes.
Bytes frame(std::uint8_t command, Bytes payload) {
  Bytes out = {0xFF, 0x55, 0xAA, static_cast<std::uint8_t>(payload.size()), command};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(A4Frames, TheFirstCompleteFrameOfTheCommandGivesItsPayload) {
  const Bytes other = frame(0x10, {0xFF, 0x55, 0xAA, 0x00, 0x21});  // holds a fake header inside
  // The search must skip the 0x10 frame as a unit. Looking inside it would find the fake 0x21
  // header and return an empty payload instead of {1, 2}.
  EXPECT_EQ(find_a4_frame(join({{0x01, 0x02}, other, frame(0x21, {1, 2})}), 0x21), (Bytes{1, 2}));
  // A frame without payload is still found: the result holds an empty vector, which differs from
  // no result.
  EXPECT_EQ(find_a4_frame(frame(0x21, {}), 0x21), Bytes{});
  // A frame cut short ends the search, even when a later complete one would match.
  Bytes cut = {0xFF, 0x55, 0xAA, 0x09, 0x21, 0x01};
  // Nine payload bytes are promised and one is there.
  EXPECT_FALSE(find_a4_frame(cut, 0x21));
  // The command byte itself is still to come.
  EXPECT_FALSE(find_a4_frame(Bytes{0xFF, 0x55, 0xAA, 0x00}, 0x21));
  EXPECT_FALSE(find_a4_frame(Bytes{}, 0x21));
}

// Drains from a script; the clock moves 50 ms per sleep.
struct Script {
  std::deque<std::expected<PenDrain, std::string>> drains;
  std::chrono::steady_clock::time_point clock{};
  // Counts every call, also those made after the script has run out, so tests can tell how long
  // the wait went on.
  std::size_t drained = 0;
  // The callbacks hold a pointer to this Script, so it must stay alive and in place while the wait
  // runs.
  HotspotWait wait() {
    return HotspotWait{
        .drain = [this]() -> std::expected<PenDrain, std::string> {
          ++drained;
          // Once the script is used up, the pen seems connected but quiet, so a wait without an
          // answer runs on to its deadline.
          if (drains.empty()) return PenDrain{};
          auto next = std::move(drains.front());
          drains.pop_front();
          return next;
        },
        .now = [this] { return clock; },
        .sleep = [this](std::chrono::milliseconds d) { clock += d; },
    };
  }
};

TEST(HotspotReplyWait, RepliesAreRecognisedAcrossDrains) {
  // The third byte is FF, not AA, so this is no A4 frame and has to be recognised as a bare byte
  // sequence.
  const Bytes battery = {0xFF, 0x55, 0xFF, 0x00, 0x0B};
  struct Case {
    const char* name;
    std::vector<Bytes> drains;
    HotspotReply reply;
  };
  // A first payload byte of 1 means success for 0x21 and 0x23 alike, and bytes after it are
  // ignored; 0 or an empty payload is a refusal. When one drain holds several answers, the battery
  // marker goes before the frames, and 0x23 before 0x21.
  const Case cases[] = {
      {"opened", {frame(0x21, {1})}, HotspotReply::Opened},
      {"closed", {frame(0x23, {1, 9})}, HotspotReply::Closed},
      {"refused with an empty payload", {frame(0x21, {})}, HotspotReply::Refused},
      {"refused close", {frame(0x23, {0})}, HotspotReply::Refused},
      {"the close frame wins over the open one", {join({frame(0x21, {1}), frame(0x23, {0})})}, HotspotReply::Refused},
      {"the battery marker wins", {join({frame(0x21, {1}), battery})}, HotspotReply::BatteryTooLow},
      {"a marker split over two drains", {{0xFF, 0x55, 0xFF}, {0x00, 0x0B}}, HotspotReply::BatteryTooLow},
      {"a frame split over three drains", {{0xFF, 0x55}, {0xAA, 0x01, 0x21}, {0x01}}, HotspotReply::Opened},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script s;
    for (const auto& d : c.drains) s.drains.push_back(PenDrain{d, true, std::nullopt});
    auto reply = wait_for_hotspot_reply(s.wait(), 10s, "hotspot open");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, c.reply);
    // The answer must come with the very drain that completes it: three pieces take three drains,
    // and no further one is read.
    EXPECT_EQ(s.drained, c.drains.size());
  }
}

TEST(HotspotReplyWait, DisconnectsFailuresAndTheDeadline) {
  // Without an error text from the drain, the wait words the disconnect itself, using the name of
  // the action; the next case shows that a given text is passed on as it is.
  Script gone;
  gone.drains.push_back(PenDrain{{}, false, std::nullopt});
  EXPECT_EQ(wait_for_hotspot_reply(gone.wait(), 3s, "hotspot close").error(),
            "recording pen disconnected while waiting for hotspot close");
  Script told;
  told.drains.push_back(PenDrain{{}, false, "link lost"});
  EXPECT_EQ(wait_for_hotspot_reply(told.wait(), 3s, "hotspot close").error(), "link lost");
  Script noisy;  // an error text while connected is ignored
  noisy.drains.push_back(PenDrain{{}, true, "rssi low"});
  noisy.drains.push_back(PenDrain{frame(0x23, {1}), true, std::nullopt});
  EXPECT_EQ(wait_for_hotspot_reply(noisy.wait(), 3s, "hotspot close").value(), HotspotReply::Closed);
  Script bad;
  // A drain that fails ends the wait at once, with its message unchanged.
  bad.drains.push_back(std::unexpected(std::string("decode recording pen bytes: bad")));
  EXPECT_EQ(wait_for_hotspot_reply(bad.wait(), 3s, "hotspot open").error(), "decode recording pen bytes: bad");

  Script silent;
  EXPECT_EQ(wait_for_hotspot_reply(silent.wait(), 3s, "hotspot close").error(),
            "timed out waiting for recording pen hotspot close");
  // 3,000 / 50 = 60 sleeps plus the first look make 61, so the pen is still read once at the
  // deadline itself.
  EXPECT_EQ(silent.drained, 61u);  // 0, 50, ... 3000 ms
  // With no time at all, exactly one drain is looked at, and a reply in it still counts.
  Script zero;
  zero.drains.push_back(PenDrain{frame(0x21, {1}), true, std::nullopt});
  EXPECT_EQ(wait_for_hotspot_reply(zero.wait(), 0s, "hotspot open").value(), HotspotReply::Opened);
  Script zero_silent;
  EXPECT_FALSE(wait_for_hotspot_reply(zero_silent.wait(), 0s, "hotspot open"));
  EXPECT_EQ(zero_silent.drained, 1u);
  // A pen that floods without answering is cut off before the deadline.
  Script flood;
  // Twenty chunks are more than needed, so the count below proves an early stop. The seventeenth
  // passes 1 MiB after 16 sleeps, at 800 ms of the 3,000.
  for (int i = 0; i < 20; ++i) flood.drains.push_back(PenDrain{Bytes(65536, 0x11), true, std::nullopt});
  EXPECT_EQ(wait_for_hotspot_reply(flood.wait(), 3s, "hotspot open").error(),
            "recording pen reply to hotspot open exceeded 1 MiB");
  EXPECT_EQ(flood.drained, 17u);
}

}  // namespace
}  // namespace minutes::recording_pen
