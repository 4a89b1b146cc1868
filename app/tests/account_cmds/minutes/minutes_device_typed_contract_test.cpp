// The contract test of the Minutes session, recording and pen commands: each run in the real
// application against the Minutes service stand-in, its answer held to the TypeScript type the
// front end's contract module gives it. Every command of a family has a case here, or is named
// with the reason it cannot run here.

#include <gtest/gtest.h>

#include <set>
#include <stdlib.h>
#include <string>
#include <type_traits>

#include "account_cmds/minutes_contract_check.hpp"
#include "account_cmds/minutes_meeting_fixture.hpp"
#include "app/commands/minutes/minutes_contract.hpp"
#include "testkit/sound_server.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// The session, and the recording and its controls without a recording, and with one where a
// sound server runs.
TEST_F(MinutesMeetingCommandsTest, EveryRecordingCommandAnswersItsContractType) {
  ContractCheck recording([](auto visit) { commands::minutes_recording_contract::for_each_command(visit); }, &call);
  ContractCheck pen([](auto visit) { commands::minutes_pen_contract::for_each_command(visit); }, &call);
  std::unique_ptr<testkit::SoundServer> sound;
  if (testkit::SoundServer::available()) {
    sound = std::make_unique<testkit::SoundServer>(data_dir().parent_path() / "sound");
    ASSERT_TRUE(sound->running()) << sound->error();
    ::setenv("PULSE_SERVER", sound->address().c_str(), 1);
  }
  ContractCheck sessions([](auto visit) { commands::minutes_session_contract::for_each_command(visit); }, &call);
  with_app([&](shell::FakeApp& app) {
    sessions.run(app, "minutes_create_native_session", create_args("ws-1", "wexel"));
    sessions.run(app, "minutes_get_native_session");
    service_->set_web_profile(alice(), "alice@example.org", std::nullopt);
    sessions.run(app, "open_minutes_detail_window", R"({"request":{"meetingId":"m-1"}})");
    sessions.expect_covered();
    recording.run(app, "minutes_get_recording_state");
    recording.run(app, "minutes_stop_recording");
    recording.run(app, "minutes_discard_recording");
    recording.run(app, "minutes_probe_audio_sources");
    // The native list is answered as the JSON it is, whatever its shape.
    static_assert(std::is_same_v<decltype(commands::minutes_recording_contract::kListMicrophoneDevices)::Result,
                                 base::json::Value>);
    const Value devices = recording.run(app, "minutes_list_microphone_devices");
    EXPECT_EQ(text_of(devices.find("devices")->as_array()->at(0), "id"), "auto") << devices.to_string();
    recording.run(app, "minutes_get_realtime_state");
    recording.run(app, "minutes_stop_realtime_session");
    const Value settings = recording.run(app, "minutes_get_app_reminder_settings");
    recording.run(app, "minutes_set_app_reminder_settings", R"({"settings":)" + settings.to_string() + "}");
    recording.run(app, "minutes_ignore_app_reminder", R"({"bundleId":"us.zoom.xos"})");
    recording.run(app, "minutes_detail_event", R"({"kind":"ready"})");
    recording.run(app, "minutes_open_log_directory");
    pen.run(app, "minutes_get_recording_pen_state");
    pen.run(app, "minutes_disconnect_recording_pen");
    std::set<std::string> elsewhere = {
        // Ends the application: the recording tests answer it.
        "minutes_confirm_exit",
        // Live transcription needs the service's realtime socket: the recording tests run it.
        "minutes_start_realtime_session"};
    if (sound) {
      const Value started = recording.run(
          app, "minutes_start_recording",
          R"({"meetingId":"meet-1","streamId":"stream-1","allowMicrophoneOnly":false,"clientInstanceId":"client-1"})");
      EXPECT_TRUE(*started.find("started")->as_bool()) << started.to_string();
      recording.run(app, "minutes_pause_recording");
      recording.run(app, "minutes_resume_recording");
      recording.run(app, "minutes_set_microphone_muted", R"({"muted":true})");
      recording.run(app, "minutes_set_microphone_device", R"({"deviceId":"auto"})");
      recording.run(app, "minutes_set_system_audio_paused", R"({"paused":true})");
      recording.run(app, "minutes_stop_recording");
    } else {
      for (const char* c : {"minutes_start_recording", "minutes_pause_recording", "minutes_resume_recording",
                            "minutes_set_microphone_muted", "minutes_set_microphone_device",
                            "minutes_set_system_audio_paused"}) {
        elsewhere.insert(c);
      }
    }
    recording.expect_covered(elsewhere);
    EXPECT_TRUE(heard_minutes_events(app).count("minutes-app-reminder-settings-changed"));
    // The scan and the link go over Bluetooth.
    pen.expect_covered({"minutes_scan_recording_pens", "minutes_connect_recording_pen"});
  });
  ::unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace app::testing
