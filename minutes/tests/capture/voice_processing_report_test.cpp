// The microphone's voice processing as the capture reports it (on Linux the echo canceller, asked
// for by its switch) with its note, the microphone's buffer
// counters in every telemetry line, and the lines of the stop.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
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
  const char* note;  // what the voice processing note begins with
};

void set_switch(const char* name, const char* value) {
  if (value == nullptr)
    ::unsetenv(name);
  else
    ::setenv(name, value, 1);
}

TEST_F(VoiceProcessingTest, TheReportSaysWhatRunsAndTheLinesCountTheMicrophonesBuffers) {
  const std::vector<Switches> cases = {
      {nullptr, nullptr, true, true, "native voice processing is enabled"},
      {" Yes\n", "1", true, true, "native voice processing is enabled"},
      // Switched off, nothing runs on the microphone whatever the echo cancellation's switch.
      {"0", nullptr, false, false, "native voice processing is switched off"},
      // The realtime echo canceller's switch does not decide the microphone's voice processing.
      {"on", "off", true, true, "native voice processing is enabled"},
      {"", "no", false, false, "native voice processing is switched off"},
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
    const auto* note = mic.find("voiceProcessingError")->as_string();
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(std::string_view(*note).starts_with(c.note)) << *note;
    ASSERT_TRUE(minutes_capture_stop(handle, &text));
    minutes_capture_free_string(text);

    std::ifstream lines(folder / "audio-telemetry.jsonl");
    std::string line;
    bool started = false;
    bool first_written = false;
    std::vector<std::string> teardown;  // the stop's lines, in order
    std::string last_buffer_at;
    std::uint64_t last_written = 0;
    std::vector<std::uint64_t> metrics_at;  // hostTime of each trial metrics line
    while (std::getline(lines, line)) {
      auto value = base::json::parse(line);
      ASSERT_TRUE(value) << line;
      const Value* event = value->find("event");
      if (!event || !event->as_string() || value->find("source") == nullptr ||
          *value->find("source")->as_string() != "microphone_native") {
        continue;
      }
      for (const char* counter :
           {"microphoneFrames", "microphoneBufferCount", "microphoneWrittenBufferCount",
            "microphoneNonSilentBufferCount", "microphoneConversionFailures"}) {
        ASSERT_NE(value->find(counter), nullptr) << counter << " in " << line;
      }
      // The microphone's own counters only: the system track's frames are not among them.
      EXPECT_EQ(value->find("systemAudioFrames"), nullptr) << line;
      const std::uint64_t written = *value->find("microphoneWrittenBufferCount")->as_u64();
      EXPECT_GE(written, last_written) << line;
      last_written = written;
      EXPECT_LE(written, *value->find("microphoneBufferCount")->as_u64()) << line;
      if (*event->as_string() == "microphone_engine_started") {
        started = true;
        EXPECT_EQ(*value->find("voiceProcessing")->as_bool(), c.voice_processing) << line;
      }
      if (*event->as_string() == "microphone_teardown_started" ||
          *event->as_string() == "voice_processing_poc_teardown")
        teardown.push_back(*event->as_string());
      if (*event->as_string() == "voice_processing_poc_pcm") {
        const Value* native = value->find("native");
        ASSERT_TRUE(native != nullptr && native->find("rmsNormalized")) << line;
        const auto level = native->find("rmsNormalized")->as_f64();
        ASSERT_TRUE(level) << line;
        EXPECT_GE(*level, 0.0);
        EXPECT_LE(*level, 1.0);
        EXPECT_EQ(*native->find("format")->find("commonFormat")->as_u64(), 3u) << line;
        EXPECT_EQ(*native->find("frames")->as_u64(), *value->find("convertedFrames")->as_u64())
            << line;
        EXPECT_NE(value->find("convertedRmsPcm16"), nullptr) << line;
        EXPECT_EQ(*value->find("muted")->as_bool(), false) << line;
        EXPECT_EQ(*value->find("voiceProcessing")->as_bool(), c.voice_processing) << line;
        metrics_at.push_back(*native->find("hostTime")->as_u64());
      }
      if (*event->as_string() == "microphone_engine_stopped") {
        teardown.push_back(*event->as_string());
        const Value* at = value->find("lastBufferAt");
        ASSERT_TRUE(at != nullptr && at->as_string()) << line;
        last_buffer_at = *at->as_string();
      }
      if (*event->as_string() == "microphone_buffer_written" && written == 1) {
        first_written = true;
        EXPECT_GT(*value->find("bufferFrames")->as_u64(), 0u) << line;
        EXPECT_NE(value->find("rms"), nullptr) << line;
      }
    }
    EXPECT_TRUE(started);
    EXPECT_TRUE(first_written);
    // The stop tears the microphone down and says when its last buffer came.
    // With voice processing, its teardown comes between the two.
    if (c.voice_processing) {
      EXPECT_EQ(teardown, (std::vector<std::string>{"microphone_teardown_started",
                                                    "voice_processing_poc_teardown",
                                                    "microphone_engine_stopped"}));
    } else {
      EXPECT_EQ(teardown, (std::vector<std::string>{"microphone_teardown_started",
                                                    "microphone_engine_stopped"}));
    }
    // The trial measures the microphone's buffers while its switch is on, at most once a second.
    EXPECT_EQ(!metrics_at.empty(), c.voice_processing_poc);
    for (std::size_t i = 1; i < metrics_at.size(); ++i)
      EXPECT_GE(metrics_at[i] - metrics_at[i - 1], 1'000'000'000u);
    EXPECT_FALSE(last_buffer_at.empty());
    EXPECT_GT(last_written, 0u);
  }
  ::unsetenv("TAMSI_MINUTES_NATIVE_VOICE_PROCESSING_POC");
  ::unsetenv("TAMSI_MINUTES_ECHO_CANCELLATION");
}

// The trial switch is read when the report is built: turned on after the microphone opened with it
// off, the report already says so.
TEST_F(VoiceProcessingTest, TheReportReadsTheTrialSwitchAsItStandsNow) {
  set_switch("TAMSI_MINUTES_NATIVE_VOICE_PROCESSING_POC", "0");
  const auto folder = archive_ / "switch";
  std::filesystem::create_directories(folder);
  char* text = nullptr;
  MinutesCapture* handle = minutes_capture_start(folder.c_str(), false, &text);
  minutes_capture_free_string(text);
  ASSERT_NE(handle, nullptr);
  auto poc = [&] {
    char* out = nullptr;
    EXPECT_TRUE(minutes_capture_status(handle, &out));
    auto value = base::json::parse(out);
    minutes_capture_free_string(out);
    const Value* mic = value ? value->find("microphone") : nullptr;
    const Value* flag = mic ? mic->find("voiceProcessingPoc") : nullptr;
    return flag && flag->as_bool() ? std::optional<bool>(*flag->as_bool()) : std::nullopt;
  };
  EXPECT_EQ(poc(), std::optional<bool>(false));
  set_switch("TAMSI_MINUTES_NATIVE_VOICE_PROCESSING_POC", "1");
  EXPECT_EQ(poc(), std::optional<bool>(true));
  ASSERT_TRUE(minutes_capture_stop(handle, &text));
  minutes_capture_free_string(text);
  ::unsetenv("TAMSI_MINUTES_NATIVE_VOICE_PROCESSING_POC");
}

}  // namespace
}  // namespace minutes::capture::testing
