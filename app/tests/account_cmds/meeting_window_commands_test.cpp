// Opening the meeting window for a signed-in account: the page the window loads for each mode,
// links of other meeting services refused, and a meeting creation waiting for its callback.

#include <stdlib.h>

#include "account_cmds_fixture.hpp"
#include "app/commands/core/app_state.hpp"
#include "app/commands/core/meeting_state.hpp"
#include "minutes/capture/system_audio_devices.hpp"
#include "support/log_capture.hpp"
#include "shell/fake/fake_app.hpp"
#include "testkit/sound_server.hpp"

namespace app::testing {
namespace {

// Exercises the open_meeting_window command through a fake app and checks what the user would get:
// the command's answer, the window's options and scripts, and the meeting state behind it. The
// first test is one running sequence, where each request meets the window and state left by the
// one before it. The other two point PULSE_SERVER at a sound server or at a socket path with none
// before the app starts, and clear it after the app is done, because the variable belongs to the
// whole process.
constexpr const char* kJoin = "https://meet.tovra.chat/j/ABCD-EFGH-JKMN-PQRS";

TEST_F(AccountCommandsTest, TheMeetingWindowOpensOnTheMeetingServicePage) {
  with_app([&](shell::FakeApp& app) {
    // This link has the same path and code as kJoin and differs only in its host, so the origin
    // alone is what gets it refused.
    auto refused = call(app, "open_meeting_window",
                        R"({"request":{"mode":"join","joinUrl":"https://evil.example/j/ABCD-EFGH-JKMN-PQRS"}})");
    const std::pair<std::string, std::string> other_origin{
        "InvalidArgument", "Meeting origin does not match the active homeserver configuration"};
    EXPECT_EQ(failure(refused), other_origin);
    // A refused request must leave nothing behind, so no window may exist under the label that the
    // later requests use.
    EXPECT_FALSE(app.fake_window("tamsi-meeting"));

    auto joined = call(app, "open_meeting_window", std::string(R"({"request":{"mode":"join","joinUrl":")") + kJoin +
                                                       R"(","roomId":"!r:localhost"}})");
    ASSERT_TRUE(joined.ok()) << joined.json();
    EXPECT_EQ(joined.json(), "true");
    auto window = app.fake_window("tamsi-meeting");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->options().title, "Tovra Meeting");
    // The whole URL is compared, so a parameter that is added, dropped or reordered fails here.
    EXPECT_EQ(window->options().url.value,
              std::string(kJoin) + "?embedded=messenger&messengerScheme=tamsi.messenger&theme=device&language=en");
    // Fetched once and read again after the creation below, so the same meeting state has to
    // outlast the replacement of the window.
    auto meeting = app.state<commands::AppState>()->meeting;
    EXPECT_EQ(meeting->current_meeting_code(), "ABCD-EFGH-JKMN-PQRS");
    EXPECT_EQ(meeting->current_room_id(), "!r:localhost");

    // The same meeting again only brings the window forward.
    auto again = call(app, "open_meeting_window", std::string(R"({"request":{"mode":"join","joinUrl":")") + kJoin + R"("}})");
    EXPECT_EQ(again.json(), "true");
    // Compares the window handles themselves: a closed and reopened window would show the same
    // page but fail here.
    EXPECT_EQ(app.fake_window("tamsi-meeting"), window);

    // A creation replaces the idle window and waits for its callback.
    auto created = call(app, "open_meeting_window",
                        R"({"request":{"mode":"create","source":"room","roomId":"!r:localhost",)"
                        R"("inviteeUserIds":["@bob:localhost","@bob:localhost","@carol:localhost"],)"
                        R"("invitees":[{"userId":"@carol:localhost","displayName":"Carol"}]}})");
    ASSERT_TRUE(created.ok()) << created.json();
    auto fresh = app.fake_window("tamsi-meeting");
    ASSERT_TRUE(fresh);
    // The callback address travels as a query value, so its own "://", "?" and "=" are
    // percent-encoded to keep them apart from the outer query. Only the prefix is compared, as the
    // state that follows is not fixed here.
    EXPECT_TRUE(fresh->options().url.value.starts_with(
        "https://meet.tovra.chat/?messengerCallback=tamsi.messenger%3A%2F%2Fmeeting-created%3Fstate%3D"))
        << fresh->options().url.value;
    EXPECT_EQ(fresh->options().url.value.find("autoStart"), std::string::npos);
    // "Start meeting" with the meeting service unreachable: the window's own page with a retry,
    // not the webview's error page.
    auto unreachable = fresh->simulate_load_failure(
        {.url = fresh->options().url.value, .error = "Could not connect: Connection refused"});
    ASSERT_TRUE(unreachable);
    EXPECT_NE(unreachable->find("Meeting cannot be reached"), std::string::npos) << *unreachable;
    EXPECT_NE(unreachable->find(R"(<button type="button" id="meeting-retry">Retry</button>)"),
              std::string::npos)
        << *unreachable;
    EXPECT_NE(unreachable->find("location.reload()"), std::string::npos) << *unreachable;
    // Read after the failed load, so this also shows that an unreachable page does not drop the
    // waiting creation.
    auto creation = meeting->pending_creation();
    ASSERT_TRUE(creation);
    // Bob was sent twice and is kept once, in the order of first appearance.
    EXPECT_EQ(creation->invitee_user_ids, (std::vector<std::string>{"@bob:localhost", "@carol:localhost"}));
    ASSERT_EQ(creation->invitees.size(), 2u);
    // Details that were sent come first, then the invitees known only by id. Carol keeps her name,
    // while bob, who had no entry in "invitees", gets his user id as display name.
    EXPECT_EQ(creation->invitees[0].display_name, "Carol");
    EXPECT_EQ(creation->invitees[1].display_name, "@bob:localhost");

    auto bad = call(app, "open_meeting_window",
                    R"({"request":{"mode":"create","source":"room","inviteeUserIds":["bob"]}})");
    EXPECT_EQ(failure(bad).first, "InvalidArgument");
    EXPECT_TRUE(failure(bad).second.starts_with("meeting invitee user id: ")) << failure(bad).second;
  });
}

// The meeting page starts with the system's default audio devices and hears of each later change
// of a default while its window is open.
TEST_F(AccountCommandsTest, TheMeetingPageKnowsTheDefaultAudioDevices) {
  // Skipping returns from the test before PULSE_SERVER is touched.
  if (!testkit::SoundServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
  testkit::SoundServer sound(data_dir().parent_path() / "sound");
  // Checked before the variable is set, since a fatal failure here returns at once and would skip
  // the unsetenv at the end. The fatal checks inside the lambda below leave only the lambda.
  ASSERT_TRUE(sound.running()) << sound.error();
  ::setenv("PULSE_SERVER", sound.address().c_str(), 1);
  with_app([&](shell::FakeApp& app) {
    const std::string at_start =
        minutes::capture::snapshot_json(minutes::capture::read_system_audio_snapshot());
    // Without a real default output the comparison of the init script below could pass on a null
    // device and prove little.
    ASSERT_NE(at_start.find(R"("output":{"name":)"), std::string::npos) << at_start;
    auto joined = call(app, "open_meeting_window",
                       std::string(R"({"request":{"mode":"join","joinUrl":")") + kJoin + R"("}})");
    ASSERT_TRUE(joined.ok()) << joined.json();
    auto window = app.fake_window("tamsi-meeting");
    ASSERT_TRUE(window);
    ASSERT_EQ(window->options().init_scripts.size(), 1u);
    EXPECT_EQ(window->options().init_scripts[0],
              "window.__MessengerMeetingInviteJoinedSupported__ = true; "
              "window.__MessengerMeetingContextSupported__ = true; "
              "window.__MessengerMeetingAlwaysOnTopSupported__ = true; "
              "window.__MessengerSystemAudioDevicesSupported__ = true; "
              "window.__messengerSystemAudioDevices = " + at_start + ";");

    // A headset becomes the default output.
    ASSERT_EQ(sound.pactl({"load-module", "module-null-sink", "sink_name=headset",
                           "sink_properties=device.description=Headset"})
                  .status,
              0);
    ASSERT_EQ(sound.pactl({"set-default-sink", "headset"}).status, 0);
    const auto now = minutes::capture::read_system_audio_snapshot();
    // The snapshot carries the device's description, "Headset", not the sink name "headset". It
    // also confirms that the change has taken effect before the expected script is built from it.
    ASSERT_EQ(now.output, "Headset");
    const std::string devices = minutes::capture::snapshot_json(now);
    // The global is assigned before the event is dispatched, so a listener that reads it already
    // finds the new devices.
    const std::string told =
        "window.__messengerSystemAudioDevices=" + devices +
        ";window.dispatchEvent(new CustomEvent('messenger-system-audio-devices-changed',{detail:" +
        devices + "}));";
    // The change reaches the window asynchronously, so the app is pumped until the script turns
    // up. All scripts are searched because others may have run before or after it.
    EXPECT_TRUE(pump_until(app, [&] {
      const auto& scripts = window->scripts();
      return std::find(scripts.begin(), scripts.end(), told) != scripts.end();
    }));
    ASSERT_TRUE(window->close());
  });
  ::unsetenv("PULSE_SERVER");
}

// Without a sound server to watch, the window still opens and the failure is logged.
TEST_F(AccountCommandsTest, TheMeetingWindowOpensWhenTheAudioDevicesCannotBeWatched) {
  // Installed before the app starts, so the warning logged while the window opens is captured.
  LogCapture logs;
  ASSERT_TRUE(logs.installed());
  ::setenv("PULSE_SERVER", ("unix:" + (data_dir().parent_path() / "no-sound-server").string()).c_str(), 1);
  with_app([&](shell::FakeApp& app) {
    auto joined = call(app, "open_meeting_window",
                       std::string(R"({"request":{"mode":"join","joinUrl":")") + kJoin + R"("}})");
    ASSERT_TRUE(joined.ok()) << joined.json();
    auto window = app.fake_window("tamsi-meeting");
    ASSERT_TRUE(window);
    ASSERT_EQ(window->options().init_scripts.size(), 1u);
    // Unknown devices are given as explicit nulls, so the page still finds an object with both
    // members.
    EXPECT_TRUE(window->options().init_scripts[0].ends_with(
        R"(window.__messengerSystemAudioDevices = {"input":null,"output":null};)"));
    EXPECT_TRUE(logs.has({"WARN", "app::meeting", "failed to observe macOS Meeting audio devices", "error"}));
    ASSERT_TRUE(window->close());
  });
  ::unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace app::testing
