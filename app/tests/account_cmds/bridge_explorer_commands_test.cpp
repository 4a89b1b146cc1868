// The bridge explorer's browsing commands on the application against the test homeserver's
// bridge workspace service: listings, searches, metadata, text and git status as the window
// reads them, paths that would leave the workspace refused before anything is sent, and hostile
// or broken answers from the service.

#include <filesystem>
#include <fstream>

#include "account_cmds_fixture.hpp"
#include "app/commands/core/app_state.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/bridge_service.hpp"
#include "testkit/temp_dir.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// Drives the explorer's commands by name against a test bridge service and compares the exact
// JSON, the error code with its message, and the requests the homeserver recorded. The fixture
// fills workspace w1 with three files, and the tests then set git states, canned answers, cut-off
// bodies or dropped connections before a call. A path refused by the application itself fails as
// InvalidArgument with no request recorded, whereas a failure in the bridge's answer comes back
// under the code Matrix with a label naming the operation. The later tests cover size limits,
// files outside the tree, writes guarded by a revision, and the registration of local files for
// upload.
class BridgeExplorerCommandsTest : public AccountCommandsTest {
 protected:
  void SetUp() override {
    AccountCommandsTest::SetUp();
    // The expected listings depend on this tree: the root holds README.md and src, and src holds
    // lib and main.cpp, whose text is 14 bytes long. The base SetUp runs first because service()
    // goes through the inherited hs_.
    service().put_file("w1", "README.md", "hello");
    service().put_file("w1", "src/main.cpp", "int main() {}\n");
    service().put_file("w1", "src/lib/a.h", "#pragma once\n");
  }
  testkit::BridgeService& service() { return hs_->bridge_service(); }
  // Arguments naming workspace w1 at the provider, then `rest`.
  static std::string args(std::string_view rest) {
    // The text is pasted in without escaping. The prefix ends in a comma, so `rest` must hold at
    // least one member and no trailing comma.
    return R"({"provider":"wexel-bridge","workspaceId":"w1",)" + std::string(rest) + "}";
  }
  std::size_t service_requests() {
    // Counts GET requests for provider names that begin with "wexel"; the PUT of a write is not
    // included.
    return hs_->requests_to("GET", "/wexel.*/workspaces/.*").size();
  }
};

TEST_F(BridgeExplorerCommandsTest, BrowsesTheWorkspaceTree) {
  // The service has to answer under the same provider name that args() puts into the call.
  service().set_provider("wexel-bridge");
  service().set_git_status("w1",
                           {Value::object({{"name", " src/main.cpp "}, {"status", "modified"}}),
                            Value::object({{"name", "gone"}, {"status", "renamed"}})});
  with_app([&](shell::FakeApp& app) {
    // The room id is padded and the tunnel id is blank on purpose: the request checked below
    // carries the trimmed room id and no tunnel id at all.
    auto listing = call(app, "bridge_explorer_list_files",
                        args(R"("path":"src","roomId":" !r:localhost ","tunnelId":"  ")"));
    ASSERT_TRUE(listing.ok()) << listing.json();
    // The whole text is compared, so the member order and the explicit nulls are part of what the
    // window relies on. A directory has a null size, while main.cpp reports its 14 bytes.
    EXPECT_EQ(listing.json(),
              R"({"workspacePath":"/srv/workspaces","entries":[)"
              R"({"name":"lib","path":"src/lib","kind":"directory","size":null,"mimetype":null,)"
              R"("createdAt":null,"modifiedAt":"2026-01-02T03:04:05Z"},)"
              R"({"name":"main.cpp","path":"src/main.cpp","kind":"file","size":14,)"
              R"("mimetype":"text/plain","createdAt":null,"modifiedAt":"2026-01-02T03:04:05Z"}]})");
    EXPECT_EQ(hs_->requests_to("GET", "/wexel-bridge/workspaces/w1/files/list").back().query,
              "path=src&room_id=%21r%3Alocalhost");

    auto root = answer_value(call(app, "bridge_explorer_list_files", args(R"("path":"")")));
    ASSERT_NE(root.find("entries"), nullptr);
    // Two entries, README.md and src, show that an empty path means the root and that the listing
    // goes one level deep.
    EXPECT_EQ(root.find("entries")->as_array()->size(), 2u);

    EXPECT_EQ(call(app, "bridge_explorer_get_content", args(R"("path":"src/main.cpp")")).json(),
              R"("int main() {}\n")");
    auto meta = call(app, "bridge_explorer_get_metadata", args(R"("path":"README.md")"));
    ASSERT_TRUE(meta.ok()) << meta.json();
    EXPECT_TRUE(meta.json().starts_with(R"({"name":"README.md","path":"README.md","kind":"file",)"))
        << meta.json();
    // For a file that is no link the member is left out altogether, unlike the null members of a
    // listing entry.
    EXPECT_EQ(meta.json().find("symlinkTarget"), std::string::npos);

    // The blanks around the keyword must not take part in the match, since main.cpp holds " main "
    // with blanks on both sides neither in its name nor in its text.
    auto found = call(app, "bridge_explorer_search_files", args(R"("keyword":" main ")"));
    ASSERT_TRUE(found.ok()) << found.json();
    EXPECT_NE(found.json().find(R"("path":"src/main.cpp")"), std::string::npos);

    // Of the two states set above one entry is left: " src/main.cpp " with its name trimmed. The
    // entry with the status "renamed" does not reach the window.
    EXPECT_EQ(call(app, "bridge_explorer_get_git_status",
                   args(R"("path":"","refreshToken":"  ","sourceType":"wexel")"))
                  .json(),
              R"({"entries":[{"name":"src/main.cpp","kind":"file","status":"modified"}]})");
    // A blank refresh token is dropped from the query, but an empty path is still sent as "path=".
    EXPECT_EQ(hs_->requests_to("GET", "/wexel-bridge/workspaces/w1/files/git-status").back().query,
              "path=&source_type=wexel");
  });
}

TEST_F(BridgeExplorerCommandsTest, RefusesPathsThatLeaveTheWorkspaceBeforeSending) {
  service().set_provider("wexel-bridge");
  with_app([&](shell::FakeApp& app) {
    // Taken before the loops and compared after them: ten paths through six commands make 60
    // refusals, and the count of requests must not have moved.
    std::size_t before = service_requests();
    // The spellings cover parent steps at the start and in the middle, an absolute path with a
    // parent step, a home path, backslashes, percent-encoded dots and slashes in both letter
    // cases, and a drive letter. The backslashes are escaped once for C++ and once for JSON, so
    // the command receives src\..\x. The last path would stay inside the workspace and is refused
    // for its "." segment all the same.
    const char* paths[] = {"..",         "../../etc/passwd", "src/../../x", "/etc/../shadow",
                           "~/.ssh",     "src\\\\..\\\\x",   "..%2fetc",    "%2E%2E/x",
                           "C:/Windows", "src/./main.cpp"};
    for (const char* path : paths) {
      for (const char* command :
           {"bridge_explorer_list_files", "bridge_explorer_get_content",
            "bridge_explorer_get_metadata", "bridge_explorer_get_git_status",
            "bridge_explorer_preview_file", "bridge_explorer_download_file"}) {
        auto refused = call(app, command, args(std::string(R"("path":")") + path + "\""));
        EXPECT_EQ(failure(refused), std::make_pair(std::string("InvalidArgument"),
                                                   std::string("invalid workspace path")))
            << command << " " << path << ": " << refused.json();
      }
    }
    EXPECT_EQ(service_requests(), before);
  });
}

TEST_F(BridgeExplorerCommandsTest, AsksTheBridgeForAnAbsolutePathAsGiven) {
  service().set_provider("wexel-bridge");
  with_app([&](shell::FakeApp& app) {
    // The bridge decides whether an absolute path lies in the workspace; this one says no.
    auto refused =
        failure(call(app, "bridge_explorer_get_metadata", args(R"("path":"/etc/shadow")")));
    // The path has no parent step, so it passes the check that stops "/etc/../shadow" in the test
    // above, and the failure carries the bridge's own status 400.
    EXPECT_EQ(refused.first, "Matrix");
    EXPECT_NE(refused.second.find("[400]"), std::string::npos) << refused.second;
    EXPECT_EQ(hs_->requests_to("GET", "/wexel-bridge/workspaces/w1/files/metadata").back().query,
              "path=%2Fetc%2Fshadow");

    // An absolute directory's answer keeps its absolute entries.
    service().answer_once("files/list", 200,
                          R"({"entries":[{"path":"/srv/demo/a.md"},{"path":"/srv/../etc"}]})");
    // The canned answer set just above is used up by this call. One of its two entries is a plain
    // absolute path and the other climbs with "..".
    auto listing = call(app, "bridge_explorer_list_files", args(R"("path":"/srv/demo")"));
    ASSERT_TRUE(listing.ok()) << listing.json();
    EXPECT_NE(listing.json().find(R"("path":"/srv/demo/a.md")"), std::string::npos);
    // "/srv/../etc" has been dropped, so "etc" occurs nowhere in the answer.
    EXPECT_EQ(listing.json().find("etc"), std::string::npos);
    EXPECT_EQ(hs_->requests_to("GET", "/wexel-bridge/workspaces/w1/files/list").back().query,
              "path=%2Fsrv%2Fdemo");
  });
}

TEST_F(BridgeExplorerCommandsTest, SurvivesHostileAndBrokenAnswers) {
  service().set_provider("wexel-bridge");
  with_app([&](shell::FakeApp& app) {
    // Entries that name places outside the workspace are dropped, their neighbours kept.
    service().answer_once(
        "files/list", 200,
        R"({"entries":[{"name":"ok.txt"},{"name":"../../.bashrc"},)"
        R"({"path":"/etc/passwd"},{"path":"a/%2e%2e/%2e%2e/b"},{"name":"last"}]})");
    // The workspace has no docs folder; the canned answer stands in for it. An entry that has a
    // name and no path is placed under the folder asked for, so "ok.txt" comes back as
    // "docs/ok.txt".
    auto listing = call(app, "bridge_explorer_list_files", args(R"("path":"docs")"));
    ASSERT_TRUE(listing.ok()) << listing.json();
    EXPECT_NE(listing.json().find(R"("path":"docs/ok.txt")"), std::string::npos);
    // "last" stands behind the three refused entries, so finding it shows that a refused entry
    // does not end the reading of the list.
    EXPECT_NE(listing.json().find(R"("path":"docs/last")"), std::string::npos);
    EXPECT_EQ(listing.json().find("bashrc"), std::string::npos);
    EXPECT_EQ(listing.json().find("passwd"), std::string::npos);
    // The entry "a/%2e%2e/%2e%2e/b" climbs out with encoded dots, so the check must see through
    // the encoding in answers as it does in arguments.
    EXPECT_EQ(listing.json().find("%2e"), std::string::npos);

    // A metadata answer for a link that points out of the workspace is refused.
    service().answer_once("files/metadata", 200, R"({"symlinkTargetPath":"../../etc"})");
    auto link = failure(call(app, "bridge_explorer_get_metadata", args(R"("path":"l")")));
    // The code is Matrix and not InvalidArgument, because the path sent was acceptable and the
    // answer was not.
    EXPECT_EQ(link, std::make_pair(std::string("Matrix"),
                                   std::string("bridge workspace metadata: the link target "
                                               "leaves the workspace")));

    // A listing past the entry bound fails whole.
    std::string huge = "[";
    // The loop includes its upper end, so it writes 100001 entries, the number quoted in the
    // message below; the first one goes without a comma. The body is a bare array rather than an
    // object with "entries", and it is still counted as a listing.
    for (int i = 0; i <= 100'000; ++i) huge += i ? R"(,{"name":"f"})" : R"({"name":"f"})";
    service().answer_once("files/list", 200, huge + "]");
    auto over = failure(call(app, "bridge_explorer_list_files", args(R"("path":"")")));
    EXPECT_EQ(over.first, "Matrix");
    EXPECT_TRUE(over.second.starts_with("bridge workspace list: the answer lists 100001 entries"))
        << over.second;

    // A body cut off mid-answer and a failed status.
    service().truncate_once("files/content", "int ma", 100);
    auto cut = failure(call(app, "bridge_explorer_get_content", args(R"("path":"src/main.cpp")")));
    EXPECT_EQ(cut.first, "Matrix");
    EXPECT_TRUE(cut.second.starts_with("bridge workspace content: ")) << cut.second;
    service().truncate_once("files/list", R"({"entries":[{"name":"a"},)", 50);
    // The text sent before the cut holds one complete entry. It must not come back as a short
    // listing, because the window could not tell that files are missing.
    EXPECT_EQ(failure(call(app, "bridge_explorer_list_files", args(R"("path":"")"))).first,
              "Matrix");
    service().answer_once("files/list", 500, R"({"error":{"code":"boom","message":"down"}})");
    auto down = failure(call(app, "bridge_explorer_list_files", args(R"("path":"")")));
    EXPECT_TRUE(
        down.second.starts_with("bridge workspace list: the server returned an error: [500]"))
        << down.second;
    // Text that is not UTF-8.
    service().answer_once("files/content", 200, "ok\xff");
    // The byte 0xff cannot occur in UTF-8, and this command answers a JSON string, so the content
    // is refused as a whole. Such files go through preview or download, which answer bytes.
    auto binary = failure(call(app, "bridge_explorer_get_content", args(R"("path":"README.md")")));
    EXPECT_TRUE(binary.second.starts_with("bridge workspace content is not utf-8: "))
        << binary.second;

    // The service's own refusal of an unknown workspace reaches the window as the error.
    auto unknown = failure(call(app, "bridge_explorer_list_files",
                                R"({"provider":"wexel-bridge","workspaceId":"nope","path":""})"));
    // The arguments are written out in full here because args() fixes the workspace to w1.
    EXPECT_NE(unknown.second.find("[404]"), std::string::npos) << unknown.second;
  });
}

TEST_F(BridgeExplorerCommandsTest, PreviewsAndDownloadsWithinTheWindowsLimit) {
  service().set_provider("wexel-bridge");
  // The length is given because the content begins with a zero byte; without it the string would
  // end there and the file would be empty.
  service().put_file("w1", "bin/blob", std::string("\x00\xff\x41", 3));
  with_app([&](shell::FakeApp& app) {
    // Without "binary" the bytes come as a JSON array of numbers next to their content type: 0x00,
    // 0xff and 0x41 become 0, 255 and 65.
    EXPECT_EQ(call(app, "bridge_explorer_preview_file", args(R"("path":"bin/blob")")).json(),
              R"({"bytes":[0,255,65],"contentType":"text/plain; charset=utf-8"})");
    auto raw = call(app, "bridge_explorer_download_file",
                    args(R"("path":"bin/blob","binary":true,"maxBytes":3)"));
    // With "binary" set the answer holds raw bytes instead of JSON. The limit of 3 equals the
    // file's size, so a file that just fits is let through.
    ASSERT_EQ(raw.answer().kind, shell::Answer::Kind::Bytes) << raw.json();
    EXPECT_EQ(raw.answer().bytes, (shell::Bytes{0x00, 0xff, 0x41}));
    EXPECT_EQ(hs_->requests_to("GET", "/wexel-bridge/workspaces/w1/files/download").size(), 1u);

    for (const char* command : {"bridge_explorer_preview_file", "bridge_explorer_download_file"}) {
      // One byte below the size is enough for a refusal: 3 bytes against a limit of 2. The window
      // receives a fixed word as the message, not a sentence.
      EXPECT_EQ(failure(call(app, command, args(R"("path":"bin/blob","maxBytes":2)"))),
                std::make_pair(std::string("InvalidArgument"), std::string("PREVIEW_TOO_LARGE")))
          << command;
    }
    // A limit of 0 counts as a real limit and not as "no limit".
    EXPECT_EQ(failure(call(app, "bridge_explorer_preview_file",
                           args(R"("path":"bin/blob","binary":true,"maxBytes":0)")))
                  .second,
              "PREVIEW_TOO_LARGE");

    // A download cut off by the service answers an error, never the bytes that came.
    service().truncate_once("files/download", "partial", 1000);
    auto cut =
        call(app, "bridge_explorer_download_file", args(R"("path":"bin/blob","binary":true)"));
    // The kind is checked first, since a part of a file delivered as Bytes would look like a
    // complete download.
    EXPECT_NE(cut.answer().kind, shell::Answer::Kind::Bytes);
    EXPECT_TRUE(failure(cut).second.starts_with("bridge workspace download: ")) << cut.json();
    auto bad =
        call(app, "bridge_explorer_preview_file", args(R"("path":"bin/blob","maxBytes":-1)"));
    EXPECT_FALSE(bad.ok());
  });
}

// The window's limit bounds the file it is answered, not the service's error: a refusal longer
// than the limit is still the refusal, told by the Matrix client's send with its status.
TEST_F(BridgeExplorerCommandsTest, AnErrorAnswerLongerThanTheLimitIsTheServicesError) {
  service().set_provider("wexel-bridge");
  service().put_file("w1", "bin/blob", "abc");
  // At 64 bytes the refusal is far over the limit of 2 used below. Were the limit applied to error
  // bodies, the window would be told PREVIEW_TOO_LARGE and the 404 would be lost.
  const std::string refusal(64, 'x');
  struct Case {
    const char* command;
    const char* endpoint;
    const char* label;
  };
  const Case cases[] = {
      {"bridge_explorer_preview_file", "files/preview", "bridge workspace preview"},
      {"bridge_explorer_download_file", "files/download", "bridge workspace download"}};
  with_app([&](shell::FakeApp& app) {
    for (const Case& c : cases) {
      service().answer_once(c.endpoint, 404, refusal);
      auto refused = failure(call(app, c.command, args(R"("path":"bin/blob","maxBytes":2)")));
      EXPECT_EQ(refused.first, "Matrix") << c.command;
      EXPECT_TRUE(refused.second.starts_with(std::string(c.label) + ": ")) << refused.second;
      // The body is not JSON, so the status is what the message has to offer.
      EXPECT_NE(refused.second.find("HTTP status 404"), std::string::npos) << refused.second;
    }
  });
}

// The file transfers go through the Matrix client's own send, once: an error answer of the
// bridge is told by the client's text, and a connection that drops unanswered is not tried again.
TEST_F(BridgeExplorerCommandsTest, FileTransfersAreSentOnceByTheMatrixClient) {
  service().set_provider("wexel-bridge");
  struct Case {
    const char* command;
    const char* endpoint;
    const char* label;
  };
  const Case cases[] = {{"bridge_explorer_get_content", "content", "bridge workspace content"},
                        {"bridge_explorer_download_file", "download", "bridge workspace download"}};
  with_app([&](shell::FakeApp& app) {
    for (const Case& c : cases) {
      // The short endpoint name serves twice: in this full path for the fault and the request
      // count, and after "files/" for the canned answer.
      const std::string path = std::string("/wexel-bridge/workspaces/w1/files/") + c.endpoint;
      service().answer_once(std::string("files/") + c.endpoint, 502,
                            R"({"errcode":"M_UNKNOWN","error":"bridge down"})");
      auto refused = failure(call(app, c.command, args(R"("path":"README.md")")));
      EXPECT_EQ(refused.first, "Matrix") << c.command;
      EXPECT_TRUE(refused.second.starts_with(std::string(c.label) + ": ")) << refused.second;
      // The client builds this text from the status, the errcode and the error member of the body.
      EXPECT_NE(refused.second.find("HTTP status 502 M_UNKNOWN (bridge down)"), std::string::npos)
          << refused.second;
      // That wording belongs to the listing, metadata and write commands, as in "the server
      // returned an error: [500]". Finding it here would mean that the transfer took their route.
      EXPECT_EQ(refused.second.find("the server returned an error"), std::string::npos);

      // The 502 above was recorded under the same path. Without this the count below would be 2
      // even though the dropped request was sent once.
      hs_->clear_requests();
      hs_->fail("GET", path, testkit::Fault::drop(), 1);
      auto dropped = failure(call(app, c.command, args(R"("path":"README.md")")));
      EXPECT_EQ(dropped.first, "Matrix") << c.command;
      EXPECT_TRUE(dropped.second.starts_with(std::string(c.label) + ": ")) << dropped.second;
      // A second attempt would show up as a second request for this path.
      EXPECT_EQ(hs_->requests_to("GET", path).size(), 1u) << c.command;
    }
  });
}

TEST_F(BridgeExplorerCommandsTest, ReachesFilesOutsideTheTreeThroughTheBridgeOnly) {
  service().set_provider("wexel-bridge");
  // The file lies outside the workspace tree, so the ordinary commands do not list it; the
  // external commands ask for it by its absolute path.
  service().put_external_file("w1", "/tmp/out/report.txt", "done\n");
  with_app([&](shell::FakeApp& app) {
    // The bridge names these paths; the platform route is never taken for them.
    std::string file = R"("path":"/tmp/out/report.txt","sourceType":"wexel")";
    EXPECT_EQ(call(app, "bridge_explorer_get_external_file_content", args(file)).json(),
              R"("done\n")");
    auto meta = call(app, "bridge_explorer_get_external_file_metadata", args(file));
    ASSERT_TRUE(meta.ok()) << meta.json();
    EXPECT_TRUE(meta.json().starts_with(R"({"name":"report.txt","path":"/tmp/out/report.txt",)"))
        << meta.json();
    // "done\n" is five bytes, 100, 111, 110, 101 and 10, so a limit of 5 lets it through and the
    // limit of 4 below does not.
    EXPECT_EQ(
        call(app, "bridge_explorer_download_external_file", args(file + R"(,"maxBytes":5)")).json(),
        R"({"bytes":[100,111,110,101,10],"contentType":"application/octet-stream"})");
    EXPECT_EQ(failure(call(app, "bridge_explorer_download_external_file",
                           args(file + R"(,"maxBytes":4)")))
                  .second,
              "PREVIEW_TOO_LARGE");
    // This is the query of the last download. It carries the path and the source type but no
    // limit: maxBytes is applied on the application's side.
    EXPECT_EQ(hs_->requests_to("GET", "/wexel-bridge/workspaces/w1/files/external/.*").back().query,
              "path=%2Ftmp%2Fout%2Freport.txt&source_type=wexel");
    auto missing = failure(
        call(app, "bridge_explorer_get_external_file_content", args(R"("path":"/tmp/none")")));
    // The label tells an external read apart from "bridge workspace content", the label of a read
    // inside the tree.
    EXPECT_TRUE(missing.second.starts_with("bridge workspace external content: "))
        << missing.second;
  });
}

TEST_F(BridgeExplorerCommandsTest, WritesOnlyOverTheRevisionTheEditorRead) {
  service().set_provider("wexel-bridge");
  with_app([&](shell::FakeApp& app) {
    // A revision is computed from the content, so the test can name the one an editor would hold
    // after reading "hello" without reading the file first.
    std::string read = testkit::BridgeService::revision_of("hello");
    auto written = call(app, "bridge_explorer_write_content",
                        args(R"("path":"README.md","content":"hello, world","expectedRevision":")" +
                             read + R"(","sourceType":"wexel")"));
    ASSERT_TRUE(written.ok()) << written.json();
    // The answer gives the revision of the new text, which an editor needs for its next save;
    // "hello, world" is 12 bytes long.
    EXPECT_EQ(written.json(), R"({"revision":")" +
                                  testkit::BridgeService::revision_of("hello, world") +
                                  R"(","size":12,"modifiedAt":"2026-01-02T03:04:06Z"})");
    EXPECT_EQ(service().file("w1", "README.md"), "hello, world");
    // The same stale revision again: the bridge refuses and nothing changes.
    auto stale = failure(
        call(app, "bridge_explorer_write_content",
             args(R"("path":"README.md","content":"lost","expectedRevision":")" + read + "\"")));
    // The file now has the revision of "hello, world", so the one computed from "hello" no longer
    // matches and the bridge answers 409.
    EXPECT_EQ(stale.first, "Matrix");
    EXPECT_TRUE(stale.second.starts_with(
        "bridge workspace write content: the server returned an error: [409]"))
        << stale.second;
    // Had the stale write gone through, the file would read "lost" and the earlier save would be
    // gone.
    EXPECT_EQ(service().file("w1", "README.md"), "hello, world");
    EXPECT_EQ(failure(call(app, "bridge_explorer_write_content",
                           args(R"("path":"../README.md","content":"x","expectedRevision":"r")")))
                  .second,
              "invalid workspace path");
    // The write names the conversation and the environment it was opened on.
    auto on_environment = call(
        app, "bridge_explorer_write_content",
        args(R"("path":"README.md","content":"hi","expectedRevision":")" +
             testkit::BridgeService::revision_of("hello, world") +
             R"(","conversationId":"c1","source":"EXECUTION","executionEnvironmentId":"env-1")"));
    // This write passes because it sends the revision of "hello, world", the text the file has
    // held since the first write.
    ASSERT_TRUE(on_environment.ok()) << on_environment.json();
    // The context travels in the query, in this order; the new text and the expected revision do
    // not appear there.
    EXPECT_EQ(hs_->requests_to("PUT", "/wexel-bridge/workspaces/w1/files/content").back().query,
              "path=README.md&conversationId=c1&source=EXECUTION&executionEnvironmentId=env-1");
    EXPECT_EQ(service().file("w1", "README.md"), "hi");
  });
}

TEST_F(BridgeExplorerCommandsTest, DescribesLocalFilesUnderNewSelectionIds) {
  testkit::TempDir dir;
  auto file = dir.path() / "notes.txt";
  // The stream is a temporary that closes at the end of the statement, so the five bytes are on
  // disk before the command looks at the file.
  std::ofstream(file) << "12345";
  std::filesystem::create_symlink(file, dir.path() / "link");
  std::filesystem::create_directory(dir.path() / "folder");
  with_app([&](shell::FakeApp& app) {
    std::string link = (dir.path() / "link").string();
    std::string folder = (dir.path() / "folder").string();
    std::string gone = (dir.path() / "gone").string();
    // A file the user never chose in the file dialog is not read, and nothing is registered.
    EXPECT_EQ(failure(call(app, "bridge_explorer_describe_local_files",
                           R"({"paths":[")" + file.string() + R"("]})")),
              std::make_pair(std::string("InvalidArgument"),
                             "upload source was not chosen in the file dialog: " + file.string()));
    // The folder and the missing path are picked as well. Otherwise their refusals further down
    // would come from the file dialog check and not from the look at the file itself.
    pick_files(app, {file.string(), link, folder, gone});
    auto described =
        answer_value(call(app, "bridge_explorer_describe_local_files",
                          R"({"paths":[")" + file.string() + R"(",")" + link + R"("]})"));
    const auto* items = described.as_array();
    ASSERT_TRUE(items != nullptr && items->size() == 2u) << base::json::to_json(described);
    std::string first = *(*items)[0].find("selectionId")->as_string();
    std::string second = *(*items)[1].find("selectionId")->as_string();
    EXPECT_EQ(first.size(), 36u);
    // Both paths lead to notes.txt, yet the ids differ: an id stands for one selection, not for a
    // file.
    EXPECT_NE(first, second);
    // A link is described under the path sent and its target's name.
    EXPECT_EQ(*(*items)[1].find("path")->as_string(), link);
    EXPECT_EQ(*(*items)[1].find("name")->as_string(), "notes.txt");
    // The size is that of the target, the five bytes of notes.txt, and not that of the link.
    EXPECT_EQ(*(*items)[1].find("size")->as_u64(), 5u);

    auto state = app.state<commands::AppState>();
    ASSERT_TRUE(state);
    // Two and not three: the call refused before the files were picked has left nothing behind.
    std::size_t registered = state->workspace_upload_selections.size();
    EXPECT_EQ(registered, 2u);
    // A folder or a missing path among the paths registers none of them.
    EXPECT_EQ(failure(call(app, "bridge_explorer_describe_local_files",
                           R"({"paths":[")" + file.string() + R"(",")" + folder + R"("]})")),
              std::make_pair(std::string("InvalidArgument"),
                             "upload source is not a regular file: " + folder));
    // A missing path fails as Storage, while the folder above is an InvalidArgument.
    EXPECT_EQ(failure(call(app, "bridge_explorer_describe_local_files",
                           R"({"paths":[")" + gone + R"("]})"))
                  .first,
              "Storage");
    // In the call with the folder the valid file came first. An unchanged count shows that it was
    // not registered before the folder was refused.
    EXPECT_EQ(state->workspace_upload_selections.size(), registered);
    // An empty list of paths is no error and gives an empty array.
    EXPECT_EQ(call(app, "bridge_explorer_describe_local_files", R"({"paths":[]})").json(), "[]");
  });
}

TEST_F(BridgeExplorerCommandsTest, ChecksArgumentsAndTheAccountFirst) {
  with_app([&](shell::FakeApp& app) {
    std::size_t before = service_requests();
    EXPECT_EQ(
        failure(call(app, "bridge_explorer_list_files",
                     R"({"provider":"we xel","workspaceId":"w1","path":""})")),
        std::make_pair(std::string("InvalidArgument"), std::string("invalid bridge provider")));
    EXPECT_EQ(
        failure(call(app, "bridge_explorer_list_files",
                     R"({"provider":"wexel","workspaceId":"  ","path":""})")),
        std::make_pair(std::string("InvalidArgument"), std::string("workspace id is required")));
    // The keyword is measured after trimming, so three blanks count as a length of 0 and fall
    // below the minimum of 1.
    EXPECT_EQ(failure(call(app, "bridge_explorer_search_files",
                           R"({"provider":"wexel","workspaceId":"w1","keyword":"   "})"))
                  .second,
              "bridge workspace search keyword must be between 1 and 256 characters");
    auto missing =
        call(app, "bridge_explorer_list_files", R"({"provider":"wexel","workspaceId":"w1"})");
    // Leaving the path out differs from sending it empty: "" asks for the root, while a missing
    // member is an argument error that names it.
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.json().find("path"), std::string::npos) << missing.json();
    // A platform workspace is read from its platform, never from the bridge.
    auto direct = call(app, "bridge_explorer_list_files",
                       R"({"provider":"x","workspaceId":"w1","path":"","sourceType":"tovra"})");
    EXPECT_FALSE(direct.ok()) << direct.json();
    EXPECT_EQ(service_requests(), before);
  });
  with_app(
      [&](shell::FakeApp& app) {
        // The provider is the same malformed "we xel" that gives InvalidArgument above. Without an
        // account the answer is NotLoggedIn, so the account is checked before the arguments'
        // contents.
        EXPECT_EQ(failure(call(app, "bridge_explorer_list_files",
                               R"({"provider":"we xel","workspaceId":"w1","path":""})"))
                      .first,
                  "NotLoggedIn");
      },
      /*signed_in=*/false);
}

}  // namespace
}  // namespace app::testing
