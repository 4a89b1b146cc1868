// The microphone's voice processing as the capture reports it (on Linux the echo canceller, run
// when echo cancellation is on; asked for by its switch) and the microphone's buffer counters in
// every telemetry line.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "capture_fixture.hpp"
#include "minutes/capture/capture_c_api.h"

namespace minutes::capture::testing {
namespace {

using base::json::Value;
using VoiceProcessingTest = SoundServerTest;

struct Switches {
  const char* poc;   // nullptr: unset
  const char* echo;  // nullptr: unset
  bool voice_processing;
  bool voice_processing_poc;
  bool noted;  // a voice processing error text
};

void set_switch(const char* name, const char* value) {
  if (value == nullptr) ::unsetenv(name);
  else ::setenv(name, value, 1);
}

TEST_F(VoiceProcessingTest, TheReportSaysWhatRunsAndTheLinesCountTheMicrophonesBuffers) {
  const std::vector<Switches> cases = {
      {nullptr, nullptr, true, true, false},
      {" Yes\n", "1", true, true, false},
      {"0", nullptr, true, false, false},
      {"on", "off", false, true, true},
      {"", "no", false, false, false},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(round);
    set_switch("TAMSI_MINUTES_NATIVE_VOICE_PROCESSING_POC", c.poc);
    set_switch("TAMSI_MINUTES_ECHO_CANCELLATION", c.echo);
    const auto folder = archive_ / std::to_string(round++);
    std::filesystem::create_directories(folder);
    char* text = nullptr;
    MinutesCapture* handle = minutes_capture_start(folder.c_str(), false, &text);
    minutes_capture_free_string(text);
    ASSERT_NE(handle, nullptr);
    auto microphone = [&] {
      char* out = nullptr;
      EXPECT_TRUE(minutes_capture_status(handle, &out));
      auto value = base::json::parse(out);
      minutes_capture_free_string(out);
      const Value* mic = value ? value->find("microphone") : nullptr;
      return mic ? *mic : Value();
    };
    ASSERT_TRUE(server_->feed_microphone(speech_));
    ASSERT_TRUE(eventually([&] {
      const Value mic = microphone();
      const Value* frames = mic.find("frames");
      return frames && frames->as_u64() && *frames->as_u64() >= speech_.size();
    }));
    const Value mic = microphone();
    EXPECT_EQ(*mic.find("voiceProcessing")->as_bool(), c.voice_processing);
    EXPECT_EQ(*mic.find("voiceProcessingPoc")->as_bool(), c.voice_processing_poc);
    EXPECT_EQ(mic.find("voiceProcessingError")->as_string() != nullptr, c.noted);
    ASSERT_TRUE(minutes_capture_stop(handle, &text));
    minutes_capture_free_string(text);

    std::ifstream lines(folder / "audio-telemetry.jsonl");
    std::string line;
    bool started = false;
    bool first_written = false;
    std::uint64_t last_written = 0;
    while (std::getline(lines, line)) {
      auto value = base::json::parse(line);
      ASSERT_TRUE(value) << line;
      const Value* event = value->find("event");
      if (!event || !event->as_string() || value->find("source") == nullptr ||
          *value->find("source")->as_string() != "microphone_native") {
        continue;
      }
      for (const char* counter : {"microphoneBufferCount", "microphoneWrittenBufferCount",
                                  "microphoneNonSilentBufferCount", "microphoneConversionFailures"}) {
        ASSERT_NE(value->find(counter), nullptr) << counter << " in " << line;
      }
      const std::uint64_t written = *value->find("microphoneWrittenBufferCount")->as_u64();
      EXPECT_GE(written, last_written) << line;
      last_written = written;
      EXPECT_LE(written, *value->find("microphoneBufferCount")->as_u64()) << line;
      if (*event->as_string() == "microphone_engine_started") {
        started = true;
        EXPECT_EQ(*value->find("voiceProcessing")->as_bool(), c.voice_processing) << line;
      }
      if (*event->as_string() == "microphone_buffer_written" && written == 1) {
        first_written = true;
        EXPECT_GT(*value->find("bufferFrames")->as_u64(), 0u) << line;
        EXPECT_NE(value->find("rms"), nullptr) << line;
      }
    }
    EXPECT_TRUE(started);
    EXPECT_TRUE(first_written);
    EXPECT_GT(last_written, 0u);
  }
  ::unsetenv("TAMSI_MINUTES_NATIVE_VOICE_PROCESSING_POC");
  ::unsetenv("TAMSI_MINUTES_ECHO_CANCELLATION");
}

}  // namespace
}  // namespace minutes::capture::testing
