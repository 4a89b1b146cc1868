// The contract test of the Minutes meeting actions, exports and uploads: each command run in the
// real application against the Minutes service stand-in, its answer held to the TypeScript type
// the front end's contract module gives it. Every command of a family has a case here, or is named
// with the reason it cannot run here.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "account_cmds/minutes_contract_check.hpp"
#include "account_cmds/minutes_meeting_fixture.hpp"
#include "account_cmds/minutes_upload_fixture.hpp"
#include "app/commands/minutes/minutes_contract.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// The meeting actions, the exports and the meeting's audio and archives.
TEST_F(MinutesMeetingCommandsTest, EveryMeetingActionAndExportAnswersItsContractType) {
  namespace fs = std::filesystem;
  // The folder sits beside the data directory and must exist before a dialog answer below names a
  // file in it. A fatal assertion inside with_app leaves only the lambda, so the removal at the
  // end of the test still runs.
  const fs::path dir = data_dir().parent_path() / "exports";
  fs::create_directories(dir);
  ContractCheck actions([](auto visit) { commands::minutes_actions_contract::for_each_command(visit); }, &call);
  ContractCheck exports([](auto visit) { commands::minutes_export_contract::for_each_command(visit); }, &call);
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    const std::string id = text(answer_value(call(app, "minutes_create_meeting", R"({"title":"t"})")), "meetingId");
    ASSERT_FALSE(id.empty());
    // An open JSON object that ends in a comma, {"meetingId":"<id>", so each use below has to add
    // at least one more member and the closing brace.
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
    // The "x":0 member is there to follow the comma that head ends with: without a member in that
    // place the text would not be valid JSON.
    actions.run(app, "minutes_retry_projection", head + R"("x":0})");
    actions.run(app, "minutes_retry_transcript", head + R"("revision":2,"source":"offline_retry"})");
    actions.run(app, "minutes_retry_realtime", head + R"("clientInstanceId":"client-a","sessionEpoch":4})");
    actions.run(app, "minutes_acquire_recording_lease", head + R"("clientInstanceId":"client-a","mode":"resume"})");
    actions.run(app, "minutes_preview_audio_truncation", m + R"("revision":2,"settlementRevision":0})");
    actions.run(app, "minutes_retry_audio_settlement", head + R"("revision":2,"settlementRevision":0})");
    // The hash is joined in place: "sha256:", the letter a sixty-four times, then the quote and
    // brace that close the object.
    actions.run(app, "minutes_truncate_audio",
                head + R"("revision":2,"settlementRevision":0,"previewRevision":1,"previewHash":"sha256:)" +
                    std::string(64, 'a') + R"("})");
    actions.run(app, "minutes_abandon_audio", head + R"("revision":2,"settlementRevision":0})");
    actions.expect_covered();

    // The answer has to be queued before the command that opens the dialog. The chosen path then
    // comes back as the command's whole answer.
    app.queue_file_dialog_answer({(dir / "minutes.pdf").string()});
    EXPECT_EQ(exports.run(app, "minutes_export_binary", R"({"bytes":[37,80,68,70],"dialogTitle":"t","defaultName":"n.pdf"})"),
              Value((dir / "minutes.pdf").string()));
    // An empty selection stands for a cancelled dialog, and the export answers null instead of a
    // path. With the export above, both outcomes of a save dialog are held to the contract.
    app.queue_file_dialog_answer({});
    EXPECT_TRUE(exports
                    .run(app, "minutes_export_text",
                         R"({"dialogTitle":"t","defaultName":"n.md","filterName":"Markdown","extensions":["md"],"content":"x"})")
                    .is_null());
    // Playback is prepared before this test has given the service any audio: the answer is an
    // address, not the recording. The token at its end is not known in advance, so only the part
    // before it is compared.
    const Value playback = exports.run(app, "minutes_prepare_meeting_audio", m + R"("playbackMode":"original"})");
    EXPECT_TRUE(text_of(playback, "path").starts_with("minutes-audio://localhost/" + id + "?token=")) << playback.to_string();
    service_->put_meeting_audio(id, testkit::MinutesService::tone_wav(), "audio/wav");
    app.queue_file_dialog_answer({});
    exports.run(app, "minutes_download_meeting_audio",
                m + R"("dialogTitle":"t","defaultName":"a.mp3","downloadMode":"mp3"})");
    exports.expect_covered();
  });
  fs::remove_all(dir);
}

// The picked audio files' batch, from the first file to its confirmation, and the archives.
TEST_F(MinutesUploadCommandsTest, EveryUploadCommandAnswersItsContractType) {
  ContractCheck uploads([](auto visit) { commands::minutes_upload_contract::for_each_command(visit); }, &call);
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    // No batch exists yet, so the snapshot is null. It is taken again once files are added, which
    // holds both forms of the answer to the contract type.
    EXPECT_TRUE(uploads.run(app, "minutes_audio_upload_snapshot").is_null());
    pick_files(app, {audio("one.mp3"), audio("two.mp3")});
    const Value added = uploads.run(app, "minutes_audio_upload_add_files", paths_args({audio("one.mp3"), audio("two.mp3")}));
    // Fatal, because the next line reads the second entry: the removal further down needs the
    // clientFileId that this answer gave it.
    ASSERT_EQ(added.find("files")->as_array()->size(), 2u) << added.to_string();
    const std::string second = text_of(added.find("files")->as_array()->at(1), "clientFileId");
    uploads.run(app, "minutes_audio_upload_snapshot");
    uploads.run(app, "minutes_audio_upload_run");
    // The second file is removed after the run, so the first is still in the batch for the refresh
    // and the confirmation. Clearing comes last, when no later step needs the batch.
    uploads.run(app, "minutes_audio_upload_remove", file_args(second));
    uploads.run(app, "minutes_audio_upload_refresh");
    uploads.run(app, "minutes_audio_upload_confirm");
    uploads.run(app, "minutes_audio_upload_clear");
    // Nothing has been recorded here, so the recovery has no archive to send and answers an empty
    // array, not null.
    EXPECT_TRUE(uploads.run(app, "minutes_recover_pending_archives").as_array()->empty());
    const std::string meeting = text_of(answer_value(call(app, "minutes_create_meeting", R"({"title":"t"})")), "meetingId");
    uploads.run(app, "minutes_upload_pending_archives", R"({"meetingId":")" + meeting + R"("})");
    // A retry needs a file whose upload failed: the upload tests make one.
    uploads.expect_covered({"minutes_audio_upload_retry"});
    EXPECT_TRUE(heard_minutes_events(app).count("minutes-audio-upload-progress"));
  });
}

}  // namespace
}  // namespace app::testing
