// The A4 frames the system builds and the live stream it cuts into frames and audio packets.
#include <gtest/gtest.h>

#include <string>

#include "minutes/recording_pen/hotspot_reply.hpp"

namespace minutes::recording_pen::a4 {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Builds a live audio frame by hand. Its fourth byte stays 0 even when a packet follows; the
// packet's length is the single byte at offset 11, so a packet holds at most 255 bytes. The
// sequence number sits at offsets 7 to 10, highest byte first.
Bytes audio(std::uint32_t sequence, Bytes packet) {
  Bytes out = {0xFF, 0x55, 0xAA, 0x00, 0x54, 0, 0, static_cast<std::uint8_t>(sequence >> 24),
               static_cast<std::uint8_t>(sequence >> 16), static_cast<std::uint8_t>(sequence >> 8),
               static_cast<std::uint8_t>(sequence), static_cast<std::uint8_t>(packet.size()), 0, 0, 0, 0, 0, 0, 0};
  out.insert(out.end(), packet.begin(), packet.end());
  return out;
}

TEST(A4Build, FramesAndPathCommands) {
  EXPECT_EQ(build_frame(0x1A), (Bytes{0xFF, 0x55, 0xAA, 0x00, 0x1A}));
  EXPECT_EQ(build_frame(0x07, Bytes{1, 2}), (Bytes{0xFF, 0x55, 0xAA, 0x02, 0x07, 1, 2}));
  // The payload length is one byte, so 256 cannot be expressed.
  EXPECT_THROW(build_frame(0x07, Bytes(256, 0)), std::length_error);
  // The offset follows the path as four bytes, lowest first: 1000 is 0x03E8, sent as E8 03 00 00.
  // The length byte 8 covers four path bytes and four offset bytes.
  EXPECT_EQ(*resume_command("0:/a", 1000),
            (Bytes{0xFF, 0x55, 0xAA, 0x08, 0x46, '0', ':', '/', 'a', 0xE8, 0x03, 0x00, 0x00}));
  EXPECT_EQ(resume_command("0:/a", 4'294'967'296ULL).error(), "recording pen resume offset exceeds 4 bytes");
  // This path has 247 bytes and makes 251 with the offset, one too many; the next one makes 250
  // and passes.
  EXPECT_EQ(resume_command("0:/" + std::string(244, 'x'), 0).error(), "recording pen resume path is too long");
  EXPECT_TRUE(resume_command("0:/" + std::string(243, 'x'), 0));
  // At 1,025 bytes the path is both unsafe and too long. The message shows that safety is checked
  // first.
  EXPECT_EQ(resume_command("0:/" + std::string(1022, 'x'), 0).error(), "recording pen file path is unsafe");
  EXPECT_EQ(resume_command("/REC/a", 0).error(), "recording pen file path is unsafe");
  EXPECT_EQ(path_command(0x07, "0:/" + std::string(248, 'x')).error(), "recording pen file path is too long");
  EXPECT_EQ(path_command(0x07, "0:/../x").error(), "recording pen file path is unsafe");
  EXPECT_EQ(*path_command(0x43, "0:/R"), (Bytes{0xFF, 0x55, 0xAA, 0x04, 0x43, '0', ':', '/', 'R'}));
}

TEST(A4Build, SafePaths) {
  struct Case {
    std::string path;
    bool safe;
  };
  // Only a whole ".." component is refused, so "..x" passes, as do "." and empty components.
  // Control characters fail, including DEL and the two-byte U+0085, and so does invalid UTF-8,
  // while an accented letter is fine. The last two rows put the limit at 1,024 bytes, prefix
  // included.
  const Case cases[] = {
      {"0:/REC/A.opus", true}, {"0:/", true},          {"0:", false},           {"/REC/A.opus", false},
      {"0:/REC/../x", false},  {"0:/REC/..x", true},   {"0:/REC/..", false},    {"0:/a\tb", false},
      {"0:/a\x7f", false},     {"0:/a\xc2\x85", false}, {"0:/caf\xc3\xa9", true}, {"0:/\xff", false},
      {"0:/./a//b", true},     {"0:/" + std::string(1021, 'a'), true}, {"0:/" + std::string(1022, 'a'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_path(c.path), c.safe) << c.path;
}

TEST(A4Find, ReplyFramesAndTheStoppedMarker) {
  Bytes partial = {0xFF, 0x55, 0xAA, 0x02, 0x1A, 0x01};
  // The header promises two payload bytes and only one has arrived.
  EXPECT_FALSE(find_frame(partial, 0x1A));
  partial.push_back(0x02);
  EXPECT_EQ(find_frame(partial, 0x1A), (Bytes{1, 2}));
  EXPECT_EQ(find_frame(join({{1, 2, 3}, build_frame(0x21, Bytes{1}), build_frame(0x1A, Bytes{2})}), 0x1A), Bytes{2});
  EXPECT_TRUE(has_live_audio_stopped(Bytes{0x00, 0xFF, 0x55, 0xAA, 0x09, 0x34}));  // incomplete is enough
  // The marker here is payload of another frame, so the search has to step over whole frames
  // instead of scanning for the bytes.
  EXPECT_FALSE(has_live_audio_stopped(build_frame(0x10, Bytes{0xFF, 0x55, 0xAA, 0x00, 0x34})));
  EXPECT_FALSE(has_live_audio_stopped(Bytes{0xFF, 0x55, 0xAA, 0x00}));
}

TEST(A4Drain, CutsTheLiveStream) {
  // An unknown command byte is no frame: bytes are dropped one by one up to the real frame.
  Bytes buffer = join({{0xFF, 0x55, 0xAA, 0x00, 0x99}, build_frame(0x1A, Bytes{7})});
  auto messages = drain_frames(buffer);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(std::get<CommandFrame>(messages[0]), (CommandFrame{0x1A, {7}}));
  EXPECT_TRUE(buffer.empty());

  // An unfinished header at the end must stay in the buffer, or a frame split at that point would
  // be lost with the next notification.
  buffer = {1, 2, 3, 4, 0xFF, 0x55};
  EXPECT_TRUE(drain_frames(buffer).empty());
  EXPECT_EQ(buffer, (Bytes{0xFF, 0x55}));
  buffer = {0, 0, 0xFF, 0x55, 0xAA};
  EXPECT_TRUE(drain_frames(buffer).empty());
  EXPECT_EQ(buffer, (Bytes{0xFF, 0x55, 0xAA}));

  // 258 is 0x0102, so reading the sequence bytes in the wrong order would give a different number.
  buffer = join({audio(258, {}), audio(258, {9, 8}), {0xFF, 0x55, 0xAA, 0x00, 0x54, 0, 0}});
  messages = drain_frames(buffer);
  ASSERT_EQ(messages.size(), 1u);  // the empty packet is consumed without a message
  EXPECT_EQ(std::get<AudioPacket>(messages[0]), (AudioPacket{258, {9, 8}}));
  EXPECT_EQ(buffer.size(), 7u);  // an audio frame waiting for its length byte
}

TEST(A4Drain, ArbitrarySplitsGiveTheSameMessages) {
  // The stray FF 55 directly before a real header tests recovery from a false start, and the 255
  // bytes of 0xAA give the longest packet the length byte allows. The four messages are two audio
  // packets and the commands 0x34 and 0x2D; the junk gives none.
  const Bytes stream = join({{0x13, 0x37}, audio(1, {1, 2, 3}), build_frame(0x34), {0xFF, 0x55},
                             audio(2, Bytes(255, 0xAA)), build_frame(0x2D, Bytes{0, 1, 0, 0})});
  Bytes whole = stream;
  const auto expected = drain_frames(whole);
  ASSERT_EQ(expected.size(), 4u);
  for (std::size_t step : {1u, 2u, 7u, 20u, 64u}) {
    Bytes buffer;
    std::vector<Message> got;
    for (std::size_t at = 0; at < stream.size(); at += step) {
      buffer.insert(buffer.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                    stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + step)));
      for (auto& m : drain_frames(buffer)) got.push_back(std::move(m));
      // Only an unfinished frame may remain after a drain, so the buffer does not grow with the
      // stream.
      EXPECT_LE(buffer.size(), 274u);
    }
    EXPECT_EQ(got, expected) << "notifications of " << step << " bytes";
  }
}

TEST(A4FileList, HeaderListingAndEndMarker) {
  FileListReader reader;
  // The outer expected carries failure and the inner optional completion, so a false value here
  // means the list is still open.
  EXPECT_FALSE(*reader.feed(Bytes{9, 9, 0xFF, 0x55, 0xAA}));  // header split across notifications
  EXPECT_FALSE(*reader.feed(Bytes{0x10, 0x05, 'a', ','}));
  // The header's length byte said 16, yet the list ends after three bytes: the 0x2F frame closes
  // it, not the length. Bytes behind that frame are kept for rest().
  auto done = reader.feed(Bytes{'b', 0xFF, 0x55, 0xAA, 0x00, 0x2F, 0x42});
  ASSERT_TRUE(done && *done);
  EXPECT_EQ(**done, (Bytes{'a', ',', 'b'}));
  EXPECT_EQ(reader.rest(), Bytes{0x42});

  FileListReader flood;
  ASSERT_FALSE(*flood.feed(build_frame(0x05)));
  // Starts as "no error, not done", so that the loop runs at all.
  std::expected<std::optional<Bytes>, std::string> fed = std::nullopt;
  // Sixteen chunks of 64 KiB are exactly 1 MiB, so the seventeenth goes over the limit.
  for (int i = 0; i < 17 && fed && !*fed; ++i) fed = flood.feed(Bytes(65536, 'x'));
  ASSERT_FALSE(fed);
  EXPECT_EQ(fed.error(), "recording pen file list exceeded 1 MiB");
}

}  // namespace
}  // namespace minutes::recording_pen::a4
