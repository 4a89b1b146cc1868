// The wrapper of the native capture: how it reads and frees the texts it is given, the errors of
// the C interface, the merge of a connected pen's capture, and the order of the stops.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "minutes/capture/platform_capture.hpp"
#include "base/json/value.hpp"
#include "capture_fixture.hpp"
#include "capture/part_writer.hpp"

namespace minutes::capture::testing {
namespace {

char* native_text(std::string_view text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

TEST(BridgeTexts, ErrorObjectsAndWhatIsReadInTheirPlace) {
  struct Case {
    std::string text;
    BridgeError expected;
  };
  const std::vector<Case> cases = {
      {R"({"code":"SYSTEM_AUDIO_UNAVAILABLE","message":"no output","microphoneOnlyAvailable":true})",
       {"SYSTEM_AUDIO_UNAVAILABLE", "no output", true}},
      {R"({"message":"m","code":"C"})", {"C", "m", false}},
      {R"({"code":"C","message":"m","extra":1})", {"C", "m", false}},
      {R"({"code":"C"})", {"CAPTURE_FAILED", R"({"code":"C"})", false}},
      {"failed to encode capture response", {"CAPTURE_FAILED", "failed to encode capture response", false}},
      {R"({"code":"C","message":"m"} x)", {"CAPTURE_FAILED", R"({"code":"C","message":"m"} x)", false}},
      {R"({"code":1,"message":"m"})", {"CAPTURE_FAILED", R"({"code":1,"message":"m"})", false}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_bridge_error(c.text), c.expected) << c.text;

  auto missing = take_bridge_string(nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "EMPTY_CAPTURE_RESPONSE");
  EXPECT_EQ(missing.error().display(),
            "EMPTY_CAPTURE_RESPONSE: macOS capture bridge returned no response");
  auto lossy = take_bridge_string(native_text("ab\xff"));
  ASSERT_TRUE(lossy);
  EXPECT_EQ(*lossy, "ab\xEF\xBF\xBD");
}

TEST(BridgeTexts, ReportDefaultsAndTheNullHandle) {
  const std::string source =
      R"({"active":true,"muted":false,"frames":3,"sampleRate":16000,"channels":1})";
  auto bare = read_capture_report(R"({"microphone":)" + source + R"(,"systemAudio":)" + source +
                                  R"(,"degradationReason":null,"sourceChannels":2})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_FALSE(bare->degraded);
  EXPECT_EQ(bare->microphone_route_generation, 0u);
  EXPECT_EQ(bare->elapsed_seconds, 0.0);
  EXPECT_FALSE(read_capture_report(R"({"systemAudio":)" + source + "}"));

  char* text = nullptr;
  EXPECT_FALSE(minutes_capture_status(nullptr, &text));
  auto error = base::json::parse(text);
  minutes_capture_free_string(text);
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, base::json::Value::object({{"code", "INVALID_CAPTURE"},
                                               {"message", "capture handle is missing"},
                                               {"microphoneOnlyAvailable", false}}));
  text = nullptr;
  EXPECT_FALSE(minutes_capture_set_microphone_device(nullptr, "auto", &text));
  EXPECT_EQ(text, nullptr);

  PlatformCapture none(nullptr);
  auto status = none.status();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().code, "INVALID_CAPTURE");
  auto nul = PlatformCapture::start(std::string("a\0b", 3), false);
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), (BridgeError{"ARCHIVE_INVALID_PATH", "Minutes archive path contains NUL", false}));
  auto switched = none.set_microphone_device(std::string("mic\0", 4));
  ASSERT_FALSE(switched);
  EXPECT_EQ(switched.error().code, "INVALID_DEVICE_ID");
  auto empty = none.set_microphone_device("auto");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().code, "EMPTY_CAPTURE_RESPONSE");
}

// Every captured block reaches its part file, however much waits for the disk (here a block of
// more than ten seconds at once); a gap is written as silence before the next block.
TEST(PartWriterQueue, EveryBlockIsWrittenWhateverWaitsAndAGapIsWrittenAsSilence) {
  testkit::TempDir dir("tovra-part-writer");
  PartWriter writer(dir.path());
  const std::vector<std::int16_t> long_block(10 * kCaptureSampleRate + 1, 7);
  EXPECT_TRUE(writer.push(CaptureSource::Microphone, long_block));
  EXPECT_TRUE(writer.push(CaptureSource::Microphone, std::vector<std::int16_t>(10, 3)));
  writer.pad(CaptureSource::SystemAudio, 50);
  EXPECT_TRUE(writer.push(CaptureSource::SystemAudio, std::vector<std::int16_t>(90, 5)));
  writer.finish();
  EXPECT_EQ(writer.dropped_frames(CaptureSource::Microphone), 0u);
  EXPECT_EQ(writer.padded_frames(CaptureSource::Microphone), 0u);
  EXPECT_EQ(writer.padded_frames(CaptureSource::SystemAudio), 50u);
  std::vector<std::int16_t> mic = long_block;
  mic.insert(mic.end(), 10, 3);
  EXPECT_EQ(read_part(dir / "microphone.part.pcm"), mic);
  std::vector<std::int16_t> system(50, 0);
  system.insert(system.end(), 90, 5);
  EXPECT_EQ(read_part(dir / "system-audio.part.pcm"), system);
  EXPECT_EQ(writer.frames(CaptureSource::Microphone), mic.size());
  // The source's own frames: the gap's silence is not among them.
  EXPECT_EQ(writer.source_frames(CaptureSource::Microphone), mic.size());
  EXPECT_EQ(writer.source_frames(CaptureSource::SystemAudio), 90u);
  EXPECT_FALSE(writer.push(CaptureSource::Microphone, {1}));  // after the finish
}

// A sitting that goes on from earlier ones: a track with samples of its own continues after
// them, and a track they left without samples begins with their length of silence, so that both
// stay on the note's timeline.
TEST(PartWriterQueue, ATrackEarlierSittingsLeftWithoutSamplesBeginsWhereTheyEnded) {
  testkit::TempDir dir("tovra-part-writer");
  const std::vector<std::int16_t> pen(4000, 9);
  std::ofstream(dir / "recording-pen.part.pcm", std::ios::binary)
      .write(reinterpret_cast<const char*>(pen.data()), static_cast<std::streamsize>(pen.size() * 2));
  std::ofstream(dir / "microphone.part.pcm", std::ios::binary).flush();  // no samples
  PartWriter writer(dir.path());
  EXPECT_TRUE(writer.push(CaptureSource::Microphone, std::vector<std::int16_t>(10, 3)));
  writer.pad(CaptureSource::SystemAudio, 20);
  EXPECT_TRUE(writer.push(CaptureSource::SystemAudio, std::vector<std::int16_t>(5, 4)));
  writer.finish();
  std::vector<std::int16_t> mic(4000, 0);
  mic.insert(mic.end(), 10, 3);
  EXPECT_EQ(read_part(dir / "microphone.part.pcm"), mic);
  std::vector<std::int16_t> system(4020, 0);
  system.insert(system.end(), 5, 4);
  EXPECT_EQ(read_part(dir / "system-audio.part.pcm"), system);
  EXPECT_EQ(writer.frames(CaptureSource::Microphone), mic.size());
  EXPECT_EQ(writer.padded_frames(CaptureSource::SystemAudio), 20u);
  // Neither the earlier sittings' length nor the silence that lines a track up with them is this
  // writer's audio.
  EXPECT_EQ(writer.source_frames(CaptureSource::Microphone), 10u);
  EXPECT_EQ(writer.source_frames(CaptureSource::SystemAudio), 5u);
}

// The pen side as the wrapper sees it, recording what is asked of it.
struct FakePen : LivePenCapture {
  std::vector<std::string>* calls;
  std::optional<std::string> failure;
  explicit FakePen(std::vector<std::string>* c) : calls(c) {}
  minutes::records::AudioSourceState poll() override {
    calls->push_back("poll");
    return minutes::records::AudioSourceState{true, false, 42, 16000.0, 1, std::nullopt, std::nullopt, "pen"};
  }
  std::optional<std::string> error() const override { return failure; }
  void set_paused(bool paused) override { calls->push_back(paused ? "pause" : "resume"); }
  std::expected<Final, std::string> stop() override {
    calls->push_back("stop");
    return Final{poll(), failure};
  }
};

using PenMergeTest = SoundServerTest;

TEST_F(PenMergeTest, APenErrorDegradesAHealthyReportAndThePenStopsAfterTheCapture) {
  std::vector<std::string> calls;
  {
    auto started = PlatformCapture::start(archive_, false);
    ASSERT_TRUE(started) << started.error().display();
    auto& capture = started->capture;
    auto pen = std::make_unique<FakePen>(&calls);
    pen->failure = "recording pen disconnected";
    capture.attach_pen(std::move(pen));
    auto report = capture.status();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->recording_pen.frames, 42u);
    EXPECT_EQ(report->recording_pen_error, "recording pen disconnected");
    EXPECT_TRUE(report->degraded);
    EXPECT_EQ(report->degradation_reason, "recording pen disconnected");
    // A pause leaves the degradation as the native report has it.
    auto paused = capture.set_paused(true);
    ASSERT_TRUE(paused);
    EXPECT_FALSE(paused->degraded);
    EXPECT_EQ(paused->recording_pen_error, "recording pen disconnected");
    auto final_report = capture.stop();
    ASSERT_TRUE(final_report);
    EXPECT_EQ(final_report->recording_pen.device_id, "pen");
    EXPECT_FALSE(capture.running());
    EXPECT_EQ(capture.pen(), nullptr);
  }  // the drop stops nothing more
  EXPECT_EQ(calls, (std::vector<std::string>{"poll", "pause", "poll", "stop", "poll"}));

  // Dropped without a stop: the native capture stops, then the pen once.
  calls.clear();
  {
    auto started = PlatformCapture::start(archive_, false);
    ASSERT_TRUE(started);
    started->capture.attach_pen(std::make_unique<FakePen>(&calls));
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"stop", "poll"}));
}

}  // namespace
}  // namespace minutes::capture::testing
