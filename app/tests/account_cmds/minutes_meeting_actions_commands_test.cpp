// The minutes meeting commands that act on a meeting in the real application against the
// minutes service stand-in: workflow actions with the caller's command id, artifacts regenerated
// at their version, and exports written where the user chose.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/settings/settings.hpp"
#include "minutes_commands_fixture.hpp"
#include "minutes_meeting_fixture.hpp"
#include "testkit/fault_plan.hpp"

namespace app::testing {
namespace {

using base::json::Value;
using testkit::Fault;

TEST_F(MinutesMeetingCommandsTest, WorkflowActionsCarryTheCallersCommandIdAndTheirChecks) {
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    const std::string id = text(answer_value(call(app, "minutes_create_meeting", R"({"title":"t"})")), "meetingId");
    const std::string head = R"({"meetingId":")" + id + R"(","commandId":"cmd-1",)";
    const std::string hash = "sha256:" + std::string(64, 'a');
    struct Case {
      std::string command, args, segment, body;
    };
    const std::vector<Case> accepted = {
        {"minutes_retry_projection", head + R"("x":0})", "projection/retry", R"({"command_id":"cmd-1"})"},
        {"minutes_retry_transcript", head + R"("revision":1,"source":"offline_retry","draftRevision":0})",
         "transcript/retry", R"({"command_id":"cmd-1","revision":1,"source":"offline_retry","draft_revision":0})"},
        {"minutes_retry_realtime", head + R"("clientInstanceId":"client-a","sessionEpoch":4})", "realtime/retry",
         R"({"command_id":"cmd-1","client_instance_id":"client-a","session_epoch":4})"},
        {"minutes_abandon_audio", head + R"("revision":1,"settlementRevision":0})", "audio/abandon",
         R"({"command_id":"cmd-1","revision":1,"settlement_revision":0,"confirmation":"ABANDON_AUDIO_RECOVERY"})"},
        {"minutes_truncate_audio",
         head + R"("revision":1,"settlementRevision":2,"previewRevision":3,"previewHash":")" + hash + R"("})",
         "audio/truncate",
         R"({"command_id":"cmd-1","revision":1,"settlement_revision":2,"preview_revision":3,"preview_hash":")" + hash +
             R"(","confirmation":"TRUNCATE_MISSING_AUDIO"})"},
    };
    for (const Case& c : accepted) {
      auto done = call(app, c.command, c.args);
      ASSERT_TRUE(done.ok()) << c.command << " " << done.json();
      EXPECT_EQ(text(answer_value(done), "commandId"), "cmd-1");
      const auto actions = service_->meetings().back().actions;
      ASSERT_FALSE(actions.empty());
      EXPECT_EQ(actions.back(), std::make_pair(c.segment, c.body)) << c.command;
    }
    auto lease = call(app, "minutes_acquire_recording_lease", head + R"("clientInstanceId":"client-a","mode":"resume"})");
    ASSERT_TRUE(lease.ok()) << lease.json();
    EXPECT_EQ(text(*answer_value(lease).find("recordingLease"), "clientInstanceId"), "client-a");

    const std::vector<std::pair<Case, std::string>> refused = {
        {{"minutes_retry_projection", R"({"meetingId":")" + id + R"(","commandId":"a b"})", "", ""},
         "invalid argument: invalid Minutes command_id"},
        {{"minutes_retry_transcript", head + R"("revision":1,"source":"Offline_retry"})", "", ""},
         "transcript retry source 非法"},
        {{"minutes_acquire_recording_lease", head + R"("clientInstanceId":"client-a","mode":"pause"})", "", ""},
         "lease mode 非法"},
        {{"minutes_acquire_recording_lease", head + R"("clientInstanceId":"c/a","mode":"stop"})", "", ""},
         "invalid argument: invalid Minutes client_instance_id"},
        {{"minutes_truncate_audio",
          head + R"("revision":1,"settlementRevision":2,"previewRevision":3,"previewHash":"sha256:abc"})", "", ""},
         "audio truncation preview hash 非法"},
    };
    for (const auto& [c, message] : refused) {
      EXPECT_EQ(minutes_failure(call(app, c.command, c.args)),
                std::make_pair(std::string("MINUTES_INVALID_ARGUMENT"), message))
          << c.command;
    }
    // A stale revision is the service's conflict; an answer without "SUCCESS" names the action.
    EXPECT_EQ(minutes_failure(call(app, "minutes_abandon_audio", head + R"("revision":9,"settlementRevision":0})")).first,
              "REVISION_CONFLICT");
    service_->server().fail_route("POST", ".*/projection/retry", Fault::respond(200, R"({"code":"FAILED","data":{}})"), 1);
    EXPECT_EQ(minutes_failure(call(app, "minutes_retry_projection", head + R"("x":0})")).second,
              "retry Minutes projection: invalid Minutes workflow action response");
  });
}

}  // namespace
}  // namespace app::testing

namespace app::testing {
namespace {

TEST_F(MinutesMeetingCommandsTest, ArtifactsAreRegeneratedAtTheirVersionAndTheTruncationIsPreviewed) {
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    const std::string id = text(answer_value(call(app, "minutes_create_meeting", R"({"title":"t"})")), "meetingId");
    const std::string m = R"({"meetingId":")" + id + R"(",)";
    EXPECT_EQ(minutes_failure(call(app, "minutes_regenerate_artifact",
                                   m + R"("artifact":"viewpoint_tree","revision":1,"artifactVersion":1})")),
              std::make_pair(std::string("MINUTES_INVALID_ARGUMENT"), std::string("仅支持通过通用命令重新生成纪要或章节")));
    auto minutes = call(app, "minutes_regenerate_artifact", m + R"("artifact":"minutes","revision":1,"artifactVersion":1})");
    ASSERT_TRUE(minutes.ok()) << minutes.json();
    EXPECT_EQ(text(answer_value(minutes), "artifactType"), "minutes");
    EXPECT_TRUE(requests("POST", "/artifacts/minutes/regenerate").at(0).body.starts_with(R"({"artifact_version":1,"command_id":")"));
    auto tree = call(app, "minutes_regenerate_viewpoint_tree", m + R"("revision":1,"artifactVersion":2})");
    ASSERT_TRUE(tree.ok()) << tree.json();
    EXPECT_EQ(*answer_value(tree).find("artifactVersion")->as_u64(), 3u);
    // An artifact version the service has moved past is its conflict.
    EXPECT_EQ(minutes_failure(call(app, "minutes_regenerate_viewpoint_tree", m + R"("revision":1,"artifactVersion":2})")).first,
              "ARTIFACT_VERSION_CONFLICT");

    auto preview = call(app, "minutes_preview_audio_truncation", m + R"("revision":1,"settlementRevision":0})");
    ASSERT_TRUE(preview.ok()) << preview.json();
    const Value p = *answer_value(preview).find("preview");
    EXPECT_EQ(text(p, "previewHash").size(), 71u);
    EXPECT_EQ(requests("POST", "/audio/truncate/preview").at(0).body, R"({"revision":1,"settlement_revision":0})");
    service_->server().fail_route("POST", ".*/audio/truncate/preview", Fault::respond(200, R"({"code":"SUCCESS","data":{}})"), 1);
    EXPECT_TRUE(minutes_failure(call(app, "minutes_preview_audio_truncation", m + R"("revision":1,"settlementRevision":0})"))
                    .second.starts_with("preview Minutes audio truncation: "));
  });
}

}  // namespace
}  // namespace app::testing

namespace app::testing {
namespace {

TEST_F(MinutesMeetingCommandsTest, ExportsAreWrittenWholeWhereTheUserChose) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() /
                       ("minutes-export-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(dir);
  auto contents = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  with_app([&](shell::FakeApp& app) {
    EXPECT_EQ(minutes_failure(call(app, "minutes_export_binary", R"({"bytes":[],"dialogTitle":"t","defaultName":"n.pdf"})")),
              std::make_pair(std::string("MINUTES_INVALID_ARGUMENT"), std::string("导出文件内容不能为空")));
    EXPECT_NE(call(app, "minutes_export_binary", R"({"bytes":[256],"dialogTitle":"t","defaultName":"n.pdf"})")
                  .json()
                  .find("invalid args"),
              std::string::npos);
    EXPECT_TRUE(app.file_dialogs().empty());

    const fs::path pdf = dir / "minutes.pdf";
    app.queue_file_dialog_answer({pdf.string()});
    auto saved = call(app, "minutes_export_binary", R"({"bytes":[37,80,68,70],"dialogTitle":"Export","defaultName":"Weekly.pdf"})");
    ASSERT_TRUE(saved.ok()) << saved.json();
    EXPECT_EQ(answer_value(saved), Value(pdf.string()));
    EXPECT_EQ(contents(pdf), "%PDF");
    ASSERT_EQ(app.file_dialogs().size(), 1u);
    EXPECT_EQ(app.file_dialogs()[0].title, "Export");
    EXPECT_EQ(app.file_dialogs()[0].default_name, "Weekly.pdf");
    EXPECT_EQ(app.file_dialogs()[0].filters.at(0).name, "PDF");
    EXPECT_EQ(app.file_dialogs()[0].filters.at(0).patterns, std::vector<std::string>{"*.pdf"});

    // Text replaces an existing file whole, as UTF-8.
    const fs::path md = dir / "minutes.md";
    std::ofstream(md) << std::string(1000, 'x');
    app.queue_file_dialog_answer({md.string()});
    const std::string text_args = R"({"dialogTitle":"t","defaultName":"n.md","filterName":"Markdown","extensions":["md","markdown"],"content":"# 会议纪要"})";
    ASSERT_TRUE(call(app, "minutes_export_text", text_args).ok());
    EXPECT_EQ(contents(md), "# 会议纪要");
    EXPECT_EQ(app.file_dialogs().back().filters.at(0).patterns, (std::vector<std::string>{"*.md", "*.markdown"}));
    // Cancelled: null, nothing written.
    app.queue_file_dialog_answer({});
    EXPECT_EQ(call(app, "minutes_export_text", text_args).json(), "null");
    EXPECT_EQ(contents(md), "# 会议纪要");

    // The failures read the same in every interface language.
    for (const std::string_view language : {"en", "zh-CN"}) {
      SCOPED_TRACE(language);
      ASSERT_TRUE(settings::write_language(app, language));
      EXPECT_EQ(minutes_failure(call(app, "minutes_export_binary", R"({"bytes":[],"dialogTitle":"t","defaultName":"n.pdf"})")),
                std::make_pair(std::string("MINUTES_INVALID_ARGUMENT"), std::string("导出文件内容不能为空")));
      app.queue_file_dialog_answer({"x.md"});
      EXPECT_EQ(minutes_failure(call(app, "minutes_export_text", text_args)),
                std::make_pair(std::string("MINUTES_NATIVE_FAILURE"), std::string("保存路径无效: x.md")));
      app.queue_file_dialog_answer({(dir / "gone" / "x.md").string()});
      const auto failed = minutes_failure(call(app, "minutes_export_text", text_args));
      EXPECT_EQ(failed.first, "MINUTES_NATIVE_FAILURE");
      EXPECT_TRUE(failed.second.starts_with("写入文件失败: ")) << failed.second;
      EXPECT_GT(failed.second.size(), std::string_view("写入文件失败: ").size()) << failed.second;
    }

    // Every dialog names no folder, so each starts in the user's documents wherever the file
    // before it went, and no setting remembers where the files went.
    for (const auto& dialog : app.file_dialogs()) EXPECT_EQ(dialog.default_path, "");
    for (const auto& [key, value] : (*settings::open_store(app))->entries()) {
      EXPECT_EQ(value.find(dir.string()), std::string::npos) << key << " " << value;
    }
  });
  fs::remove_all(dir);
}

}  // namespace
}  // namespace app::testing
