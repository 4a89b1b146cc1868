// A recording whose microphone stops delivering midway, on a sound server of the test's own with
// the application's capture layer: what was spoken before is committed as the recording, and the
// status says that the microphone stopped.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "base/json/value.hpp"
#include "eventually.hpp"
#include "minutes/coordinator/minutes_coordinator.hpp"
#include "minutes/coordinator/platform_backend.hpp"
#include "minutes/ledger/archive_files.hpp"
#include "testkit/sound_server.hpp"
#include "testkit/temp_dir.hpp"

namespace minutes::coordinator {
namespace {

namespace fs = std::filesystem;
using minutes::testing::eventually;

// Reads to the end of the stream. A path that cannot be opened yields an empty string rather than
// an error, so a missing manifest shows up at the caller's parse check.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(LostMicrophone, WhatWasSpokenBeforeTheMicrophoneStoppedIsTheRecording) {
  if (!testkit::SoundServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
  testkit::TempDir dir{"tovra-lost-microphone"};
  // Declared after the directory it runs in, so it is destroyed first, while its files still
  // exist.
  testkit::SoundServer server(dir / "server");
  ASSERT_TRUE(server.running()) << server.error();
  ::setenv("PULSE_SERVER", server.address().c_str(), 1);
  // A failed ASSERT returns from the test at once, so the variable is cleared by a destructor and
  // not by a last statement. The coordinator is declared later and destroyed earlier, so it sees
  // the variable for its whole life.
  struct Unset {
    ~Unset() { ::unsetenv("PULSE_SERVER"); }
  } unset;
  const auto speech = testkit::SoundServer::speech("the budget for next year is approved", dir);
  ASSERT_GT(speech.size(), 16000u) << "espeak-ng and sox make the fed speech";

  MinutesCoordinator coordinator(MinutesCoordinator::Options{platform_capture_backend(), nullptr, {}});
  StartRecordingRequest request;
  request.root = dir / "data";
  request.account_identity = "subject-1";
  request.organization_id = "org";
  request.workspace_id = "ws";
  request.workspace_platform = "wexel";
  request.meeting_id = "m-1";
  request.stream_id = "s-1";
  auto outcome = coordinator.start(request);
  ASSERT_TRUE(outcome && outcome->started) << (outcome ? outcome->status.error.value_or("") : outcome.error().text());

  ASSERT_TRUE(server.feed_microphone(speech));
  // All fed samples must have arrived before the source is suspended; otherwise the tail of the
  // speech could be missing and the size check on the recording would fail by chance.
  ASSERT_TRUE(eventually([&] {
    auto state = coordinator.state();
    return state && state->microphone.frames >= speech.size();
  }));
  // The microphone goes quiet under its stream: the capture's watchdog says so.
  ASSERT_EQ(server.pactl({"suspend-source", testkit::SoundServer::kMicrophone, "1"}).status, 0);
  ASSERT_TRUE(eventually([&] {
    auto state = coordinator.state();
    return state && state->error.has_value();
  }));

  auto stopped = coordinator.stop();
  ASSERT_TRUE(stopped);
  // A failed source does not make the stop a failure when audio was captured: the phase is
  // Completed, and the failure text stays beside it in the same status.
  EXPECT_EQ(stopped->phase, MinutesRecordingPhase::Completed) << stopped->error.value_or("");
  EXPECT_EQ(stopped->archive_state, MinutesArchivePhase::Pending);
  ASSERT_TRUE(stopped->error);
  EXPECT_TRUE(stopped->error->starts_with("microphone capture failed: ")) << *stopped->error;
  const fs::path folder = request.root / "minutes" / "accounts" / ledger::subject_key("subject-1") /
                          "workspaces" / "ws" / "meetings" / "m-1";
  ASSERT_TRUE(fs::exists(folder / "recording.wav"));
  // A WAV header of 44 bytes comes before two bytes a sample: 20000 samples fed need at least
  // 40044 bytes. The bound is a lower one because the stream may have carried more than the
  // speech.
  EXPECT_GE(fs::file_size(folder / "recording.wav"), 44u + speech.size() * 2);
  auto manifest = base::json::parse(read_text(folder / "manifest.json"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(*manifest->find("status")->as_string(), "completed");
  EXPECT_EQ(*manifest->find("recordingFile")->as_string(), "recording.wav");
}

}  // namespace
}  // namespace minutes::coordinator

namespace minutes::coordinator {
namespace {

// What the window reads after the microphone is pulled out mid-recording: with no input left the
// microphone is inactive; with another input left it is active on that input. Both keep the
// capture failure text that says the microphone stopped.
TEST(LostMicrophone, APulledMicrophoneStopsOrMovesToTheInputLeft) {
  if (!testkit::SoundServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
  // Directory, server and coordinator are built anew for each case, so the second starts with its
  // microphone in place.
  for (bool other_input : {false, true}) {
    SCOPED_TRACE(other_input ? "another input left" : "no input left");
    testkit::TempDir dir{"tovra-pulled-microphone"};
    testkit::SoundServer server(dir / "server");
    ASSERT_TRUE(server.running()) << server.error();
    ::setenv("PULSE_SERVER", server.address().c_str(), 1);
    struct Unset {
      ~Unset() { ::unsetenv("PULSE_SERVER"); }
    } unset;
    // The default is set back to the test's microphone after the extra source is loaded, so that
    // the recording begins on the one that is unloaded below and headset is the input left over.
    if (other_input) {
      ASSERT_EQ(server.pactl({"load-module", "module-null-source", "source_name=headset"}).status, 0);
      ASSERT_EQ(server.pactl({"set-default-source", testkit::SoundServer::kMicrophone}).status, 0);
    }
    MinutesCoordinator coordinator(MinutesCoordinator::Options{platform_capture_backend(), nullptr, {}});
    StartRecordingRequest request;
    request.root = dir / "data";
    request.account_identity = "subject-1";
    request.organization_id = "org";
    request.workspace_id = "ws";
    request.workspace_platform = "wexel";
    request.meeting_id = "m-1";
    request.stream_id = "s-1";
    auto outcome = coordinator.start(request);
    ASSERT_TRUE(outcome && outcome->started);
    const auto before = outcome->status.microphone.device_id;
    ASSERT_TRUE(server.unload_microphone());
    // Keeps the last status that carried an error, for the checks after the wait and for the
    // message if the wait runs out.
    std::optional<MinutesRecordingStatus> seen;
    ASSERT_TRUE(eventually([&] {
      auto state = coordinator.state();
      if (!state || !state->error) return false;
      seen = *state;
      // Error and microphone are read from one status. With an input left, being active is not
      // enough: the device must differ from the one at the start, or a status from before the move
      // could pass.
      return !other_input ? !state->microphone.active
                          : state->microphone.active && state->microphone.device_id != before;
    })) << (seen ? seen->error.value_or("") : "");
    EXPECT_EQ(seen->phase, MinutesRecordingPhase::Recording);
    EXPECT_TRUE(seen->error->starts_with("microphone capture failed: ")) << *seen->error;
    (void)coordinator.stop();
  }
}

}  // namespace
}  // namespace minutes::coordinator
