// The minutes upload commands in the real application against the minutes service stand-in: a
// batch of picked audio files goes through selection, upload, confirmation and clearing; every
// command's refusals come back as the minutes error object; the archive recovery uploads the due
// parts of the signed-in workspace's meetings only.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "minutes_commands_fixture.hpp"
#include "minutes_upload_fixture.hpp"

namespace app::testing {
namespace {

namespace fs = std::filesystem;
using base::json::Value;

TEST_F(MinutesUploadCommandsTest, APickedBatchIsUploadedConfirmedIntoMeetingsAndCleared) {
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    EXPECT_EQ(call(app, "minutes_audio_upload_snapshot").json(), "null");
    auto added = add_picked(app, {audio("one.mp3"), audio("two.WAV")});
    ASSERT_TRUE(added.ok()) << added.json();
    Value batch = answer_value(added);
    EXPECT_EQ(file_statuses(batch), (std::vector<std::string>{"selected", "selected"}));
    // The upper-case extension of two.WAV is accepted, and its content type is the same as for
    // lower case.
    EXPECT_EQ(*(*batch.find("files")->as_array())[1].find("contentType")->as_string(), "audio/wav");
    // The two answers are equal as text: adding files returns the very batch that a snapshot shows
    // afterwards.
    EXPECT_EQ(call(app, "minutes_audio_upload_snapshot").json(), added.json());

    auto uploaded = call(app, "minutes_audio_upload_run");
    ASSERT_TRUE(uploaded.ok()) << uploaded.json();
    EXPECT_EQ(file_statuses(answer_value(uploaded)), (std::vector<std::string>{"ready", "ready"}));
    // Collects the phase of each progress event since the application started, the adding
    // included. The number of events in between is not fixed, so the first and the last phase are
    // all that is compared.
    std::vector<std::string> phases;
    for (const auto& e : app.emitted()) {
      if (e.event != "minutes-audio-upload-progress") continue;
      // An empty target means that the event is not addressed to one particular window.
      EXPECT_TRUE(e.target.empty());
      phases.push_back(*base::json::parse(e.payload)->find("phase")->as_string());
    }
    EXPECT_EQ(phases.front(), "adding");
    EXPECT_EQ(phases.back(), "ready");
    // Both files go into a single draft, not one draft each.
    ASSERT_EQ(service_->drafts().size(), 1u);
    EXPECT_EQ(service_->drafts()[0].files.size(), 2u);

    EXPECT_TRUE(call(app, "minutes_audio_upload_refresh").ok());
    auto confirmed = call(app, "minutes_audio_upload_confirm");
    ASSERT_TRUE(confirmed.ok()) << confirmed.json();
    Value done = answer_value(confirmed);
    EXPECT_EQ(*done.find("status")->as_string(), "confirmed");
    // A meetingId that is null fails here, so each file of a confirmed batch must have its own
    // string id and not just the field.
    for (const Value& f : *done.find("files")->as_array()) EXPECT_TRUE(f.find("meetingId")->as_string());
    // A batch that produced minutes takes no more files until it is cleared.
    EXPECT_EQ(minutes_failure(add_picked(app, {audio("three.mp3")})).second,
              "当前上传批次已经生成听记，请先关闭并开始新的上传");
    EXPECT_EQ(call(app, "minutes_audio_upload_clear").json(), "null");
    EXPECT_EQ(call(app, "minutes_audio_upload_snapshot").json(), "null");
    // Clearing ends the batch on disk as well as in the answers: a session file left behind could
    // bring the batch back.
    EXPECT_FALSE(fs::exists(data_dir(app) / "minutes" / "offline-upload-session.json"));
  });
}

TEST_F(MinutesUploadCommandsTest, RefusalsComeBackAsTheMinutesErrorObject) {
  with_app([&](shell::FakeApp& app) {
    const std::string not_established = "Minutes Native session is not established";
    // Checked before the sign-in below, since afterwards these commands would no longer fail for
    // lack of a session.
    for (const char* command : {"minutes_audio_upload_snapshot", "minutes_audio_upload_run",
                                "minutes_audio_upload_clear", "minutes_recover_pending_archives"}) {
      EXPECT_EQ(minutes_failure(call(app, command)).second, not_established) << command;
    }
    sign_in_to_minutes(app);
    // One refused call: the command with its arguments, the error expected, and the files chosen
    // in the dialog beforehand. picked has a default, so cases that need no choice leave it out.
    struct Case {
      std::string command;
      std::string args;
      std::string code;
      std::string message;
      std::vector<std::string> picked = {};
    };
    const std::string invalid = "MINUTES_INVALID_ARGUMENT";
    // Each case is built to fail for one reason. The relative path, the text file and the empty
    // file are picked first, so their refusal is not about the missing choice; /etc/passwd is sent
    // after another file was picked, which shows that a choice covers its own path only. The id is
    // checked before the batch is looked up: "f-1" is told that there is no batch, "a b" that the
    // id is invalid.
    const std::vector<Case> cases = {
        {"minutes_audio_upload_add_files", paths_args({}), invalid, "请选择至少一个音频文件"},
        {"minutes_audio_upload_add_files", paths_args({"relative.mp3"}), invalid, "请选择完整的本地音频路径",
         {"relative.mp3"}},
        {"minutes_audio_upload_add_files", paths_args({audio("notes.txt")}), invalid,
         "仅支持 mp3、m4a、wav、webm、flac、ogg、aac 音频", {audio("notes.txt")}},
        {"minutes_audio_upload_add_files", paths_args({audio("empty.mp3", 0)}), invalid, "不能上传空音频文件",
         {audio("empty.mp3", 0)}},
        // A path the user did not choose in the file dialog is not read at all.
        {"minutes_audio_upload_add_files", paths_args({audio("unpicked.mp3")}), invalid,
         "请在文件选择框中选择本地音频文件"},
        {"minutes_audio_upload_add_files", paths_args({"/etc/passwd"}), invalid,
         "请在文件选择框中选择本地音频文件", {audio("picked.mp3")}},
        {"minutes_audio_upload_run", "{}", invalid, "没有待上传的音频会话"},
        {"minutes_audio_upload_confirm", "{}", invalid, "没有待上传的音频会话"},
        {"minutes_audio_upload_refresh", "{}", invalid, "没有待上传的音频会话"},
        {"minutes_audio_upload_retry", file_args("f-1"), invalid, "没有待上传的音频会话"},
        {"minutes_audio_upload_remove", file_args("a b"), invalid,
         "invalid argument: invalid Minutes audio_upload_client_file_id"},
        {"minutes_audio_upload_retry", file_args(std::string(257, 'x')), invalid,
         "invalid argument: invalid Minutes audio_upload_client_file_id"},
        {"minutes_upload_pending_archives", R"({"meetingId":"a/b"})", invalid,
         "invalid argument: invalid Minutes meeting_id"},
        {"minutes_upload_pending_archives", R"({"meetingId":""})", invalid,
         "invalid argument: invalid Minutes meeting_id"},
    };
    for (const Case& c : cases) {
      // Runs for each case, with an empty list where nothing is to be picked.
      pick_files(app, c.picked);
      EXPECT_EQ(minutes_failure(call(app, c.command, c.args)), std::make_pair(c.code, c.message))
          << c.command << " " << c.args;
    }
    // A missing argument is the IPC argument error.
    for (const char* command : {"minutes_audio_upload_add_files", "minutes_audio_upload_remove"}) {
      auto missing = call(app, command);
      EXPECT_FALSE(missing.ok()) << command;
      // The raw answer is searched, because this error arises before the command runs and does not
      // have the minutes code and message.
      EXPECT_NE(missing.json().find("missing required key"), std::string::npos) << missing.json();
    }
    // With no batch the clear succeeds and answers null, unlike run, confirm and refresh, which
    // refuse.
    EXPECT_EQ(call(app, "minutes_audio_upload_clear").json(), "null");

    // A session file that cannot be read stops every command, the clear too, and stays.
    const fs::path session_file = data_dir(app) / "minutes" / "offline-upload-session.json";
    // No batch has been stored yet in this test, so the directory may not exist.
    fs::create_directories(session_file.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the broken text is on
    // disk before the next command reads it.
    std::ofstream(session_file) << "{not json";
    const auto uninspectable =
        std::make_pair(std::string("MINUTES_NATIVE_STORAGE"), std::string("cannot inspect offline upload session"));
    for (const char* command : {"minutes_audio_upload_snapshot", "minutes_audio_upload_clear", "minutes_audio_upload_run"}) {
      EXPECT_EQ(minutes_failure(call(app, command)), uninspectable) << command;
    }
    EXPECT_TRUE(fs::exists(session_file));
    // The test removes the file itself: the commands leave it in place, and the next batch could
    // not be added while it is there.
    fs::remove(session_file);

    // A viewer follows a batch but changes nothing.
    ASSERT_TRUE(add_picked(app, {audio("one.mp3")}).ok());
    // The role travels with the session, so changing it at the service takes effect with the
    // second sign-in. The batch was added before that, while alice could still write, and it
    // outlives the new session: the snapshot and the refresh below still succeed.
    service_->set_workspace_role(service_->exchanges()[0].user_id, "viewer");
    sign_in_to_minutes(app);
    const auto forbidden = std::make_pair(std::string("FORBIDDEN"), std::string("当前空间角色为只读，不能上传音频"));
    EXPECT_EQ(minutes_failure(add_picked(app, {audio("two.mp3")})), forbidden);
    EXPECT_EQ(minutes_failure(call(app, "minutes_audio_upload_run")), forbidden);
    EXPECT_EQ(minutes_failure(call(app, "minutes_audio_upload_clear")), forbidden);
    EXPECT_EQ(minutes_failure(call(app, "minutes_audio_upload_confirm")), forbidden);
    EXPECT_TRUE(call(app, "minutes_audio_upload_snapshot").ok());
    EXPECT_TRUE(call(app, "minutes_audio_upload_refresh").ok());
  });
}

TEST_F(MinutesUploadCommandsTest, RemovingAFileTakesItOutOfTheDraftAndTheBatch) {
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    ASSERT_TRUE(add_picked(app, {audio("one.mp3"), audio("two.mp3")}).ok());
    Value uploaded = answer_value(call(app, "minutes_audio_upload_run"));
    // The id comes from the batch's own answer, as the retry and the removal know a file by its
    // clientFileId and not by its name or position.
    const std::string first = *(*uploaded.find("files")->as_array())[0].find("clientFileId")->as_string();
    auto removed = call(app, "minutes_audio_upload_remove", file_args(first));
    ASSERT_TRUE(removed.ok()) << removed.json();
    // The removal has to reach both sides: the application's batch and the service's draft each go
    // from two files to one.
    EXPECT_EQ(answer_value(removed).find("files")->as_array()->size(), 1u);
    EXPECT_EQ(service_->drafts()[0].files.size(), 1u);
    // The id is well formed and a batch exists, so the refusal is about the file itself and not
    // about the identifier or a missing batch.
    EXPECT_EQ(minutes_failure(call(app, "minutes_audio_upload_retry", file_args(first))).second, "上传文件不存在");
    // The removal's cancellation request does not stop the next run.
    EXPECT_TRUE(call(app, "minutes_audio_upload_run").ok());
  });
}

}  // namespace
}  // namespace app::testing
