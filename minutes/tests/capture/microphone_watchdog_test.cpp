// The microphone's watchdog: a stream that stays ready but stops delivering (its source suspended
// under it) is restarted, each step leaves its line, and the recording goes on once the source
// delivers again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json/value.hpp"
#include "capture_fixture.hpp"
#include "minutes/capture/capture_c_api.h"

namespace minutes::capture::testing {
namespace {

using base::json::Value;
using MicrophoneWatchdogTest = SoundServerTest;

// The events of the capture's telemetry lines, in order, with their retry counts.
std::vector<std::pair<std::string, std::uint64_t>> events(const std::filesystem::path& folder) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  std::ifstream lines(folder / "audio-telemetry.jsonl");
  std::string line;
  while (std::getline(lines, line)) {
    auto value = base::json::parse(line);
    if (!value || !value->find("event") || !value->find("event")->as_string()) continue;
    const Value* retry = value->find("retry");
    out.emplace_back(*value->find("event")->as_string(), retry && retry->as_u64() ? *retry->as_u64() : 0);
  }
  return out;
}

bool has(const std::vector<std::pair<std::string, std::uint64_t>>& list, std::string_view event) {
  return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.first == event; });
}

TEST_F(MicrophoneWatchdogTest, AStreamThatStopsDeliveringIsRestartedAndTheRecordingGoesOn) {
  char* text = nullptr;
  MinutesCapture* handle = minutes_capture_start(archive_.c_str(), false, &text);
  minutes_capture_free_string(text);
  ASSERT_NE(handle, nullptr);
  auto report = [&] {
    char* out = nullptr;
    EXPECT_TRUE(minutes_capture_status(handle, &out));
    auto value = base::json::parse(out);
    minutes_capture_free_string(out);
    return value.value_or(Value());
  };
  auto mic_frames = [&] {
    const Value r = report();
    const Value* mic = r.find("microphone");
    return mic && mic->find("frames") ? *mic->find("frames")->as_u64() : 0;
  };
  ASSERT_TRUE(server_->feed_microphone(speech_));
  ASSERT_TRUE(eventually([&] { return mic_frames() >= speech_.size(); }));

  // The source stops delivering; the stream on it stays ready.
  ASSERT_EQ(server_->pactl({"suspend-source", testkit::SoundServer::kMicrophone, "1"}).status, 0);
  ASSERT_TRUE(eventually(
      [&] {
        const auto seen = events(archive_);
        return has(seen, "raw_capture_no_callback") && has(seen, "microphone_stream_restarted");
      }));
  const auto seen = events(archive_);
  const auto first = std::find_if(seen.begin(), seen.end(),
                                  [](const auto& e) { return e.first == "raw_capture_no_callback"; });
  EXPECT_EQ(first->second, 1u);
  EXPECT_NE(std::find_if(first, seen.end(), [](const auto& e) { return e.first == "microphone_stream_restarted"; }),
            seen.end());
  const Value suspended = report();
  const Value* error = suspended.find("microphoneError");
  ASSERT_TRUE(error && error->as_string());

  // Delivering again: the restarted stream records the next speech.
  ASSERT_EQ(server_->pactl({"suspend-source", testkit::SoundServer::kMicrophone, "0"}).status, 0);
  // The first sound after the pause brings the silence that fills the pause with it: a short
  // primer takes it in, so that the frames counted next are the speech's.
  // That silence is as long as the pause was, which a loaded machine stretches: the primer has
  // passed once the frames stop coming.
  const auto settled = [&] {
    for (int i = 0; i < 200; ++i) {
      const std::uint64_t last = mic_frames();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (mic_frames() == last) return true;
    }
    return false;
  };
  const std::vector<std::int16_t> primer(4800, 0);
  const std::uint64_t resumed = mic_frames();
  ASSERT_TRUE(server_->feed_microphone(primer));
  ASSERT_TRUE(eventually([&] { return mic_frames() >= resumed + primer.size(); }));
  ASSERT_TRUE(settled());
  const std::uint64_t before = mic_frames();
  ASSERT_TRUE(server_->feed_microphone(other_speech_));
  ASSERT_TRUE(eventually([&] { return mic_frames() >= before + other_speech_.size(); }));
  ASSERT_TRUE(settled());
  // A restart of a stream that went silent is no route change.
  EXPECT_EQ(*report().find("microphoneRouteGeneration")->as_u64(), 0u);
  ASSERT_TRUE(minutes_capture_stop(handle, &text));
  minutes_capture_free_string(text);
  const auto mic = read_part(mic_part());
  EXPECT_GT(find_speech(mic, other_speech_).correlation, 0.9);
  EXPECT_GT(find_speech(mic, speech_).correlation, 0.9);
}

}  // namespace
}  // namespace minutes::capture::testing
