// The bridge explorer's file operations with alice signed in: a workspace file saved into her
// Downloads folder under a free name or as a temporary copy in the cache, a local file uploaded
// into a workspace folder with progress, refusals and cancellation, and the explorer's settings.

#include <filesystem>
#include <fstream>

#include "../../src/commands/bridges/bridge_explorer_frame.hpp"
#include "../support/log_capture.hpp"
#include "account_cmds_fixture.hpp"
#include "app/commands/bridges/bridge_explorer_files.hpp"
#include "app/commands/core/app_state.hpp"
#include "base/crypto/sha256.hpp"
#include "matrix_core/client/bridge_facade/workspace_file_errors.hpp"
#include "mxc/api/api.hpp"
#include "mxc/types/error.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/bridge_service.hpp"
#include "testkit/temp_dir.hpp"

namespace app::testing {
namespace {

using base::json::Value;
namespace fs = std::filesystem;

// Saves bridge files to disk and uploads local files through the explorer's commands, then checks
// the folder, the bridge's stored copy, the emitted progress events and the log. An upload takes
// two steps: a picked file is described, which registers it under a selection id, and the upload
// command then uses that selection up under an upload id chosen by the caller. The fixture wraps
// both steps, so most upload tests arrange a fault or a canned answer, describe a file and compare
// the resulting error code. The last two tests build no session: one maps a transfer error
// directly, and one calls the progress emitter on a bare fake application.
class BridgeExplorerFileCommandsTest : public AccountCommandsTest {
 protected:
  void SetUp() override {
    AccountCommandsTest::SetUp();
    service().set_provider("hosted");
    // The names are chosen for what saving has to change: a colon and a question mark in one, a
    // leading dot in the other.
    service().put_file("w1", "docs/Report: Q1?.pdf", "%PDF-1");
    service().put_file("w1", "notes/.env", "KEY=1");
  }
  testkit::BridgeService& service() { return hs_->bridge_service(); }
  static std::string args(std::string_view rest) {
    // The members are pasted in unescaped after a comma, so `rest` must hold at least one.
    return R"({"provider":"hosted","workspaceId":"w1",)" + std::string(rest) + "}";
  }
  fs::path downloads() const { return root_ / "home" / "Downloads"; }
  void configure_downloads() {
    // The application learns the Downloads folder from this file. A test that does not call this
    // helper runs without a known Downloads folder, which the test of temporary copies uses.
    fs::create_directories(root_ / "config");
    std::ofstream(root_ / "config" / "user-dirs.dirs")
        << "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"" << downloads().string()
        << "\"\n";
  }
  static std::string read(const fs::path& path) {
    // Opened in binary mode so that the bytes compared are the bytes on disk.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Registers a local file for upload; its selection id.
  static std::string describe(shell::FakeApp& app, const fs::path& file) {
    // The file has to be picked first, because describing a path that was not chosen in the file
    // dialog is refused.
    pick_files(app, {file.string()});
    auto described = answer_value(
        call(app, "bridge_explorer_describe_local_files", R"({"paths":[")" + file.string() + R"("]})"));
    const auto* items = described.as_array();
    // Returns an empty id when nothing was described, which the callers that check the id turn
    // into a failed assertion.
    if (items == nullptr || items->empty()) return "";
    return *(*items)[0].find("selectionId")->as_string();
  }
  static std::string upload_args(std::string_view upload_id, std::string_view selection,
                                 std::string_view directory, bool extract = false) {
    // Nothing is escaped, so ids and folders must not contain quotes or backslashes.
    // stripFirstDirectory and roomId are fixed because the command refuses a request that leaves
    // the former out.
    return R"({"request":{"uploadId":")" + std::string(upload_id) +
           R"(","provider":"hosted","workspaceId":"w1","directoryPath":")" +
           std::string(directory) + R"(","selectionId":")" + std::string(selection) +
           R"(","autoExtract":)" + (extract ? "true" : "false") +
           R"(,"stripFirstDirectory":false,"roomId":null}})";
  }
};

TEST_F(BridgeExplorerFileCommandsTest, SavesIntoDownloadsUnderAFreeSafeNameAndReveals) {
  // Written before the application starts, so the folder is known by the time of the first save.
  configure_downloads();
  with_app([&](shell::FakeApp& app) {
    std::string file = R"("path":"docs/Report: Q1?.pdf")";
    auto first = call(app, "bridge_explorer_save_file", args(file));
    ASSERT_TRUE(first.ok()) << first.json();
    // The colon and the question mark each become an underscore, which turns "Report: Q1?.pdf"
    // into "Report_ Q1_.pdf".
    EXPECT_EQ(answer_value(first), Value((downloads() / "Report_ Q1_.pdf").string()));
    EXPECT_EQ(read(downloads() / "Report_ Q1_.pdf"), "%PDF-1");
    auto second = call(app, "bridge_explorer_save_file", args(file + R"(,"reveal":false)"));
    // The name is taken by the first save, so a number goes in before the extension and the first
    // file stays as it was.
    EXPECT_EQ(answer_value(second), Value((downloads() / "Report_ Q1_ (1).pdf").string()));
    // One path for two saves: the first call left "reveal" out, which counts as true, and the
    // second switched it off.
    EXPECT_EQ(app.revealed_paths(),
              std::vector<std::string>{(downloads() / "Report_ Q1_.pdf").string()});
    // The file manager is asked from the main thread, as the real shell demands.
    EXPECT_EQ(app.off_main_thread_window_operations(), std::vector<std::string>{});
    // The leading dot is removed, so ".env" does not become a hidden file in the folder.
    EXPECT_EQ(answer_value(call(app, "bridge_explorer_save_file",
                                args(R"("path":"notes/.env","reveal":false)"))),
              Value((downloads() / "env").string()));
    // Nothing but the saved files is left in the folder.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(downloads())) ++entries;
    // The three are both copies of the report and "env"; a forgotten partial file would be a
    // fourth.
    EXPECT_EQ(entries, 3u);

    // A path that leaves the workspace is refused before any request; a failed download
    // writes nothing.
    EXPECT_EQ(failure(call(app, "bridge_explorer_save_file", args(R"("path":"../../etc/passwd")")))
                  .second,
              "invalid workspace path");
    service().truncate_once("files/download", "%PD", 100);
    auto cut = failure(call(app, "bridge_explorer_save_file", args(file)));
    // Some bytes had already arrived when the download broke off. The count that follows is still
    // 3, so neither a partial file nor an empty one under the next free name remains.
    EXPECT_TRUE(cut.second.starts_with("bridge workspace download: ")) << cut.second;
    entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(downloads())) ++entries;
    EXPECT_EQ(entries, 3u);
  });
}

TEST_F(BridgeExplorerFileCommandsTest, AFileManagerThatCannotBeAskedDoesNotUndoTheSave) {
  configure_downloads();
  with_app([&](shell::FakeApp& app) {
    // Saving and revealing are separate steps. The file is already written when the reveal fails,
    // so the command must still answer with its path.
    app.set_fail_reveal(true);
    auto saved = call(app, "bridge_explorer_save_file", args(R"("path":"docs/Report: Q1?.pdf")"));
    ASSERT_TRUE(saved.ok()) << saved.json();
    EXPECT_EQ(answer_value(saved), Value((downloads() / "Report_ Q1_.pdf").string()));
    EXPECT_EQ(read(downloads() / "Report_ Q1_.pdf"), "%PDF-1");
    EXPECT_TRUE(app.revealed_paths().empty());
  });
}

TEST_F(BridgeExplorerFileCommandsTest, TemporaryCopiesReplaceEachOtherInTheirCacheFolder) {
  with_app([&](shell::FakeApp& app) {
    std::string file = R"("path":"docs/Report: Q1?.pdf","temporary":true,"reveal":false)";
    auto first = answer_value(call(app, "bridge_explorer_save_file", args(file)));
    // The cache folder's name comes from the provider, the workspace and the path, hashed and cut
    // to 32 hex digits. The zero bytes between the parts keep pairs such as "ab" + "c" and "a" +
    // "bc" from giving the same key. They are added as characters, since a "\0" string literal
    // would append nothing.
    std::string key =
        base::crypto::sha256_hex(std::string("hosted") + '\0' + "w1" + '\0' + "docs/Report: Q1?.pdf")
            .substr(0, 32);
    fs::path expected =
        root_ / "cache" / "tamsi.messenger" / "media-preview" / key / "Report_ Q1_.pdf";
    EXPECT_EQ(first, Value(expected.string())) << base::json::to_json(first);
    // The content changes but none of the key's parts do, so the next save lands on the same path
    // and replaces the copy instead of adding a numbered one.
    service().put_file("w1", "docs/Report: Q1?.pdf", "%PDF-2");
    EXPECT_EQ(answer_value(call(app, "bridge_explorer_save_file", args(file))), first);
    EXPECT_EQ(read(expected), "%PDF-2");
    EXPECT_TRUE(app.revealed_paths().empty());
    // The copy is what "open with the local app" hands to the desktop.
    EXPECT_EQ(call(app, "open_local_file", R"({"path":)" + base::json::to_json(first) + "}").json(),
              "null");
    // The opened path is compared in its canonical form, with links in the temporary root
    // resolved.
    EXPECT_EQ(app.opened_paths(), std::vector<std::string>{fs::canonical(expected).string()});
    // Without a known Downloads folder a plain save fails and writes nothing.
    auto nowhere = failure(call(app, "bridge_explorer_save_file", args(R"("path":"notes/.env")")));
    // This test did not call configure_downloads(), while the temporary copies above worked
    // without it because they go to the cache.
    EXPECT_EQ(nowhere.first, "Storage");
    EXPECT_TRUE(nowhere.second.starts_with("resolve downloads dir: ")) << nowhere.second;
  });
}

TEST_F(BridgeExplorerFileCommandsTest, UploadsAChosenFileWithProgressOnce) {
  testkit::TempDir dir;
  // 300 * 1024 is 307200, and the three bytes of "end" make it 307203, the size expected below.
  // The different ending makes a lost tail visible in the hash.
  std::string content(300 * 1024, 'x');
  content += "end";
  std::ofstream(dir.path() / "data.bin", std::ios::binary) << content;
  with_app([&](shell::FakeApp& app) {
    std::string selection = describe(app, dir.path() / "data.bin");
    ASSERT_EQ(selection.size(), 36u);
    // The upload id is sent with blanks around it; the progress events below report it as "u1".
    auto uploaded = call(app, "bridge_explorer_upload_file", upload_args(" u1 ", selection, "docs"));
    ASSERT_TRUE(uploaded.ok()) << uploaded.json();
    // The last four members are null because the file was stored as it is and no archive was
    // unpacked.
    EXPECT_EQ(uploaded.json(),
              R"({"mode":"file","path":"docs/data.bin","size":307203,"sha256":")" +
                  base::crypto::sha256_hex(content) +
                  R"(","files":null,"directories":null,"extractedBytes":null,)"
                  R"("strippedFirstDirectory":null})");
    EXPECT_EQ(service().file("w1", "docs/data.bin"), content);
    auto sent = hs_->requests_to("POST", "/hosted/workspaces/w1/files/upload");
    ASSERT_EQ(sent.size(), 1u);
    // The null room id adds nothing to the query, while both flags are sent even when false.
    EXPECT_EQ(sent[0].query, "path=docs&filename=data.bin&auto_extract=false&"
                             "strip_first_directory=false");
    // The body goes out as it is read, of no length announced in advance.
    EXPECT_FALSE(sent[0].has_header("Content-Length"));
    EXPECT_EQ(sent[0].header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(last_event(app, "bridge-explorer-upload-progress"),
              R"({"uploadId":"u1","uploaded":307203,"total":307203})");
    // Progress goes to the window that made the call and is not broadcast to the others.
    for (const auto& e : app.emitted()) {
      if (e.event == "bridge-explorer-upload-progress") {
        EXPECT_EQ(e.target, "main");
      }
    }

    // The selection was used up; the upload id is free again.
    EXPECT_EQ(failure(call(app, "bridge_explorer_upload_file", upload_args("u1", selection, "docs"))),
              std::make_pair(std::string("InvalidArgument"),
                             std::string("upload file selection is invalid or expired")));
    auto state = app.state<commands::AppState>();
    ASSERT_TRUE(state);
    // Registering "u1" succeeds only if the id was given back, both after the upload and after the
    // refused second attempt.
    EXPECT_TRUE(state->workspace_uploads.register_upload("u1").has_value());
    // Takes back the registration that the line above made for the check.
    state->workspace_uploads.remove("u1", 1);
  });
}

// Progress starts at (0, total) for every send, grows by the percentage and ends at the total; an
// empty file reports its start as well.
TEST_F(BridgeExplorerFileCommandsTest, ProgressStartsAtZeroAndFollowsThePercentage) {
  testkit::TempDir dir;
  // Opening the stream is enough to create the file with no bytes in it.
  std::ofstream(dir.path() / "empty.txt", std::ios::binary);
  std::string content(1000 * 1024, 'z');
  std::ofstream(dir.path() / "big.bin", std::ios::binary) << content;
  with_app([&](shell::FakeApp& app) {
    auto progress_of = [&](std::string_view id) {
      std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
      for (const auto& e : app.emitted()) {
        // Both uploads report under the same event name, so the events are sorted out by the
        // upload id in their payload.
        if (e.event != "bridge-explorer-upload-progress") continue;
        auto v = base::json::parse(e.payload).value();
        if (*v.find("uploadId")->as_string() != id) continue;
        out.emplace_back(*v.find("uploaded")->as_u64(), *v.find("total")->as_u64());
      }
      return out;
    };
    std::string empty = describe(app, dir.path() / "empty.txt");
    ASSERT_TRUE(call(app, "bridge_explorer_upload_file", upload_args("e1", empty, "docs")).ok());
    // With 0 of 0 bytes the start is also the end, and it is reported once, not twice.
    EXPECT_EQ(progress_of("e1"), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}}));

    std::string big = describe(app, dir.path() / "big.bin");
    auto uploaded = call(app, "bridge_explorer_upload_file", upload_args("b1", big, "docs"));
    ASSERT_TRUE(uploaded.ok()) << uploaded.json();
    auto events = progress_of("b1");
    const std::uint64_t total = content.size();
    // The percentage takes 101 values from 0 to 100, so there must be at least that many events.
    ASSERT_GE(events.size(), 101u);
    EXPECT_EQ(events.front(), std::make_pair(std::uint64_t{0}, total));
    EXPECT_EQ(events.back(), std::make_pair(total, total));
    for (std::size_t i = 1; i < events.size(); ++i) {
      // Strictly greater, so no position is reported twice, not even the total at the end.
      EXPECT_GT(events[i].first, events[i - 1].first);
      // One per cent of 1024000 bytes is 10240, or two and a half blocks of 4096. A step may
      // therefore reach three blocks, 12288 bytes, but not more.
      EXPECT_LE(events[i].first - events[i - 1].first, 4096u * 3) << i;
    }
  });
}

// The signed-in account is asked for before the chosen file is looked at.
TEST_F(BridgeExplorerFileCommandsTest, WithoutASessionAnUploadFailsBeforeItsFileIsRead) {
  testkit::TempDir dir;
  std::ofstream(dir.path() / "gone.bin") << "12345";
  with_app(
      [&](shell::FakeApp& app) {
        // Describing a file works without a session, so the selection exists and the upload itself
        // has to ask for the account.
        std::string selection = describe(app, dir.path() / "gone.bin");
        ASSERT_FALSE(selection.empty());
        // With the file gone, an upload that looked at it first would fail over the missing file.
        // NotLoggedIn shows that the session comes first.
        fs::remove(dir.path() / "gone.bin");
        auto refused = call(app, "bridge_explorer_upload_file", upload_args("n1", selection, "docs"));
        EXPECT_EQ(failure(refused).first, "NotLoggedIn") << refused.json();
      },
      false);
}

// A send that fails is the upload's failure, not a Matrix error.
TEST_F(BridgeExplorerFileCommandsTest, ADroppedSendIsAFailedUpload) {
  testkit::TempDir dir;
  std::ofstream(dir.path() / "data.bin") << "12345";
  with_app([&](shell::FakeApp& app) {
    std::string selection = describe(app, dir.path() / "data.bin");
    testkit::Fault drop;
    drop.kind = testkit::Fault::Kind::Drop;
    hs_->fail("POST", "/hosted/workspaces/w1/files/upload", drop);
    auto dropped = call(app, "bridge_explorer_upload_file", upload_args("d1", selection, "docs"));
    // A dropped download reports Matrix instead; uploads have their own codes, which the window
    // can tell apart.
    EXPECT_EQ(failure(dropped).first, "WorkspaceUploadFailed") << dropped.json();
  });
}

// An answer whose body breaks off after its head is an answer that could not be read, not a send
// that failed.
TEST_F(BridgeExplorerFileCommandsTest, AnAnswerCutOffAfterItsHeadIsAnUnreadResponse) {
  // Declared outside with_app so that it takes in the log of the whole run and can be read after
  // the application has ended.
  LogCapture log;
  ASSERT_TRUE(log.installed());
  testkit::TempDir dir;
  std::ofstream(dir.path() / "data.bin") << "12345";
  with_app([&](shell::FakeApp& app) {
    std::string selection = describe(app, dir.path() / "data.bin");
    service().truncate_once("files/upload", R"({"mode":)", 100);
    auto cut = call(app, "bridge_explorer_upload_file", upload_args("c1", selection, "docs"));
    EXPECT_EQ(failure(cut).first, "WorkspaceUploadFailed") << cut.json();
  });
  // The window receives WorkspaceUploadFailed both here and for a dropped send, so the log is
  // where the two cases differ. The 5 is the size of "12345".
  EXPECT_TRUE(log.has({"WARN", "failed to read workspace upload response", "error=", "upload_bytes=5"}));
  EXPECT_FALSE(log.has({"workspace upload request failed"}));
}

TEST_F(BridgeExplorerFileCommandsTest, AnExpiredTokenIsRenewedAndTheWholeFileSentAgain) {
  testkit::TempDir dir;
  std::string content(70 * 1024, 'y');
  std::ofstream(dir.path() / "again.bin", std::ios::binary) << content;
  with_app([&](shell::FakeApp& app) {
    std::string selection = describe(app, dir.path() / "again.bin");
    // Asserted to be above 0, because without a token to expire the upload would pass at the first
    // attempt and the test would show nothing.
    ASSERT_GT(hs_->expire_access_tokens("@alice:localhost"), 0u);
    auto uploaded = call(app, "bridge_explorer_upload_file", upload_args("u9", selection, "docs"));
    ASSERT_TRUE(uploaded.ok()) << uploaded.json();
    auto sent = hs_->requests_to("POST", "/hosted/workspaces/w1/files/upload");
    ASSERT_EQ(sent.size(), 2u);
    // The first request has already consumed the file's stream. The second must start again at the
    // first byte, otherwise the bridge would store an empty or shortened file.
    EXPECT_EQ(sent[1].body, content);
    EXPECT_EQ(service().file("w1", "docs/again.bin"), content);
  });
}

TEST_F(BridgeExplorerFileCommandsTest, MapsTheBridgesRefusalsAndChecksBeforeSending) {
  testkit::TempDir dir;
  std::ofstream(dir.path() / "data.bin") << "12345";
  with_app([&](shell::FakeApp& app) {
    struct Case {
      std::string name;
      std::function<void()> arrange;
      std::string directory;
      bool extract;
      std::string code;
    };
    // The cases share one service and run in order. The file put by "taken" stays in docs, so the
    // later cases go to notes, and the limit of 4 bytes is not taken back. A 403 is mapped by its
    // status, the first 500 by the code in its body, and a 502 without a code becomes the general
    // failure. A 200 whose path leaves the workspace is a failure too.
    const std::vector<Case> cases = {
        {"taken", [&] { service().put_file("w1", "docs/data.bin", "old"); }, "docs", false,
         "WorkspaceUploadConflict"},
        {"too large", [&] { service().set_upload_limit(4); }, "notes", false,
         "WorkspaceUploadTooLarge"},
        {"archive", [] {}, "notes", true, "WorkspaceUploadUnsupported"},
        {"forbidden", [&] { service().answer_once("files/upload", 403, R"({"error":"no"})"); },
         "notes", false, "WorkspaceUploadPermissionDenied"},
        {"unsupported code",
         [&] { service().answer_once("files/upload", 500, R"({"code":"WORKSPACE_UPLOAD_UNSUPPORTED"})"); },
         "notes", false, "WorkspaceUploadUnsupported"},
        {"server down", [&] { service().answer_once("files/upload", 502, "down"); }, "notes", false,
         "WorkspaceUploadFailed"},
        {"unreadable success",
         [&] { service().answer_once("files/upload", 200, R"({"mode":"file","path":"../x"})"); },
         "notes", false, "WorkspaceUploadFailed"},
    };
    for (const auto& c : cases) {
      c.arrange();
      // A selection is good for one upload, so each case registers the file anew.
      std::string selection = describe(app, dir.path() / "data.bin");
      auto refused = failure(call(app, "bridge_explorer_upload_file",
                                  upload_args("u-" + c.name, selection, c.directory, c.extract)));
      EXPECT_EQ(refused.first, c.code) << c.name;
    }
    // The conflict of the first case has left the stored file alone.
    EXPECT_EQ(service().file("w1", "docs/data.bin"), "old");

    // Checked before anything is sent: the target folder, the upload id, a missing member.
    std::size_t before = hs_->requests_to("POST", ".*/files/upload").size();
    std::string selection = describe(app, dir.path() / "data.bin");
    EXPECT_EQ(failure(call(app, "bridge_explorer_upload_file", upload_args("  ", selection, "docs"))),
              std::make_pair(std::string("InvalidArgument"), std::string("upload id is required")));
    EXPECT_EQ(failure(call(app, "bridge_explorer_upload_file",
                           upload_args("u2", selection, "../outside")))
                  .second,
              "invalid workspace path");
    auto missing = call(app, "bridge_explorer_upload_file",
                        R"({"request":{"uploadId":"u3","provider":"hosted","workspaceId":"w1",)"
                        R"("directoryPath":"","selectionId":"x","autoExtract":false}})");
    EXPECT_FALSE(missing.ok());
    // The message names the member left out, so a missing flag is an error and does not silently
    // count as false.
    EXPECT_NE(missing.json().find("stripFirstDirectory"), std::string::npos) << missing.json();
    EXPECT_EQ(hs_->requests_to("POST", ".*/files/upload").size(), before);
  });
}

TEST_F(BridgeExplorerFileCommandsTest, ACancelledUploadEndsAtOnceAndFreesItsId) {
  testkit::TempDir dir;
  std::ofstream(dir.path() / "data.bin") << "12345";
  // The server holds the request until this signal is raised, which keeps the upload running for
  // as long as the test needs.
  auto release = std::make_shared<testkit::StopSignal>();
  hs_->fail("POST", "/hosted/workspaces/w1/files/upload", testkit::Fault::hold_until(release));
  with_app([&](shell::FakeApp& app) {
    std::string selection = describe(app, dir.path() / "data.bin");
    // Started with invoke() because call() hands back the finished answer, and this upload must
    // still be open while other commands run.
    auto running = app.invoke("main", "tovra://localhost/index.html", "bridge_explorer_upload_file",
                              upload_args("held", selection, "notes"));
    // Waits until the request has reached the server, so that the cancel below meets an upload
    // already being sent and not one that has yet to begin.
    ASSERT_TRUE(hs_->wait_for_requests("POST", "/hosted/workspaces/w1/files/upload", 1,
                                       std::chrono::seconds(30)));
    // A second upload under the running id is refused; a cancel of another id changes nothing.
    std::string other = describe(app, dir.path() / "data.bin");
    // A fresh selection is used, so the refusal can come only from the upload id that is in use.
    EXPECT_EQ(failure(call(app, "bridge_explorer_upload_file", upload_args("held", other, "notes"))),
              std::make_pair(std::string("InvalidArgument"),
                             std::string("upload id is already active")));
    // Cancelling an unknown id answers null like a successful cancel; the window need not know
    // whether the upload has already ended.
    EXPECT_EQ(call(app, "bridge_explorer_cancel_upload", R"({"uploadId":"other"})").json(), "null");
    EXPECT_FALSE(running.answered());
    EXPECT_EQ(call(app, "bridge_explorer_cancel_upload", R"({"uploadId":" held "})").json(), "null");
    // The server is still holding the request here, so an answer can arrive only if the cancel
    // ends the upload without waiting for the bridge.
    ASSERT_TRUE(pump_until(app, [&] { return running.answered(); }));
    EXPECT_EQ(failure(running).first, "WorkspaceUploadCancelled");
    // Raised after the cancelled answer has been seen. Earlier, the held upload could have
    // finished normally; later, the next upload to the same path could be held as well.
    release->raise();
    // The id is free for the next upload.
    std::string again = describe(app, dir.path() / "data.bin");
    auto next = call(app, "bridge_explorer_upload_file", upload_args("held", again, "docs"));
    EXPECT_TRUE(next.ok()) << next.json();
  });
}

TEST_F(BridgeExplorerFileCommandsTest, SettingsComeFromTheBridgeForARoom) {
  service().set_settings("w1", Value::object({{"downloadEnabled", true}, {"candidates", Value::array({})}}));
  with_app([&](shell::FakeApp& app) {
    auto settings =
        call(app, "bridge_explorer_get_settings", args(R"("roomId":" !r:localhost ")"));
    ASSERT_TRUE(settings.ok()) << settings.json();
    EXPECT_EQ(settings.json(), R"({"candidates":[],"downloadEnabled":true})");
    // The room id is trimmed and encoded, and the path is sent empty because the call names none.
    EXPECT_EQ(hs_->requests_to("GET", "/hosted/workspaces/w1/files/settings").back().query,
              "path=&room_id=%21r%3Alocalhost");
    std::size_t before = hs_->requests_to("GET", ".*/files/settings").size();
    // A blank room id is an error here, while the listing command simply leaves a blank optional
    // id out.
    EXPECT_EQ(failure(call(app, "bridge_explorer_get_settings", args(R"("roomId":"  ")"))),
              std::make_pair(std::string("InvalidArgument"), std::string("room id is required")));
    EXPECT_EQ(hs_->requests_to("GET", ".*/files/settings").size(), before);
    service().answer_once("files/settings", 200, "not json");
    auto broken = failure(call(app, "bridge_explorer_get_settings", args(R"("roomId":"!r")")));
    // A 200 with a body that cannot be parsed is reported under the operation's label instead of
    // being passed on to the window.
    EXPECT_TRUE(broken.second.starts_with("bridge workspace file settings: ")) << broken.second;
  });
}

TEST(BridgeWorkspaceFileRequestError, ATimedOutTransferIsLoggedWithItsErrorAndAction) {
  LogCapture log;
  ASSERT_TRUE(log.installed());
  // The transport error is put together by hand, so the mapping is tested without a server or a
  // real wait.
  base::http::HttpError late;
  late.kind = base::http::HttpErrorKind::Timeout;
  late.what = "GET https://hs.example/wexel/workspaces/w1/files/content";
  late.causes = {"operation timed out"};
  const mxc::Error timed_out = mxc::api::transport_error(late);
  auto error = matrix_core::client::bridge_facade::bridge_workspace_file_request_error(
      "bridge workspace content", timed_out);
  // A time-out gets a code of its own, unlike other failed transfers, which are reported as Matrix
  // errors.
  EXPECT_EQ(error.code(), "WorkspaceFileTransferTimedOut");
  EXPECT_TRUE(log.has({"bridge workspace file transfer timed out",
                       "error=\"" + timed_out.full_message() + "\"",
                       "action=\"bridge workspace content\""}));
  // An error answer is no time-out, a gateway's time-out included.
  const mxc::Error gateway = mxc::Error::from_http_status("GET /content", 504, "");
  // A 504 is an answer that did arrive, so it keeps the general text with the action's label in
  // front.
  EXPECT_EQ(matrix_core::client::bridge_facade::bridge_workspace_file_request_error(
                "bridge workspace content", gateway)
                .display(),
            "matrix error: bridge workspace content: " + gateway.full_message());
}

// Two uploads from two explorer windows: each window is told only of its own upload, in the
// event's compact form, as often as the upload reports.
TEST(UploadProgressEmitter, EachWindowHearsOnlyItsOwnUpload) {
  // An application without commands or windows is enough, since the emitter does nothing here but
  // emit events that the fake records.
  shell::FakeApp app(shell::AppBuilder{});
  auto first = commands::bridge_commands::emit_upload_progress(app, "bridge-explorer-a", "u1");
  auto second = commands::bridge_commands::emit_upload_progress(app, "bridge-explorer-b", "u2");
  // The calls alternate between the two uploads, so a target or id shared by both callbacks would
  // show up under the wrong window.
  first(65536, 1048576);
  second(0, 10);
  first(1048576, 1048576);
  std::map<std::string, std::vector<std::string>> heard;
  for (const auto& e : app.emitted()) {
    if (e.event == "bridge-explorer-upload-progress") heard[e.target].push_back(e.payload);
  }
  // Comparing whole maps also rules out events for a third window, and the lists keep the order in
  // which the reports were made.
  EXPECT_EQ(heard, (std::map<std::string, std::vector<std::string>>{
                       {"bridge-explorer-a",
                        {R"({"uploadId":"u1","uploaded":65536,"total":1048576})",
                         R"({"uploadId":"u1","uploaded":1048576,"total":1048576})"}},
                       {"bridge-explorer-b", {R"({"uploadId":"u2","uploaded":0,"total":10})"}}}));
}

}  // namespace
}  // namespace app::testing
