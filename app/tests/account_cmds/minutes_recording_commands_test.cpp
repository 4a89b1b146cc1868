// The recording commands in the real application: alice signed in with a Minutes Native session of
// the minutes service stand-in, and the capture recording from a sound server of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/commands/minutes/minutes_session_commands.hpp"
#include "minutes/ledger/archive_files.hpp"
#include "minutes/upload/offline_upload_session.hpp"
#include "app/startup/window_events.hpp"
#include "eventually.hpp"
#include "minutes_commands_fixture.hpp"
#include "testkit/sound_server.hpp"

namespace app::testing {
namespace {

namespace fs = std::filesystem;
using base::json::Value;

// Holds what the recording tests share: a PulseAudio server with a virtual microphone, command
// arguments, and readers for status answers. A test that records calls with_sound_server() before
// with_app(), so PULSE_SERVER already names the test's own server when the application starts
// capturing, and then session(), because a start without a native session is refused.
class MinutesRecordingCommandsTest : public MinutesCommandsTest {
 protected:
  // The variable belongs to the whole process, so left set it would point later tests at a server
  // that ends with this fixture. Unsetting it when it was not set does no harm, so tests without
  // sound pass here too.
  void TearDown() override {
    ::unsetenv("PULSE_SERVER");
    MinutesCommandsTest::TearDown();
  }

  // The sound server the capture records from; false (the test skipped) without pulseaudio.
  bool with_sound_server() {
    // The skip itself is left to the caller, because GTEST_SKIP returns just from the function it
    // stands in.
    if (!testkit::SoundServer::available()) return false;
    // The server's directory lies beside the data directory, not in it, so its files do not mix
    // with the application's.
    sound_ = std::make_unique<testkit::SoundServer>(data_dir().parent_path() / "sound");
    // A server that is installed but does not start counts as a failure: EXPECT records its error
    // and carries on, and the false returned below then ends the test.
    EXPECT_TRUE(sound_->running()) << sound_->error();
    ::setenv("PULSE_SERVER", sound_->address().c_str(), 1);
    return sound_->running();
  }

  // Arguments of a start that is not content with the microphone alone. With epoch false the
  // sessionEpoch field is absent, a form the command accepts as well.
  static std::string start_args(std::string_view meeting, bool epoch = true) {
    Value args = Value::object({{"meetingId", Value(meeting)},
                                {"streamId", Value("stream-1")},
                                {"allowMicrophoneOnly", Value(false)},
                                {"clientInstanceId", Value("client-1")}});
    std::string text = args.to_string();
    // Inserts before the closing brace, so a text ending in "client-1"} ends in
    // "client-1","sessionEpoch":2} instead. The leading comma is valid because the object already
    // has members.
    if (epoch) text.insert(text.size() - 1, R"(,"sessionEpoch":2)");
    return text;
  }
  // A missing or non-text phase gives an empty string, which equals no expected phase, so the
  // comparison fails in place of a null being dereferenced.
  static std::string phase(const Value& status) {
    const Value* p = status.find("phase");
    return p && p->as_string() ? *p->as_string() : "";
  }
  // Rebuilds the archive path from the account and the meeting. The account part goes through the
  // ledger's own subject_key(), and ws-1 has to stay the workspace that session() signs in to.
  fs::path meeting_folder(const std::string& alice, const std::string& meeting) {
    return data_dir() / "minutes" / "accounts" / minutes::ledger::subject_key("sub-" + alice) /
           "workspaces" / "ws-1" / "meetings" / meeting;
  }
  // Creates the native session and gives back the user id of the service's first exchange, which
  // meeting_folder() needs. With no exchange it gives an empty string, and the failed EXPECT above
  // does not stop the test.
  std::string session(shell::FakeApp& app) {
    auto created = call(app, "minutes_create_native_session",
                        R"({"workspaceId":"ws-1","workspacePlatform":"wexel"})");
    EXPECT_TRUE(created.ok()) << created.json();
    return service_->exchanges().empty() ? "" : service_->exchanges()[0].user_id;
  }

  // A second of a plain tone for the virtual microphone.
  static std::vector<std::int16_t> tone() {
    std::vector<std::int16_t> samples(16000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // A sawtooth of 40 samples a period: i = 0 gives -8000, i = 39 gives 39 * 400 - 8000 = 7600,
      // and i = 40 starts again at -8000. That is 400 periods in the 16000 samples, well within 16
      // bits. The inner cast keeps the subtraction signed.
      samples[i] = static_cast<std::int16_t>(static_cast<int>(i % 40) * 400 - 8000);
    }
    return samples;
  }
  // Asks for the recording state afresh at each call, so it can be polled. Absent microphone or
  // frame data reads as 0, the same as no sound captured yet.
  static std::uint64_t microphone_frames(shell::FakeApp& app) {
    Value s = answer_value(call(app, "minutes_get_recording_state"));
    const Value* mic = s.find("microphone");
    const Value* frames = mic ? mic->find("frames") : nullptr;
    return frames && frames->as_u64() ? *frames->as_u64() : 0;
  }

  // Null until with_sound_server() succeeds in finding PulseAudio. Owned by the fixture, so the
  // server outlives the application run inside with_app().
  std::unique_ptr<testkit::SoundServer> sound_;
};

// Takes one recording through its states in order; each step relies on the state the previous one
// left, so the steps cannot be moved freely.
TEST_F(MinutesRecordingCommandsTest, ARecordingStartsOnceRunsPausesAndStopsIntoItsArchive) {
  if (!with_sound_server()) GTEST_SKIP() << "pulseaudio is not installed";
  with_app([&](shell::FakeApp& app) {
    const std::string alice = session(app);
    auto started = call(app, "minutes_start_recording", start_args("meet-1"));
    ASSERT_TRUE(started.ok()) << started.json();
    Value outcome = answer_value(started);
    EXPECT_TRUE(*outcome.find("started")->as_bool());
    EXPECT_FALSE(*outcome.find("microphoneOnlyAvailable")->as_bool());
    EXPECT_EQ(phase(*outcome.find("state")), "recording");
    // A match searched for at position 0 alone is a prefix test. It fixes the order of the
    // answer's keys, which the lookups above cannot see.
    EXPECT_EQ(started.json().rfind(R"({"started":true,"microphoneOnlyAvailable":false,"state":{)", 0), 0u);

    // A double click starts nothing more.
    EXPECT_EQ(minutes_failure(call(app, "minutes_start_recording", start_args("meet-1"))),
              std::make_pair(std::string("MINUTES_RECORDING_ACTIVE"),
                             std::string("another Minutes recording is already active")));
    // Nor is the meeting declared stopped while this machine records it.
    EXPECT_EQ(minutes_failure(call(app, "minutes_stop_meeting", R"({"meetingId":"meet-1","revision":1})")),
              std::make_pair(std::string("MINUTES_RECORDING_ACTIVE"),
                             std::string("stop the active Minutes recording before recovering its archive")));
    // Kept for the rest of the test: the same object has to report active now and inactive after
    // the stop.
    auto quitting = app.state<startup::ExitRecording>();
    ASSERT_TRUE(quitting);
    EXPECT_TRUE(quitting->is_active());

    ASSERT_TRUE(sound_->feed_microphone(tone()));
    // Captured frames show up some time after the feed, so the count is polled. Waiting here also
    // means sound has arrived before the pause.
    EXPECT_TRUE(minutes::testing::eventually([&] { return microphone_frames(app) > 0; }));

    EXPECT_EQ(phase(answer_value(call(app, "minutes_pause_recording"))), "paused");
    // Pausing a paused recording answers with the same state and is no error.
    EXPECT_EQ(phase(answer_value(call(app, "minutes_pause_recording"))), "paused");
    // Has to come before the resume: the same call with the same arguments succeeds once the
    // recording runs again.
    EXPECT_EQ(minutes_failure(call(app, "minutes_set_microphone_muted", R"({"muted":true})")).second,
              "cannot change an audio source a Minutes recording in the Paused state");
    EXPECT_EQ(phase(answer_value(call(app, "minutes_resume_recording"))), "recording");
    auto muted = answer_value(call(app, "minutes_set_microphone_muted", R"({"muted":true})"));
    EXPECT_TRUE(*muted.find("microphone")->find("muted")->as_bool());
    // The space makes the identifier invalid, while "auto" below is accepted.
    EXPECT_EQ(minutes_failure(call(app, "minutes_set_microphone_device", R"({"deviceId":"a b"})")),
              std::make_pair(std::string("MINUTES_INVALID_ARGUMENT"),
                             std::string("invalid argument: invalid Minutes microphone_device_id")));
    EXPECT_TRUE(call(app, "minutes_set_microphone_device", R"({"deviceId":"auto"})").ok());

    auto stopped = answer_value(call(app, "minutes_stop_recording"));
    EXPECT_EQ(phase(stopped), "completed") << stopped.to_string();
    // Nothing has been uploaded at this point; the upload further down turns this state into
    // "settled".
    EXPECT_EQ(*stopped.find("archiveState")->as_string(), "pending");
    EXPECT_FALSE(quitting->is_active());
    const fs::path folder = meeting_folder(alice, "meet-1");
    EXPECT_TRUE(fs::exists(folder / "recording.wav")) << folder;
    EXPECT_TRUE(fs::exists(folder / "audio-manifest.json"));
    // A repeated stop answers with the finished recording again, unlike a pause, which is refused
    // once no recording is active.
    EXPECT_EQ(phase(answer_value(call(app, "minutes_stop_recording"))), "completed");
    // Its parts go up; the recording's status follows the archive.
    auto uploaded = call(app, "minutes_upload_pending_archives", R"({"meetingId":"meet-1"})");
    ASSERT_TRUE(uploaded.ok()) << uploaded.json();
    EXPECT_EQ(*answer_value(uploaded).find("settlementState")->as_string(), "complete");
    EXPECT_EQ(*answer_value(call(app, "minutes_get_recording_state")).find("archiveState")->as_string(), "settled");
    EXPECT_EQ(minutes_failure(call(app, "minutes_pause_recording")),
              std::make_pair(std::string("MINUTES_NO_ACTIVE_RECORDING"),
                             std::string("no active Minutes recording")));

    // The next meeting, discarded: nothing of it stays.
    ASSERT_TRUE(call(app, "minutes_start_recording", start_args("meet-2", false)).ok());
    // A discard ends in "idle" where a stop ends in "completed", and it removes the meeting's
    // folder.
    EXPECT_EQ(phase(answer_value(call(app, "minutes_discard_recording"))), "idle");
    EXPECT_FALSE(fs::exists(meeting_folder(alice, "meet-2")));
  });
}

// Goes through the refusals before the grant, with the service's grant counter showing which calls
// got as far as a session.
TEST_F(MinutesRecordingCommandsTest, TheRecordingIsTranscribedLiveOnceTheServiceGrantsASession) {
  if (!with_sound_server()) GTEST_SKIP() << "pulseaudio is not installed";
  service_->grant_realtime_sessions();
  with_app([&](shell::FakeApp& app) {
    session(app);
    EXPECT_EQ(minutes_failure(call(app, "minutes_start_realtime_session", R"({"meetingId":"meet-4"})")),
              std::make_pair(std::string("MINUTES_NO_ACTIVE_RECORDING"),
                             std::string("no active Minutes recording")));
    EXPECT_EQ(service_->realtime_grants(), 0u) << "no session is asked for without a recording";

    ASSERT_TRUE(call(app, "minutes_start_recording", start_args("meet-4")).ok());
    // A grant that names its address twice is no grant.
    service_->server().fail_route("POST", R"(/native/v1/meetings/[^/]+/realtime-session)",
                                  testkit::Fault::respond(200, R"({"code":"SUCCESS","data":{"sessionId":"s-1",)"
                                                               R"("meetingId":"meet-4","wsUrl":"ws://a/","wsUrl":"ws://b/"}})"),
                                  1);
    const auto repeated = minutes_failure(call(app, "minutes_start_realtime_session", R"({"meetingId":"meet-4"})"));
    // Just the start of the message is compared, so whatever detail the parser appends may vary.
    EXPECT_TRUE(repeated.second.starts_with("parse Minutes realtime session: duplicate field `wsUrl`")) << repeated.second;
    // The first attempt meets a passing refusal; the second is granted.
    service_->server().fail_route("POST", R"(/native/v1/meetings/[^/]+/realtime-session)",
                                  testkit::Fault::respond(503), 1);
    // One call from the test covers both attempts: the command itself tries again after the 503,
    // so the refusal does not surface here.
    auto started = call(app, "minutes_start_realtime_session", R"({"meetingId":"meet-4"})");
    ASSERT_TRUE(started.ok()) << started.json();
    // Neither the malformed answer nor the 503 counts as a grant, so the counter stands at one
    // after three requests.
    EXPECT_EQ(service_->realtime_grants(), 1u);
    EXPECT_EQ(*answer_value(started).find("meetingId")->as_string(), "meet-4");
    // One session per source, refused before the service is asked for another.
    for (const char* args : {R"({"meetingId":"meet-4"})", R"({"meetingId":"meet-4","source":""})",
                             R"({"meetingId":"meet-4","source":"mixed"})"}) {
      // A missing source, an empty one and "mixed" all mean the source Mixed, so each of them
      // collides with the running session.
      EXPECT_EQ(minutes_failure(call(app, "minutes_start_realtime_session", args)),
                std::make_pair(std::string("MINUTES_NATIVE_FAILURE"),
                               std::string("start Minutes realtime session: realtime ASR session already "
                                           "active for source Mixed")))
          << args;
    }
    EXPECT_EQ(service_->realtime_grants(), 1u);

    for (int i = 0; i < 3; ++i) ASSERT_TRUE(sound_->feed_microphone(tone()));
    // A sentBytes above zero shows that captured sound reaches the live session; until the field
    // is there and positive the poll goes on.
    EXPECT_TRUE(minutes::testing::eventually([&] {
      Value state = answer_value(call(app, "minutes_get_realtime_state"));
      const Value* sent = state.find("sentBytes");
      return sent && sent->as_u64() && *sent->as_u64() > 0;
    })) << call(app, "minutes_get_realtime_state").json();

    // Ending the live session leaves the recording running, which is then stopped on its own and
    // still completes.
    auto stopped = call(app, "minutes_stop_realtime_session");
    ASSERT_TRUE(stopped.ok()) << stopped.json();
    EXPECT_EQ(phase(answer_value(call(app, "minutes_stop_recording"))), "completed");
  });
}

// The user closes the Minutes window while recording: the window stays, its page is asked, the
// recording runs on; a quit then asks again, and the page's stop-and-quit answer ends it into its
// archive.
TEST_F(MinutesRecordingCommandsTest, ClosingTheMinutesWindowWhileRecordingAsksAndKeepsTheRecording) {
  if (!with_sound_server()) GTEST_SKIP() << "pulseaudio is not installed";
  // Declared outside the lambda because the archive is looked up after the application has ended.
  std::string alice;
  with_app([&](shell::FakeApp& app) {
    alice = session(app);
    ASSERT_TRUE(call(app, "open_minutes_window", "{}").ok());
    ASSERT_TRUE(call(app, "minutes_start_recording", start_args("meet-3")).ok());
    ASSERT_TRUE(sound_->feed_microphone(tone()));
    EXPECT_TRUE(minutes::testing::eventually([&] { return microphone_frames(app) > 0; }));
    auto minutes = app.fake_window("minutes");
    ASSERT_TRUE(minutes);
    // False means the close was refused, and the window is still found afterwards.
    EXPECT_FALSE(minutes->user_close());
    EXPECT_TRUE(app.window("minutes"));
    // The close asks the Minutes window; a quit asks the whole application, where the Minutes
    // page answers.
    auto asked = [&](std::string_view event) {
      // Counts the emitted events that match in both name and target; each match adds 1. An event
      // sent to the wrong target is therefore not counted, and the exact counts below also catch a
      // question asked twice.
      std::size_t n = 0;
      const std::string_view target = event == "minutes-close-requested" ? "minutes" : "";
      for (const auto& e : app.emitted()) n += e.event == event && e.target == target;
      return n;
    };
    EXPECT_EQ(asked("minutes-close-requested"), 1u);
    EXPECT_EQ(asked("minutes-exit-requested"), 0u);
    EXPECT_EQ(phase(answer_value(call(app, "minutes_get_recording_state"))), "recording");
    // A quit while it records asks again, and the page's confirmation lets it go.
    app.exit(0);
    // The quit is held back: no exit code exists until the page has confirmed.
    EXPECT_FALSE(app.exit_code().has_value());
    EXPECT_EQ(asked("minutes-exit-requested"), 1u);
    EXPECT_EQ(call(app, "minutes_confirm_exit").json(), "null");
    // The confirmation is answered before the exit is necessarily done, so events are pumped until
    // the code appears. It is then the 0 given to the held quit.
    EXPECT_TRUE(pump_until(app, [&] { return app.exit_code().has_value(); }));
    EXPECT_EQ(app.exit_code(), 0);
  });
  // Checked after the run, so this is what the quit left on disk. An ASSERT failing inside the
  // lambda leaves just the lambda, and these checks would still run.
  EXPECT_TRUE(fs::exists(meeting_folder(alice, "meet-3") / "recording.wav"));
  std::ifstream manifest(meeting_folder(alice, "meet-3") / "manifest.json");
  std::string text((std::istreambuf_iterator<char>(manifest)), {});
  // An unreadable manifest gives an empty text, in which the search finds nothing, so that case
  // fails as well.
  EXPECT_NE(text.find("\"completed\""), std::string::npos) << text;
}

// Needs no sound server, since every start here is refused before capture begins.
TEST_F(MinutesRecordingCommandsTest, AStartIsCheckedBeforeAnythingIsRecorded) {
  with_app([&](shell::FakeApp& app) {
    const std::pair<std::string, std::string> bad_meeting{
        "MINUTES_INVALID_ARGUMENT", "invalid argument: invalid Minutes meeting_id"};
    // A dot, an empty name, one character too many and letters outside ASCII. The length of 257 is
    // one past the 256 that the check further down lets through.
    for (std::string meeting : {std::string("a.b"), std::string(""), std::string(257, 'a'),
                                std::string("会议")}) {
      EXPECT_EQ(minutes_failure(call(app, "minutes_start_recording", start_args(meeting))), bad_meeting)
          << meeting;
    }
    auto bad_stream = call(app, "minutes_start_recording",
                           R"({"meetingId":"m-1","streamId":"s/1","allowMicrophoneOnly":true})");
    EXPECT_EQ(minutes_failure(bad_stream).second, "invalid argument: invalid Minutes stream_id");
    EXPECT_FALSE(call(app, "minutes_start_recording",
                      R"({"meetingId":"m-1","streamId":"s","allowMicrophoneOnly":true,"sessionEpoch":-1})")
                     .ok());
    // The longest accepted identifier passes the argument check and meets the next one, the
    // session, which this test does not create.
    EXPECT_EQ(minutes_failure(call(app, "minutes_start_recording", start_args(std::string(256, 'a')))).second,
              "Minutes Native session is not established");
    // The refused starts did not try to sign in on their own: the service issued no ticket.
    EXPECT_EQ(service_->tickets_issued(), 0u);
    EXPECT_EQ(phase(answer_value(call(app, "minutes_get_recording_state"))), "idle");
    // A stop with nothing recorded answers "idle" and is no error.
    EXPECT_EQ(phase(answer_value(call(app, "minutes_stop_recording"))), "idle");
  });
}

TEST_F(MinutesRecordingCommandsTest, ReminderSettingsAreKeptPerAccountAndAnnounced) {
  // Compared as text, so the order of keys and applications matters along with the values.
  const std::string defaults =
      R"({"enabled":true,"cooldownSeconds":1800,"apps":[)"
      R"({"bundleId":"com.tencent.meeting","name":"腾讯会议","enabled":true},)"
      R"({"bundleId":"com.bytedance.lark","name":"飞书","enabled":true},)"
      R"({"bundleId":"us.zoom.xos","name":"Zoom","enabled":true},)"
      R"({"bundleId":"5ZSL2CJU2T.com.dingtalk.meeting","name":"钉钉会议","enabled":true}]})";
  const std::string mine =
      R"({"enabled":true,"cooldownSeconds":60,"apps":[{"bundleId":"us.zoom.xos","name":"Zoom","enabled":true}]})";
  with_app([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "minutes_get_app_reminder_settings").json(), defaults);
    // A negative cooldown, a fractional one, and settings without their application list.
    for (const char* bad : {R"({"enabled":true,"cooldownSeconds":-1,"apps":[]})",
                            R"({"enabled":true,"cooldownSeconds":1.5,"apps":[]})",
                            R"({"enabled":true,"cooldownSeconds":1})"}) {
      EXPECT_FALSE(call(app, "minutes_set_app_reminder_settings",
                        std::string(R"({"settings":)") + bad + "}")
                       .ok())
          << bad;
    }
    // The refused settings changed nothing, not even in part.
    EXPECT_EQ(call(app, "minutes_get_app_reminder_settings").json(), defaults);
    auto set = call(app, "minutes_set_app_reminder_settings", R"({"settings":)" + mine + "}");
    ASSERT_TRUE(set.ok()) << set.json();
    // The command's answer keeps the field order enabled, cooldownSeconds, apps, unlike the event
    // below.
    EXPECT_EQ(set.json(), mine);
    // The event carries the settings as a JSON value: keys in ascending byte order.
    EXPECT_EQ(last_event(app, "minutes-app-reminder-settings-changed"),
              R"({"settings":{"apps":[{"bundleId":"us.zoom.xos","enabled":true,"name":"Zoom"}],)"
              R"("cooldownSeconds":60,"enabled":true}})");
    EXPECT_EQ(call(app, "minutes_ignore_app_reminder", R"({"bundleId":"us.zoom.xos"})").json(), "null");
    EXPECT_EQ(call(app, "minutes_detail_event", R"({"kind":"ready"})").json(), "null");
    EXPECT_EQ(call(app, "minutes_detail_event", R"({"kind":"Ready"})").json(), "null");
  });
  // The next run of the application reads them back for the account.
  with_app([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "minutes_get_app_reminder_settings").json(), mine);
  });
}

// No session exists here, so the "not established" answer serves as the sign that a start got past
// the locks. The identifier of 256 characters is valid, which keeps the argument check from
// answering first.
TEST_F(MinutesRecordingCommandsTest, AStartWaitsForTheSessionLockAndNotForARunningUpload) {
  with_app([&](shell::FakeApp& app) {
    const std::string meeting(256, 'a');
    auto pump_for = [&](const shell::FakeCall& c, std::chrono::milliseconds limit) {
      const auto until = std::chrono::steady_clock::now() + limit;
      // The condition also turns true at the deadline so that pumping ends. Hence answered() is
      // read again below: the result of pump_until could not tell an answer from a timeout.
      pump_until(app, [&] { return c.answered() || std::chrono::steady_clock::now() > until; });
      return c.answered();
    };
    // An offline upload holds its own lock for as long as it runs: a start does not wait for it.
    auto upload = minutes::upload::upload_operation_lock().try_lock();
    ASSERT_TRUE(upload);
    // invoke() hands back a call that may still be pending, so the test can watch it while holding
    // the lock itself.
    auto unhindered = app.invoke("main", "tovra://localhost/index.html", "minutes_start_recording",
                                 start_args(meeting));
    ASSERT_TRUE(pump_for(unhindered, std::chrono::seconds(10)));
    EXPECT_EQ(minutes_failure(unhindered).second, "Minutes Native session is not established");
    // Released before the second half, so that the session lock is the one thing that can delay
    // the next start.
    upload->unlock();

    // The session lock, held by the commands that read the session's files, holds it back.
    auto held = commands::minutes_session_state(app).operation_lock().try_lock();
    ASSERT_TRUE(held);
    auto waiting = app.invoke("main", "tovra://localhost/index.html", "minutes_start_recording",
                              start_args(meeting));
    // Absence of an answer can be shown only for a limited time; a start that ignored the lock
    // would have answered within it, as the one above did.
    EXPECT_FALSE(pump_for(waiting, std::chrono::milliseconds(1500)));
    held->unlock();
    // The same call now finishes, so the lock had delayed it and not refused it.
    ASSERT_TRUE(pump_until(app, [&] { return waiting.answered(); }));
    EXPECT_EQ(minutes_failure(waiting).second, "Minutes Native session is not established");
  });
}

}  // namespace
}  // namespace app::testing
