// The meeting audio commands check the meeting and the mode before anything else: before a
// session is sought, a dialog shown or a request sent (here nobody is signed in at all).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands/minutes/minutes_audio_commands.hpp"
#include "commands/settings_commands_fixture.hpp"

namespace app::commands {
namespace {

// Sends badly formed arguments to the two meeting audio commands and checks the JSON of each
// refusal. The fixture registers only these commands on top of the shared settings fixture, whose
// SetUp has to run before start. One table pairs a command and its arguments with the exact
// message expected, and a single loop holds every row to the same error code and to a refusal
// marked as not retryable.
class MinutesAudioArguments : public testing::SettingsCommandsTest {
 protected:
  void SetUp() override {
    SettingsCommandsTest::SetUp();
    start({register_minutes_audio_commands});
  }
};

TEST_F(MinutesAudioArguments, TheMeetingAndTheModeAreCheckedFirst) {
  struct Case {
    std::string command;
    std::string args;
    std::string message;
  };
  const std::string bad_id = "invalid argument: invalid Minutes meeting_id";
  // The second row has both arguments wrong and expects the meeting's message, which fixes the
  // order of the checks. Modes match by exact case, so MP3 and Original are refused; mp3 will do
  // for a download but not for playback.
  const std::vector<Case> cases = {
      {"minutes_download_meeting_audio",
       R"({"meetingId":"m/1","dialogTitle":"Save","defaultName":"Weekly","downloadMode":"mp3"})", bad_id},
      {"minutes_download_meeting_audio",
       R"({"meetingId":"m/1","dialogTitle":"Save","defaultName":"Weekly","downloadMode":"MP3"})", bad_id},
      {"minutes_download_meeting_audio",
       R"({"meetingId":"m-1","dialogTitle":"Save","defaultName":"Weekly","downloadMode":"MP3"})",
       "downloadMode 必须为 mp3 或 original"},
      {"minutes_download_meeting_audio",
       R"({"meetingId":"m-1","dialogTitle":"Save","defaultName":"Weekly","downloadMode":"Original"})",
       "downloadMode 必须为 mp3 或 original"},
      {"minutes_prepare_meeting_audio", R"({"meetingId":"m/1","playbackMode":"Original"})", bad_id},
      {"minutes_prepare_meeting_audio", R"({"meetingId":"m-1","playbackMode":"Original"})",
       "playbackMode 必须为 original"},
      {"minutes_prepare_meeting_audio", R"({"meetingId":"m-1","playbackMode":"mp3"})",
       "playbackMode 必须为 original"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    auto answer = call(c.command, c.args);
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(answer.json().find(R"("code":"MINUTES_INVALID_ARGUMENT")"), std::string::npos) << answer.json();
    // The closing quote is part of the search, so a message with anything after it fails.
    EXPECT_NE(answer.json().find(R"("message":")" + c.message + "\""), std::string::npos) << answer.json();
    EXPECT_NE(answer.json().find(R"("retryable":false)"), std::string::npos) << answer.json();
  }
  EXPECT_TRUE(app_->file_dialogs().empty());
}

}  // namespace
}  // namespace app::commands
