// The microphone's voice processing decision at each open (the switches, the system's default
// input, the lines it leaves), the device a started microphone names, and the checks that watch a
// started microphone: the first-buffer check restarts a silent stream every time, also while
// muted, and exact zeros under voice processing are only noted.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json/value.hpp"
#include "capture_fixture.hpp"
#include "minutes/capture/capture_c_api.h"

namespace minutes::capture::testing {
namespace {

using base::json::Value;

void set_switch(const char* name, const char* value) {
  if (value == nullptr) ::unsetenv(name);
  else ::setenv(name, value, 1);
}

class MicrophoneChecksTest : public SoundServerTest {
 protected:
  void TearDown() override {
    if (handle_ != nullptr) {
      char* text = nullptr;
      minutes_capture_stop(handle_, &text);
      minutes_capture_free_string(text);
    }
    ::unsetenv("TAMSI_MINUTES_NATIVE_VOICE_PROCESSING_POC");
    ::unsetenv("TAMSI_MINUTES_ECHO_CANCELLATION");
    SoundServerTest::TearDown();
  }
  void start(const std::filesystem::path& folder) {
    char* text = nullptr;
    handle_ = minutes_capture_start(folder.c_str(), false, &text);
    minutes_capture_free_string(text);
    ASSERT_NE(handle_, nullptr);
  }
  void stop() {
    char* text = nullptr;
    ASSERT_TRUE(minutes_capture_stop(handle_, &text));
    minutes_capture_free_string(text);
    handle_ = nullptr;
  }
  Value report() {
    char* out = nullptr;
    EXPECT_TRUE(minutes_capture_status(handle_, &out));
    auto value = base::json::parse(out);
    minutes_capture_free_string(out);
    return value.value_or(Value());
  }
  std::uint64_t mic_frames() {
    const Value r = report();
    const Value* mic = r.find("microphone");
    return mic && mic->find("frames") ? number(*mic, "frames") : 0;
  }
  static std::string text(const Value& v, std::string_view key) {
    const Value* f = v.find(key);
    return f && f->as_string() ? std::string(*f->as_string()) : std::string();
  }
  static std::uint64_t number(const Value& v, std::string_view key) {
    const Value* f = v.find(key);
    return f && f->as_u64() ? *f->as_u64() : 0;
  }
  // The capture's own lines, in order.
  static std::vector<Value> lines(const std::filesystem::path& folder) {
    std::vector<Value> out;
    std::ifstream in(folder / "audio-telemetry.jsonl");
    std::string line;
    while (std::getline(in, line)) {
      auto value = base::json::parse(line);
      if (value && text(*value, "source") == "microphone_native") out.push_back(std::move(*value));
    }
    return out;
  }
  static std::vector<Value> of(const std::vector<Value>& all, std::string_view event) {
    std::vector<Value> out;
    for (const auto& v : all)
      if (text(v, "event") == event) out.push_back(v);
    return out;
  }
  // A second microphone, "Headset", that is not the system's default input.
  std::string load_headset() {
    const auto fifo = server_->folder() / "headset.fifo";
    EXPECT_EQ(server_->pactl({"load-module", "module-pipe-source", "source_name=headset",
                              "source_properties=device.description=Headset",
                              "file=" + fifo.string(), "format=s16le", "rate=16000", "channels=1"})
                  .status,
              0);
    EXPECT_EQ(server_->pactl({"set-default-source", testkit::SoundServer::kMicrophone}).status, 0);
    char* json = minutes_capture_input_devices();
    auto list = base::json::parse(json);
    minutes_capture_free_string(json);
    if (!list || !list->find("devices") || !list->find("devices")->as_array()) return {};
    for (const auto& d : *list->find("devices")->as_array())
      if (text(d, "name") == "Headset") return text(d, "id");
    return {};
  }

  MinutesCapture* handle_ = nullptr;
};

TEST_F(MicrophoneChecksTest, VoiceProcessingRunsOnTheDefaultInputOnlyAndItsStepsAreRecorded) {
  const std::string headset = load_headset();
  ASSERT_TRUE(headset.starts_with("uid:"));
  const std::string skipped =
      "VPIO PoC requires the selected microphone to be the system default input; raw capture retained";

  // The default input with both switches unset: voice processing is asked for and switched on.
  start(archive_);
  ASSERT_TRUE(server_->feed_microphone(speech_));
  ASSERT_TRUE(eventually([&] { return mic_frames() >= speech_.size(); }));
  Value mic = *report().find("microphone");
  EXPECT_TRUE(*mic.find("voiceProcessing")->as_bool());
  const std::string default_id = text(mic, "deviceId");
  ASSERT_TRUE(default_id.starts_with("uid:"));

  // The chosen microphone is not the default input: raw capture, with the reason.
  char* out = nullptr;
  ASSERT_TRUE(minutes_capture_set_microphone_device(handle_, headset.c_str(), &out));
  minutes_capture_free_string(out);
  ASSERT_TRUE(eventually([&] { return text(*report().find("microphone"), "deviceId") == headset; }));
  // The device is bound when its stream is made; its start is recorded once the stream runs.
  ASSERT_TRUE(eventually([&] { return of(lines(archive_), "microphone_engine_started").size() >= 2; }));
  mic = *report().find("microphone");
  EXPECT_FALSE(*mic.find("voiceProcessing")->as_bool());
  EXPECT_TRUE(*mic.find("voiceProcessingPoc")->as_bool());
  EXPECT_EQ(text(mic, "voiceProcessingError"), skipped);
  stop();

  const auto all = lines(archive_);
  const auto requested = of(all, "voice_processing_poc_requested");
  ASSERT_FALSE(requested.empty());
  EXPECT_EQ(text(requested[0], "environment"), "TAMSI_MINUTES_NATIVE_VOICE_PROCESSING_POC");
  EXPECT_NE(requested[0].find("before"), nullptr);
  const auto enabled = of(all, "voice_processing_poc_enabled");
  ASSERT_FALSE(enabled.empty());
  EXPECT_NE(enabled[0].find("after"), nullptr);
  const auto skips = of(all, "voice_processing_poc_skipped");
  ASSERT_FALSE(skips.empty());
  EXPECT_EQ(text(skips[0], "reason"), skipped);
  // Each start names the device it bound by its identifier, as the report does.
  const auto started = of(all, "microphone_engine_started");
  ASSERT_GE(started.size(), 2u);
  EXPECT_EQ(text(started.front(), "actualDevice"), default_id);
  EXPECT_EQ(text(started.back(), "actualDevice"), headset);
}

TEST_F(MicrophoneChecksTest, ASwitchedOffVoiceProcessingIsNeverAskedFor) {
  set_switch("TAMSI_MINUTES_NATIVE_VOICE_PROCESSING_POC", "off");
  start(archive_);
  ASSERT_TRUE(server_->feed_microphone(speech_));
  ASSERT_TRUE(eventually([&] { return mic_frames() >= speech_.size(); }));
  stop();
  const auto all = lines(archive_);
  EXPECT_TRUE(of(all, "voice_processing_poc_requested").empty());
  EXPECT_TRUE(of(all, "voice_processing_poc_enabled").empty());
  EXPECT_TRUE(of(all, "voice_processing_poc_skipped").empty());
}

TEST_F(MicrophoneChecksTest, ExactZerosAreOnlyNotedUnderVoiceProcessingAndRestartRawCapture) {
  struct Case {
    const char* poc;
    const char* expected;  // the window's line
    const char* not_expected;
  };
  const std::vector<Case> cases = {
      {nullptr, "voice_processing_poc_zero_pcm_observed", "raw_capture_zero_pcm"},
      {"0", "raw_capture_zero_pcm", "voice_processing_poc_zero_pcm_observed"},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(round);
    set_switch("TAMSI_MINUTES_NATIVE_VOICE_PROCESSING_POC", c.poc);
    const auto folder = archive_ / std::to_string(round++);
    std::filesystem::create_directories(folder);
    start(folder);
    const std::vector<std::int16_t> zeros(16000, 0);
    ASSERT_TRUE(server_->feed_microphone(zeros));
    ASSERT_TRUE(eventually([&] { return !of(lines(folder), c.expected).empty(); }));
    stop();
    const auto all = lines(folder);
    EXPECT_TRUE(of(all, c.not_expected).empty());
    if (c.poc == nullptr) {
      const auto observed = of(all, c.expected);
      EXPECT_EQ(text(observed[0], "reason"),
                "zero PCM is diagnostic only; callback is active and route is retained");
      EXPECT_EQ(number(observed[0], "observationSeconds"), 5u);
      for (const auto& r : of(all, "microphone_stream_restarted"))
        EXPECT_NE(text(r, "reason"), "raw_capture_zero_pcm");
    }
  }
}

TEST_F(MicrophoneChecksTest, EveryFailedFirstBufferCheckRestartsTheStreamAlsoWhileMuted) {
  int round = 0;
  for (const bool muted : {false, true}) {
    SCOPED_TRACE(round);
    const auto folder = archive_ / std::to_string(round++);
    std::filesystem::create_directories(folder);
    start(folder);
    ASSERT_TRUE(server_->feed_microphone(speech_));
    ASSERT_TRUE(eventually([&] { return mic_frames() >= speech_.size(); }));
    char* out = nullptr;
    ASSERT_TRUE(minutes_capture_set_microphone_muted(handle_, muted, &out));
    minutes_capture_free_string(out);
    ASSERT_EQ(server_->pactl({"suspend-source", testkit::SoundServer::kMicrophone, "1"}).status, 0);
    // The microphone is opened again on its silent source, until a first-buffer check has failed;
    // each open starts the check anew, so the next one waits well past it.
    auto last_open = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] {
      if (!of(lines(folder), "microphone_first_buffer_timeout").empty()) return true;
      if (std::chrono::steady_clock::now() - last_open > std::chrono::seconds(4)) {
        last_open = std::chrono::steady_clock::now();
        char* o = nullptr;
        minutes_capture_set_microphone_device(handle_, "auto", &o);
        minutes_capture_free_string(o);
      }
      return false;
    }));
    // The sixth failed check in a row restarts the stream as the first one did.
    auto sixth_restarted = [&] {
      const auto all = lines(folder);
      bool sixth = false;
      for (const auto& v : all) {
        if (text(v, "event") == "microphone_first_buffer_timeout" &&
            number(v, "retry") == 5u)
          sixth = true;
        if (sixth && text(v, "event") == "microphone_stream_restarted")
          return text(v, "reason") == "microphone_first_buffer_timeout";
      }
      return false;
    };
    ASSERT_TRUE(eventually(sixth_restarted));
    // Voice processing that started without audio is not tried again in this recording.
    const Value mic = *report().find("microphone");
    EXPECT_FALSE(*mic.find("voiceProcessing")->as_bool());
    EXPECT_EQ(text(mic, "voiceProcessingError"),
              "voice processing fell back to raw capture; see audio-telemetry.jsonl for the trigger");
    ASSERT_EQ(server_->pactl({"suspend-source", testkit::SoundServer::kMicrophone, "0"}).status, 0);
    stop();
  }
}

}  // namespace
}  // namespace minutes::capture::testing
