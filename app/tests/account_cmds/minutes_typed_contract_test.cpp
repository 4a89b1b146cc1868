// The contract test of the Minutes commands beyond the meetings' lifecycle: each command run in
// the real application against the Minutes service stand-in (and the simulated pen for the
// recorder sync), its answer held to the TypeScript type the front end's contract module gives
// it. Every command of a family has a case here, or is named with the reason it cannot run here.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdlib.h>
#include <string>
#include <string_view>

#include "app/commands/minutes_contract.hpp"
#include "app/ipc/ts_shape.hpp"
#include "minutes_meeting_fixture.hpp"
#include "minutes_upload_fixture.hpp"
#include "recorder_sync_fixture.hpp"
#include "testkit/sound_server.hpp"
#include "typed_command_info.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// The answers of one family's commands held to their result types.
class ContractCheck {
 public:
  // How a test calls a command: the fixture's own call.
  using Caller = shell::FakeCall (*)(shell::FakeApp&, std::string, std::string);

  // The family's commands are those `for_each` visits; each answer's check is the contract's own,
  // compiled once with the list of typed commands.
  template <class ForEach>
  ContractCheck(ForEach for_each, Caller caller) : caller_(caller) {
    // The family's visitor supplies the names, the contract's list of typed commands supplies the
    // checks, and shapes_ keeps the overlap. A family of three commands with two in the list gives
    // 2 against 3, and the check below fails. The views in names serve the constructor alone;
    // shapes_ owns its strings.
    std::set<std::string_view> names;
    for_each([&](auto command) { names.insert(command.name); });
    for (const auto& command : tovra_contract::typed_command_infos()) {
      if (names.contains(command.name)) shapes_.emplace(std::string(command.name), command.result_shape);
    }
    // EXPECT and not ASSERT, here and in run: GoogleTest's fatal assertions return without a
    // value, which neither a constructor nor a function with a result allows.
    EXPECT_EQ(shapes_.size(), names.size()) << "a command of the family is not in the contract's list";
  }

  // Runs the command, which must succeed, and checks its answer; the answer.
  Value run(shell::FakeApp& app, const std::string& command, const std::string& args = "{}") {
    // An unknown name is reported but the command is still called, so its answer shows up in the
    // log too. The guard after the call keeps the end iterator from being dereferenced.
    auto shape = shapes_.find(command);
    EXPECT_NE(shape, shapes_.end()) << command << " is not a command of the family";
    auto answer = caller_(app, command, args);
    EXPECT_TRUE(answer.ok()) << command << " " << args << ": " << answer.json();
    // A failed call returns a null Value before the command is marked as covered, so
    // expect_covered reports it a second time as having no case. Callers that look into the result
    // must expect null here.
    if (!answer.ok() || shape == shapes_.end()) return Value();
    auto value = base::json::read<Value>(answer.json());
    EXPECT_TRUE(value) << answer.json();
    if (!value) return Value();
    // The check returns a description of the first thing to report, or nothing when the answer
    // fits the type.
    auto mismatch = shape->second(*value);
    EXPECT_FALSE(mismatch) << command << " answered " << answer.json() << ": " << *mismatch;
    // Reached after a mismatch as well: covered means that the command ran and gave readable JSON,
    // while the mismatch has already failed the test by itself.
    covered_.insert(command);
    return *value;
  }

  // Every command of the family ran, but those named in `elsewhere`.
  void expect_covered(const std::set<std::string>& elsewhere = {}) const {
    // The loop goes over the family and not over elsewhere, so a command that is new in the
    // contract fails here until it gets a case or an exception. A name in elsewhere that the
    // family lacks has no effect.
    for (const auto& [command, check] : shapes_) {
      if (elsewhere.count(command)) continue;
      EXPECT_TRUE(covered_.count(command)) << command << " has no case";
    }
  }

 private:
  // A plain function pointer, so the fixtures pass their static call and a lambda with captures
  // would not fit.
  Caller caller_;
  // Filled once by the constructor and keyed by command name; run looks its checks up here and
  // expect_covered takes it as the full list.
  std::map<std::string, ipc::TsShapeCheck> shapes_;
  std::set<std::string> covered_;
};

// The Minutes events the application emitted, each held to its payload's type: the names of
// those heard.
std::set<std::string> heard_minutes_events(const shell::FakeApp& app) {
  std::map<std::string, ipc::TsShapeCheck> payloads;
  commands::minutes_contract::for_each_event_payload([&](auto event) {
    // Each event type names its Payload, and the check instantiated for that type is stored under
    // the event's name, so the runtime name of an emitted event leads to a compile-time type.
    payloads.emplace(std::string(event.name), &ipc::ts_shape_check<typename decltype(event)::Payload>);
  });
  std::set<std::string> heard;
  // Goes through what the application has emitted so far, so tests call this after their last
  // command. Events outside the Minutes contract are skipped, not reported.
  for (const auto& emitted : app.emitted()) {
    auto payload = payloads.find(emitted.event);
    if (payload == payloads.end()) continue;
    auto value = base::json::read<Value>(emitted.payload);
    EXPECT_TRUE(value) << emitted.payload;
    if (!value) continue;
    auto mismatch = payload->second(*value);
    EXPECT_FALSE(mismatch) << emitted.event << " carried " << emitted.payload << ": " << *mismatch;
    // A payload of the wrong shape fails the test but its name still counts as heard; an
    // unreadable one does not. Being a set, the result says that an event came, not how often.
    heard.insert(emitted.event);
  }
  return heard;
}

// A missing key and a value that is not a string both give "", so callers that build arguments
// from the result check it for emptiness or compare it first.
std::string text_of(const Value& v, std::string_view key) {
  const Value* f = v.find(key);
  return f && f->as_string() ? std::string(*f->as_string()) : "";
}

// The meeting actions, the exports and the meeting's audio and archives.
TEST_F(MinutesMeetingCommandsTest, EveryMeetingActionAndExportAnswersItsContractType) {
  namespace fs = std::filesystem;
  const fs::path dir = data_dir().parent_path() / "exports";
  fs::create_directories(dir);
  // Two families share one application, so that the meeting created below serves the actions and
  // the exports alike. Each check keeps its own coverage.
  ContractCheck actions([](auto visit) { commands::minutes_actions_contract::for_each_command(visit); }, &call);
  ContractCheck exports([](auto visit) { commands::minutes_export_contract::for_each_command(visit); }, &call);
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    // Goes through the plain call because this command only prepares the test: its answer is not
    // held to a type here.
    const std::string id = text(answer_value(call(app, "minutes_create_meeting", R"({"title":"t"})")), "meetingId");
    ASSERT_FALSE(id.empty());
    // An unfinished JSON object that ends in a comma. Each command below appends at least one
    // field and the closing brace.
    const std::string m = R"({"meetingId":")" + id + R"(",)";
    actions.run(app, "minutes_save_meeting_snapshot",
                m + R"("streamId":"stream-1","sequence":0,"transcript":[],"liveSummary":{"points":["a"]}})");
    actions.run(app, "minutes_generate_live_summary",
                m + R"("round":1,"transcriptSegments":[{"text":"hi","finalSegment":true,"sequence":3}],)"
                    R"("speakerNames":{}})");
    actions.run(app, "minutes_update_speaker_overrides", m + R"("revision":1,"speakerAnnotations":{"s1":"Bob"}})");
    actions.run(app, "minutes_update_meeting_action_item",
                m + R"("actionItemId":"a-1","content":"Send notes","owner":"Amy"})");
    const std::string head = m + R"("commandId":"cmd-1",)";
    // The field x is there because head ends in a comma: the arguments become
    // {"meetingId":"...","commandId":"cmd-1","x":0}, and without another field the JSON would be
    // invalid.
    actions.run(app, "minutes_retry_projection", head + R"("x":0})");
    actions.run(app, "minutes_retry_transcript", head + R"("revision":2,"source":"offline_retry"})");
    actions.run(app, "minutes_retry_realtime", head + R"("clientInstanceId":"client-a","sessionEpoch":4})");
    actions.run(app, "minutes_acquire_recording_lease", head + R"("clientInstanceId":"client-a","mode":"resume"})");
    actions.run(app, "minutes_preview_audio_truncation", m + R"("revision":2,"settlementRevision":0})");
    actions.run(app, "minutes_retry_audio_settlement", head + R"("revision":0,"settlementRevision":0})");
    // The preview hash is given the form of a SHA-256 digest, the prefix and 64 hexadecimal
    // digits. The digits are made up; the answer's type is what is under test.
    actions.run(app, "minutes_truncate_audio",
                head + R"("revision":2,"settlementRevision":0,"previewRevision":1,"previewHash":"sha256:)" +
                    std::string(64, 'a') + R"("})");
    actions.run(app, "minutes_abandon_audio", head + R"("revision":2,"settlementRevision":0})");
    // Called without exceptions, so each command of the actions family must have run above.
    actions.expect_covered();

    // The dialog's answer has to be queued before the command that opens the dialog. One path
    // stands for a chosen file and comes back as the command's result; the empty list queued for
    // the text export stands for a cancelled dialog and gives null.
    app.queue_file_dialog_answer({(dir / "minutes.pdf").string()});
    EXPECT_EQ(exports.run(app, "minutes_export_binary", R"({"bytes":[37,80,68,70],"dialogTitle":"t","defaultName":"n.pdf"})"),
              Value((dir / "minutes.pdf").string()));
    app.queue_file_dialog_answer({});
    EXPECT_TRUE(exports
                    .run(app, "minutes_export_text",
                         R"({"dialogTitle":"t","defaultName":"n.md","filterName":"Markdown","extensions":["md"],"content":"x"})")
                    .is_null());
    const Value playback = exports.run(app, "minutes_prepare_meeting_audio", m + R"("playbackMode":"original"})");
    // The token differs between runs, so the comparison stops right before its value.
    EXPECT_TRUE(text_of(playback, "path").starts_with("minutes-audio://localhost/" + id + "?token=")) << playback.to_string();
    // The meeting gets its audio before the download is asked for. The dialog is then cancelled,
    // and that outcome too must fit the contract type.
    service_->put_meeting_audio(id, testkit::MinutesService::tone_wav(), "audio/wav");
    app.queue_file_dialog_answer({});
    exports.run(app, "minutes_download_meeting_audio",
                m + R"("dialogTitle":"t","defaultName":"a.mp3","downloadMode":"mp3"})");
    exports.expect_covered();
  });
  // Outside the lambda on purpose: an ASSERT that fails inside returns from the lambda alone, so
  // the directory is still removed.
  fs::remove_all(dir);
}

// The picked audio files' batch, from the first file to its confirmation, and the archives.
TEST_F(MinutesUploadCommandsTest, EveryUploadCommandAnswersItsContractType) {
  ContractCheck uploads([](auto visit) { commands::minutes_upload_contract::for_each_command(visit); }, &call);
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    // The snapshot runs twice, here with no batch, where it answers null, and again after the
    // files are added, so both forms of its result meet the type.
    EXPECT_TRUE(uploads.run(app, "minutes_audio_upload_snapshot").is_null());
    const Value added = uploads.run(app, "minutes_audio_upload_add_files", paths_args({audio("one.mp3"), audio("two.mp3")}));
    // Fatal, because the next line takes the element at index 1.
    ASSERT_EQ(added.find("files")->as_array()->size(), 2u) << added.to_string();
    const std::string second = text_of(added.find("files")->as_array()->at(1), "clientFileId");
    uploads.run(app, "minutes_audio_upload_snapshot");
    uploads.run(app, "minutes_audio_upload_run");
    // Two files were added so that one can be removed after the upload and the batch still has one
    // left for the refresh and the confirmation. The clear comes last because it ends the batch.
    uploads.run(app, "minutes_audio_upload_remove", file_args(second));
    uploads.run(app, "minutes_audio_upload_refresh");
    uploads.run(app, "minutes_audio_upload_confirm");
    uploads.run(app, "minutes_audio_upload_clear");
    EXPECT_TRUE(uploads.run(app, "minutes_recover_pending_archives").as_array()->empty());
    const std::string meeting = text_of(answer_value(call(app, "minutes_create_meeting", R"({"title":"t"})")), "meetingId");
    uploads.run(app, "minutes_upload_pending_archives", R"({"meetingId":")" + meeting + R"("})");
    // A retry needs a file whose upload failed: the upload tests make one.
    uploads.expect_covered({"minutes_audio_upload_retry"});
    EXPECT_TRUE(heard_minutes_events(app).count("minutes-audio-upload-progress"));
  });
}

// The session, and the recording and its controls without a recording, and with one where a
// sound server runs.
TEST_F(MinutesMeetingCommandsTest, EveryRecordingCommandAnswersItsContractType) {
  ContractCheck recording([](auto visit) { commands::minutes_recording_contract::for_each_command(visit); }, &call);
  ContractCheck pen([](auto visit) { commands::minutes_pen_contract::for_each_command(visit); }, &call);
  std::unique_ptr<testkit::SoundServer> sound;
  // Where no sound server can run, the pointer stays null, and that decides further down whether
  // the recording commands run or are excused.
  if (testkit::SoundServer::available()) {
    // Declared outside with_app so that the server outlives the application, and its address is
    // put in the environment before the application starts. The variable belongs to the whole
    // process, hence the unset at the end of the test.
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
    // Stop, state and discard are asked for with no recording running and must still succeed with
    // a typed answer. The stop runs again at the end of a real recording.
    recording.run(app, "minutes_stop_recording");
    recording.run(app, "minutes_discard_recording");
    recording.run(app, "minutes_probe_audio_sources");
    const Value devices = recording.run(app, "minutes_list_microphone_devices");
    // The list starts with the "auto" entry whether or not a sound server runs, so index 0 exists
    // on machines without a microphone.
    EXPECT_EQ(text_of(devices.find("devices")->as_array()->at(0), "id"), "auto") << devices.to_string();
    recording.run(app, "minutes_get_realtime_state");
    recording.run(app, "minutes_stop_realtime_session");
    // The settings just read are sent back whole, so the test needs no literal that would have to
    // follow each change of the settings type.
    const Value settings = recording.run(app, "minutes_get_app_reminder_settings");
    recording.run(app, "minutes_set_app_reminder_settings", R"({"settings":)" + settings.to_string() + "}");
    recording.run(app, "minutes_ignore_app_reminder", R"({"bundleId":"us.zoom.xos"})");
    recording.run(app, "minutes_detail_event", R"({"kind":"ready"})");
    recording.run(app, "minutes_open_log_directory");
    pen.run(app, "minutes_get_recording_pen_state");
    pen.run(app, "minutes_disconnect_recording_pen");
    // These two are excused in both cases. Without a sound server six more join them, which makes
    // eight.
    std::set<std::string> elsewhere = {
        // Ends the application: the recording tests answer it.
        "minutes_confirm_exit",
        // Live transcription needs the service's realtime socket: the recording tests run it.
        "minutes_start_realtime_session"};
    if (sound) {
      // The start comes first because the controls after it act on a running recording, and the
      // stop comes last so that none is left when the application closes.
      const Value started = recording.run(
          app, "minutes_start_recording",
          R"({"meetingId":"meet-1","streamId":"stream-1","allowMicrophoneOnly":false,"clientInstanceId":"client-1"})");
      // The type check looks at the shape and not at the outcome, so the value of started is
      // checked separately.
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

// A pen's listing, the download of its file, and the batch's upload, confirmation and removal.
TEST_F(RecorderSyncCommandsTest, EveryRecorderSyncCommandAnswersItsContractType) {
  ContractCheck sync([](auto visit) { commands::minutes_recorder_sync_contract::for_each_command(visit); }, &call);
  auto simulated = SimulatedPenSync::start(1.0);
  ASSERT_TRUE(simulated.devices);
  auto devices = simulated.devices;
  with_app([&](shell::FakeApp& app) {
    // The simulated pen is handed to the application before the first sync command, so that the
    // list and the download find it.
    app.manage(devices);
    // Two batches are in play. The seeded one, b1, goes through upload and confirmation; the one
    // the download creates is used for removing a file and for discarding, so neither path
    // disturbs the other.
    const auto [root, key] = seed_ready_batch(app);
    sync.run(app, "minutes_recorder_sync_list", R"({"deviceId":"pen-1"})");
    const Value downloaded = sync.run(
        app, "minutes_recorder_sync_download",
        R"({"request":{"deviceId":"pen-1","deviceSn":null,"files":[{"devicePath":"0:/REC/a.opus","sizeBytes":0,"durationMs":0}]}})");
    const std::string fresh = text_of(downloaded, "batchId");
    // The id is pasted into the arguments of later commands, where an empty one would fail with a
    // less telling error.
    ASSERT_FALSE(fresh.empty()) << downloaded.to_string();
    sync.run(app, "minutes_recorder_sync_clear_restore_pending");
    sync.run(app, "minutes_recorder_sync_cancel");
    sync.run(app, "minutes_recorder_sync_pending");
    sync.run(app, "minutes_recorder_sync_upload", R"({"batchId":"b1"})");
    sync.run(app, "minutes_recorder_sync_confirm", R"({"batchId":"b1"})");
    const Value fresh_files = *downloaded.find("files");
    const std::string file = text_of(fresh_files.as_array()->at(0), "id");
    // The file is removed before its batch is discarded, since the removal needs the batch to
    // exist.
    sync.run(app, "minutes_recorder_sync_remove_file", R"({"batchId":")" + fresh + R"(","fileId":")" + file + R"("})");
    sync.run(app, "minutes_recorder_sync_discard", R"({"batchId":")" + fresh + R"("})");
    sync.expect_covered();
    const auto heard = heard_minutes_events(app);
    // Each event is checked by name, so a failure tells which one of the three was missing.
    for (const char* event :
         {"minutes-recorder-sync-phase", "minutes-recorder-sync-progress", "minutes-recorder-sync-upload-progress"}) {
      EXPECT_TRUE(heard.count(event)) << event << " was never emitted";
    }
  });
}

}  // namespace
}  // namespace app::testing
