// The minutes upload commands in the real application against the minutes service stand-in: a
// batch of picked audio files goes through selection, upload, confirmation and clearing; every
// command's refusals come back as the minutes error object; the archive recovery uploads the due
// parts of the signed-in workspace's meetings only.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "app/minutes/archive/recording_archive.hpp"
#include "app/minutes/ledger/archive_files.hpp"
#include "app/minutes/upload/archive_upload.hpp"
#include "app/settings/settings.hpp"
#include "minutes_commands_fixture.hpp"

namespace app::testing {
namespace {

namespace fs = std::filesystem;
using base::json::Value;

class MinutesUploadCommandsTest : public MinutesCommandsTest {
 protected:
  void SetUp() override {
    MinutesCommandsTest::SetUp();
    std::string pattern = (fs::temp_directory_path() / "tovra-picked-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    picked_ = pattern;
  }
  void TearDown() override {
    fs::remove_all(picked_);
    MinutesCommandsTest::TearDown();
  }
  std::string audio(const std::string& name, std::size_t size = 64) {
    const fs::path path = picked_ / name;
    std::ofstream(path, std::ios::binary) << std::string(size, 'a');
    return path.string();
  }
  static std::string paths_args(const std::vector<std::string>& paths) {
    std::vector<Value> list;
    for (const auto& p : paths) list.emplace_back(p);
    return Value::object({{"paths", Value(std::move(list))}}).to_string();
  }
  static std::string file_args(std::string_view id) {
    return Value::object({{"clientFileId", Value(id)}}).to_string();
  }
  static std::vector<std::string> file_statuses(const Value& session) {
    std::vector<std::string> out;
    for (const Value& f : *session.find("files")->as_array()) out.push_back(*f.find("status")->as_string());
    return out;
  }
  static fs::path data_dir(shell::FakeApp& app) { return app.state<settings::SettingsLocation>()->data_dir; }

  static std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fs::path picked_;
};

TEST_F(MinutesUploadCommandsTest, APickedBatchIsUploadedConfirmedIntoMeetingsAndCleared) {
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    EXPECT_EQ(call(app, "minutes_audio_upload_snapshot").json(), "null");
    auto added = call(app, "minutes_audio_upload_add_files",
                      paths_args({audio("one.mp3"), audio("two.WAV")}));
    ASSERT_TRUE(added.ok()) << added.json();
    Value batch = answer_value(added);
    EXPECT_EQ(file_statuses(batch), (std::vector<std::string>{"selected", "selected"}));
    EXPECT_EQ(*(*batch.find("files")->as_array())[1].find("contentType")->as_string(), "audio/wav");
    EXPECT_EQ(call(app, "minutes_audio_upload_snapshot").json(), added.json());

    auto uploaded = call(app, "minutes_audio_upload_run");
    ASSERT_TRUE(uploaded.ok()) << uploaded.json();
    EXPECT_EQ(file_statuses(answer_value(uploaded)), (std::vector<std::string>{"ready", "ready"}));
    std::vector<std::string> phases;
    for (const auto& e : app.emitted()) {
      if (e.event != "minutes-audio-upload-progress") continue;
      EXPECT_TRUE(e.target.empty());
      phases.push_back(*base::json::parse(e.payload)->find("phase")->as_string());
    }
    EXPECT_EQ(phases.front(), "adding");
    EXPECT_EQ(phases.back(), "ready");
    ASSERT_EQ(service_->drafts().size(), 1u);
    EXPECT_EQ(service_->drafts()[0].files.size(), 2u);

    EXPECT_TRUE(call(app, "minutes_audio_upload_refresh").ok());
    auto confirmed = call(app, "minutes_audio_upload_confirm");
    ASSERT_TRUE(confirmed.ok()) << confirmed.json();
    Value done = answer_value(confirmed);
    EXPECT_EQ(*done.find("status")->as_string(), "confirmed");
    for (const Value& f : *done.find("files")->as_array()) EXPECT_TRUE(f.find("meetingId")->as_string());
    // A batch that produced minutes takes no more files until it is cleared.
    EXPECT_EQ(minutes_failure(call(app, "minutes_audio_upload_add_files", paths_args({audio("three.mp3")}))).second,
              "当前上传批次已经生成听记，请先关闭并开始新的上传");
    EXPECT_EQ(call(app, "minutes_audio_upload_clear").json(), "null");
    EXPECT_EQ(call(app, "minutes_audio_upload_snapshot").json(), "null");
    EXPECT_FALSE(fs::exists(data_dir(app) / "minutes" / "offline-upload-session.json"));
  });
}

TEST_F(MinutesUploadCommandsTest, RefusalsComeBackAsTheMinutesErrorObject) {
  with_app([&](shell::FakeApp& app) {
    const std::string not_established = "Minutes Native session is not established";
    for (const char* command : {"minutes_audio_upload_snapshot", "minutes_audio_upload_run",
                                "minutes_audio_upload_clear", "minutes_recover_pending_archives"}) {
      EXPECT_EQ(minutes_failure(call(app, command)).second, not_established) << command;
    }
    sign_in_to_minutes(app);
    struct Case {
      std::string command;
      std::string args;
      std::string code;
      std::string message;
    };
    const std::string invalid = "MINUTES_INVALID_ARGUMENT";
    const std::vector<Case> cases = {
        {"minutes_audio_upload_add_files", paths_args({}), invalid, "请选择至少一个音频文件"},
        {"minutes_audio_upload_add_files", paths_args({"relative.mp3"}), invalid, "请选择完整的本地音频路径"},
        {"minutes_audio_upload_add_files", paths_args({audio("notes.txt")}), invalid,
         "仅支持 mp3、m4a、wav、webm、flac、ogg、aac 音频"},
        {"minutes_audio_upload_add_files", paths_args({audio("empty.mp3", 0)}), invalid, "不能上传空音频文件"},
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
      EXPECT_EQ(minutes_failure(call(app, c.command, c.args)), std::make_pair(c.code, c.message))
          << c.command << " " << c.args;
    }
    // A missing argument is the IPC argument error.
    for (const char* command : {"minutes_audio_upload_add_files", "minutes_audio_upload_remove"}) {
      auto missing = call(app, command);
      EXPECT_FALSE(missing.ok()) << command;
      EXPECT_NE(missing.json().find("missing required key"), std::string::npos) << missing.json();
    }
    EXPECT_EQ(call(app, "minutes_audio_upload_clear").json(), "null");

    // A session file that cannot be read stops every command, the clear too, and stays.
    const fs::path session_file = data_dir(app) / "minutes" / "offline-upload-session.json";
    fs::create_directories(session_file.parent_path());
    std::ofstream(session_file) << "{not json";
    const auto uninspectable =
        std::make_pair(std::string("MINUTES_NATIVE_STORAGE"), std::string("cannot inspect offline upload session"));
    for (const char* command : {"minutes_audio_upload_snapshot", "minutes_audio_upload_clear", "minutes_audio_upload_run"}) {
      EXPECT_EQ(minutes_failure(call(app, command)), uninspectable) << command;
    }
    EXPECT_TRUE(fs::exists(session_file));
    fs::remove(session_file);

    // A viewer follows a batch but changes nothing.
    ASSERT_TRUE(call(app, "minutes_audio_upload_add_files", paths_args({audio("one.mp3")})).ok());
    service_->set_workspace_role(service_->exchanges()[0].user_id, "viewer");
    sign_in_to_minutes(app);
    const auto forbidden = std::make_pair(std::string("FORBIDDEN"), std::string("当前空间角色为只读，不能上传音频"));
    EXPECT_EQ(minutes_failure(call(app, "minutes_audio_upload_add_files", paths_args({audio("two.mp3")}))), forbidden);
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
    ASSERT_TRUE(call(app, "minutes_audio_upload_add_files", paths_args({audio("one.mp3"), audio("two.mp3")})).ok());
    Value uploaded = answer_value(call(app, "minutes_audio_upload_run"));
    const std::string first = *(*uploaded.find("files")->as_array())[0].find("clientFileId")->as_string();
    auto removed = call(app, "minutes_audio_upload_remove", file_args(first));
    ASSERT_TRUE(removed.ok()) << removed.json();
    EXPECT_EQ(answer_value(removed).find("files")->as_array()->size(), 1u);
    EXPECT_EQ(service_->drafts()[0].files.size(), 1u);
    EXPECT_EQ(minutes_failure(call(app, "minutes_audio_upload_retry", file_args(first))).second, "上传文件不存在");
    // The removal's cancellation request does not stop the next run.
    EXPECT_TRUE(call(app, "minutes_audio_upload_run").ok());
  });
}

TEST_F(MinutesUploadCommandsTest, TheRecoveryUploadsTheDueArchivesOfThisWorkspaceOnly) {
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    EXPECT_EQ(call(app, "minutes_recover_pending_archives").json(), "[]");
    const std::string subject = "sub-" + service_->exchanges()[0].user_id;
    const fs::path data = data_dir(app);
    {
      auto ledger = minutes::ledger::RuntimeLedger::open(data / "minutes");
      ASSERT_TRUE(ledger);
      struct Meeting {
        std::string id, workspace, subject;
      };
      for (const Meeting& m : {Meeting{"m-b", "ws-1", subject}, Meeting{"m-a", "ws-1", subject},
                               Meeting{"m-other-ws", "ws-2", subject}, Meeting{"m-other-user", "ws-1", "sub-x"}}) {
        minutes::ledger::CaptureSessionRecord s;
        s.meeting_id = m.id;
        s.stream_id = "stream-1";
        s.workspace_id = m.workspace;
        s.workspace_platform = "wexel";
        s.organization_id = "org-1";
        s.subject_key = minutes::ledger::subject_key(m.subject);
        s.started_at = "2026-01-01T00:00:00+00:00";
        s.status = "recording";
        ASSERT_TRUE(ledger->upsert_capture_session(s));
        const fs::path recording = minutes::archive::recording_file_path(data, m.subject, m.workspace, m.id);
        ASSERT_TRUE(minutes::upload::record_archive_part(*ledger, recording, m.id, "stream-1",
                                                         std::string(3200, 'p'), 100));
      }
    }
    auto recovered = call(app, "minutes_recover_pending_archives");
    ASSERT_TRUE(recovered.ok()) << recovered.json();
    const Value results = answer_value(recovered);
    ASSERT_EQ(results.as_array()->size(), 2u) << recovered.json();
    EXPECT_EQ(*(*results.as_array())[0].find("meetingId")->as_string(), "m-a");
    EXPECT_EQ(*(*results.as_array())[1].find("meetingId")->as_string(), "m-b");
    EXPECT_EQ((*results.as_array())[0].find("uploadedPartNumbers")->to_string(), "[1]");
    EXPECT_TRUE(service_->archive("m-a"));
    EXPECT_FALSE(service_->archive("m-other-ws"));
    EXPECT_FALSE(service_->archive("m-other-user"));
    // Nothing is due any more.
    EXPECT_EQ(call(app, "minutes_recover_pending_archives").json(), "[]");
    auto one = call(app, "minutes_upload_pending_archives", R"({"meetingId":"m-a"})");
    ASSERT_TRUE(one.ok()) << one.json();
    EXPECT_EQ(*answer_value(one).find("meetingId")->as_string(), "m-a");
  });
}

TEST_F(MinutesUploadCommandsTest, ARecordingCutShortIsRebuiltFromItsPartFilesAndUploaded) {
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    const std::string subject = "sub-" + service_->exchanges()[0].user_id;
    const fs::path data = data_dir(app);
    // What a recording killed in its middle leaves: the "recording" manifest and two seconds of
    // microphone audio, no "recording.wav" and no part in the ledger.
    const fs::path folder =
        minutes::archive::recording_file_path(data, subject, "ws-1", "m-killed").parent_path();
    fs::create_directories(folder);
    ASSERT_TRUE(minutes::coordinator::write_recording_manifest(
        folder, minutes::coordinator::ArchiveManifest{"recording", "m-killed", "stream-1", "ws-1",
                                                      "wexel", "org-1", "2026-01-01T00:00:00+00:00",
                                                      "2026-01-01T00:00:02+00:00", false,
                                                      std::nullopt, std::nullopt, std::nullopt}));
    {
      std::ofstream part(folder / minutes::coordinator::kMicrophonePart, std::ios::binary);
      for (int i = 0; i < 32000; ++i) {
        const std::int16_t sample = static_cast<std::int16_t>((i % 40) * 300 - 6000);
        part.write(reinterpret_cast<const char*>(&sample), sizeof sample);
      }
    }
    auto uploaded = call(app, "minutes_upload_pending_archives", R"({"meetingId":"m-killed"})");
    ASSERT_TRUE(uploaded.ok()) << uploaded.json();
    EXPECT_EQ(answer_value(uploaded).find("uploadedPartNumbers")->to_string(), "[1]") << uploaded.json();
    const auto held = service_->archive("m-killed");
    ASSERT_TRUE(held);
    ASSERT_EQ(held->parts.size(), 1u);
    // 44 header bytes and every captured sample.
    EXPECT_EQ(held->parts.begin()->second.bytes.size(), 44u + 64000u);
    auto manifest = base::json::parse(read_text(folder / minutes::coordinator::kRecordingManifest));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(*manifest->find("status")->as_string(), "completed");
    // Whole now: the next pass has nothing to rebuild or send.
    auto again = call(app, "minutes_upload_pending_archives", R"({"meetingId":"m-killed"})");
    ASSERT_TRUE(again.ok()) << again.json();
    EXPECT_EQ(answer_value(again).find("uploadedPartNumbers")->to_string(), "[]") << again.json();
  });
}

}  // namespace
}  // namespace app::testing
