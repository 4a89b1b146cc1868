// The audio telemetry lines of a recorded meeting: their keys in byte order, the payload that
// replaces a fixed key, the timestamps, the loudness of a chunk, and appends that never interleave
// or fail their caller.
#include "minutes/diagnostic/audio_diagnostic_log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

namespace minutes::diagnostic {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using base::json::Value;

// The instant behind the expected timestamps below; being fixed, it lets whole lines be compared
// as text.
const system_clock::time_point kMidnight = system_clock::time_point(seconds(1798329600));  // 2026-12-27T00:00:00Z

TEST(AudioDiagnosticLog, KeysComeInByteOrderAndAPayloadSourceWins) {
  // The folder need not exist: `line` hands the text back, and nothing here reads a file.
  AudioDiagnosticLog log("/nowhere", "m-1", "s-1", "mixed");
  const DiagnosticField start[] = {{"penEnabled", Value(true)}};
  EXPECT_EQ(log.line("session_start", start, kMidnight),
            R"({"event":"session_start","meetingId":"m-1","penEnabled":true,"schemaVersion":1,)"
            R"("sessionId":"s-1","source":"mixed","timestamp":"2026-12-27T00:00:00+00:00"})");
  // The fields are given out of order, with `bytes` last, yet it must come first in the line.
  // `source` is both a fixed key and a payload field: it appears once, with "microphone" in place
  // of the log's "mixed".
  const DiagnosticField lost[] = {{"reason", Value("reset")}, {"source", Value("microphone")},
                                  {"trigger", Value("source_event")}, {"bytes", Value(std::uint64_t{64000})}};
  EXPECT_EQ(log.line("connection_lost", lost, kMidnight),
            R"({"bytes":64000,"event":"connection_lost","meetingId":"m-1","reason":"reset",)"
            R"("schemaVersion":1,"sessionId":"s-1","source":"microphone",)"
            R"("timestamp":"2026-12-27T00:00:00+00:00","trigger":"source_event"})");
}

TEST(AudioDiagnosticLog, TimestampsCarryTheFewestFractionDigitsThatHoldThem) {
  // Fractions come in groups of three digits: none, 3, 6 or 9. So 1500us is written .001500 and
  // not .0015, and 120ms stops at .120.
  const std::pair<nanoseconds, std::string> table[] = {
      {0ns, "2026-12-27T00:00:00+00:00"},
      {120ms, "2026-12-27T00:00:00.120+00:00"},
      {1500us, "2026-12-27T00:00:00.001500+00:00"},
      {7ns, "2026-12-27T00:00:00.000000007+00:00"},
      {std::chrono::hours(13) + std::chrono::minutes(5) + std::chrono::seconds(9), "2026-12-27T13:05:09+00:00"},
  };
  for (const auto& [offset, text] : table) {
    // The cast is needed because the clock's tick is left to the library, and a conversion from
    // nanoseconds to a coarser tick is not implicit.
    EXPECT_EQ(diagnostic_timestamp(kMidnight + duration_cast<system_clock::duration>(offset)), text);
  }
}

TEST(AudioDiagnosticLog, LoudnessOfAChunk) {
  const std::vector<std::uint8_t> silence(640, 0);
  // Samples are little endian, so the bytes 00 80 are -32768. Two of them have a mean square of
  // 2^30, whose root is exactly 32768.
  const std::vector<std::uint8_t> full = {0x00, 0x80, 0x00, 0x80, 0x01};  // two -32768, odd byte ignored
  const std::vector<std::uint8_t> mixed = {0x03, 0x00, 0xfc, 0xff};      // 3 and -4: mean square 12
  EXPECT_EQ(pcm_rms(silence), 0.0);
  EXPECT_EQ(pcm_rms(full), 32768.0);
  // The mean is taken in whole numbers: 9 + 16 = 25 over two samples gives 12, not 12.5, and the
  // root is drawn from that.
  EXPECT_DOUBLE_EQ(pcm_rms(mixed), std::sqrt(12.0));
  // One byte holds no whole sample; the result is 0 and not a division by zero.
  EXPECT_EQ(pcm_rms(std::vector<std::uint8_t>{0x01}), 0.0);
}

TEST(AudioDiagnosticLog, AppendsWholeLinesFromManyThreadsAndDropsWhatCannotBeWritten) {
  const fs::path dir = fs::temp_directory_path() /
                       ("audio-diagnostics-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  // The seed in the name can be the same in two runs, so leftovers go first; old telemetry lines
  // would otherwise be counted below.
  fs::remove_all(dir);
  fs::create_directories(dir);
  AudioDiagnosticLog log(dir, "m-1", "capture", "recording_pen");
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    // The four threads share one log and take no lock here, so keeping lines whole is left to
    // `record`. `w` is captured by value because the loop goes on changing it.
    writers.emplace_back([&log, w] {
      for (std::uint64_t i = 0; i < 50; ++i) {
        const DiagnosticField fields[] = {{"drainCount", Value(i)}, {"writer", Value(std::uint64_t(w))}};
        log.record("pen_frame_received", fields);
      }
    });
  }
  for (auto& t : writers) t.join();
  std::ifstream in(dir / kAudioTelemetryFile);
  std::string text;
  std::size_t lines = 0;
  while (std::getline(in, text)) {
    ++lines;
    // Two lines run into each other would fail to parse or spoil the count, which must be 4
    // writers times 50 lines.
    auto parsed = base::json::parse(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed->find("event")->as_string(), "pen_frame_received");
  }
  EXPECT_EQ(lines, 200u);
  struct stat st {};
  ASSERT_EQ(::stat((dir / kAudioTelemetryFile).c_str(), &st), 0);
  // The mask keeps the special bits as well as the permissions, so the mode must be exactly read
  // and write for the owner.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // No archive folder: nothing is written and the caller goes on.
  AudioDiagnosticLog missing(dir / "gone", "m-1", "capture", "mixed");
  missing.record("stop_sent");
  EXPECT_FALSE(fs::exists(dir / "gone"));
  fs::remove_all(dir);
}

TEST(AudioDiagnosticLog, APathWithANulIsNotOpened) {
  const fs::path dir = fs::temp_directory_path() /
                       ("audio-diagnostics-nul-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Cut at the NUL, the path would name the file "meeting" beside the archive folders.
  AudioDiagnosticLog log(dir / std::string("meeting\0x", 9), "m-1", "capture", "mixed");
  log.record("stop_sent");
  EXPECT_FALSE(fs::exists(dir / "meeting"));
  // The folder must be empty altogether, so a file under some other shortened name would be
  // noticed too.
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace minutes::diagnostic
