// A platform workspace in the bridge explorer with alice signed in: its files listed, searched,
// read, previewed and downloaded through the explorer commands from the platform's own file
// API, its settings, and the platform session an organisation switch leaves behind.

#include "base/runtime/testing.hpp"
#include "matrix_core/client/platform_facade/platform_profile.hpp"
#include "matrix_core/platform_api/core_platform_get.hpp"
#include "platform_commands_fixture.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// Every test starts from the same workspace ws-1: one folder, docs, holding a text file of seven
// bytes and a PNG of six. The sizes, revision and types expected in the answers come from this
// seeding, so a change here must be carried into those strings.
class PlatformWorkspaceFilesTest : public PlatformCommandsTest {
 protected:
  // The base SetUp has to run first: it starts the platform and fills platform_, which every call
  // below goes through.
  void SetUp() override {
    PlatformCommandsTest::SetUp();
    // downloadEnabled is false on purpose: the settings test expects it back as downloadAllowed
    // false.
    platform_->add_workspace(
        Value::object({{"id", "ws-1"}, {"name", "Docs"}, {"downloadEnabled", false}}),
        {"@alice:localhost"});
    platform_->add_workspace_file("ws-1", "PRIMARY", testkit::PlatformService::folder("docs"));
    // "# Hello" is 7 bytes long, which the listing reports as size 7 and which exceeds the
    // maxBytes of 3 in the download check. The revision r3 comes back in the metadata.
    platform_->add_workspace_file(
        "ws-1", "PRIMARY", testkit::PlatformService::file("docs/readme.md", "# Hello", "r3"));
    // The length is given as 6 because the first byte is the escape \x89: 137, then P, N, G,
    // carriage return and line feed.
    platform_->add_workspace_file(
        "ws-1", "PRIMARY",
        testkit::PlatformService::file("docs/logo.png", std::string("\x89PNG\r\n", 6), "v1",
                                       "image/png"));
  }
  // Arguments naming the platform workspace, then `rest`.
  static std::string args(std::string_view rest) {
    // `rest` is pasted in as raw JSON members without any escaping, so callers write their own
    // quotes and JSON escapes. The comma is added only when there is something to follow: args("")
    // closes the object right after sourceType. This overload hides the base fixture's args, which
    // takes a list of members.
    return R"({"provider":"wexel-bridge","workspaceId":"ws-1","sourceType":"wexel")" +
           std::string(rest.empty() ? "" : ",") + std::string(rest) + "}";
  }
  // The list is returned by value, so a result kept from earlier does not grow and can be compared
  // with a later one.
  std::vector<testkit::RecordedRequest> platform_requests() {
    return platform_->server().requests();
  }
};

TEST_F(PlatformWorkspaceFilesTest, BrowsesSearchesReadsAndDownloadsFromThePlatform) {
  with_app([&](shell::FakeApp& app) {
    // An empty path stands for the root of the workspace, where the seeded folder shows up as a
    // directory.
    auto root = call(app, "bridge_explorer_list_files", args(R"("path":"")"));
    ASSERT_TRUE(root.ok()) << root.json();
    EXPECT_NE(root.json().find(R"("name":"docs","path":"docs","kind":"directory")"),
              std::string::npos)
        << root.json();
    auto listing = call(app, "bridge_explorer_list_files", args(R"("path":"docs")"));
    ASSERT_TRUE(listing.ok()) << listing.json();
    EXPECT_NE(listing.json().find(R"("path":"docs/readme.md","kind":"file","size":7,)"
                                  R"("mimetype":"text/markdown")"),
              std::string::npos)
        << listing.json();

    // The blanks around the keyword are part of the check: the file is found only if they are
    // trimmed before the search.
    auto found = call(app, "bridge_explorer_search_files", args(R"("keyword":" readme ")"));
    ASSERT_TRUE(found.ok()) << found.json();
    EXPECT_NE(found.json().find(R"("path":"docs/readme.md")"), std::string::npos) << found.json();

    auto meta = call(app, "bridge_explorer_get_metadata", args(R"("path":"docs/readme.md")"));
    ASSERT_TRUE(meta.ok()) << meta.json();
    // The text file is readable but not writable, and its revision is the seeded one.
    EXPECT_NE(
        meta.json().find(R"("classification":"text","canReadContent":true,)"
                         R"("contentReadError":null,"revision":"r3","canWriteContent":false)"),
        std::string::npos)
        << meta.json();

    // The content is answered as a JSON string, hence the quotes inside the expected text.
    EXPECT_EQ(call(app, "bridge_explorer_get_content", args(R"("path":"docs/readme.md")")).json(),
              R"("# Hello")");
    auto preview = call(app, "bridge_explorer_preview_file", args(R"("path":"docs/logo.png")"));
    ASSERT_TRUE(preview.ok()) << preview.json();
    // The preview gives its bytes as decimal numbers: 0x89 is 137, and the closing carriage return
    // and line feed are 13 and 10.
    EXPECT_EQ(preview.json(), R"({"bytes":[137,80,78,71,13,10],"contentType":"image/png"})");
    // Seven bytes against a limit of three: the answer must be the size refusal, although the
    // workspace also has downloads disabled.
    auto download =
        call(app, "bridge_explorer_download_file", args(R"("path":"docs/readme.md","maxBytes":3)"));
    EXPECT_EQ(failure(download).second, "PREVIEW_TOO_LARGE") << download.json();

    auto missing = call(app, "bridge_explorer_get_content", args(R"("path":"docs/none.md")"));
    // The platform's refusal reaches the caller as a Matrix error whose text is the status in
    // brackets followed by the body.
    EXPECT_EQ(failure(missing),
              std::make_pair(std::string("Matrix"), std::string(R"([404] {"error":"not_found"})")));
    auto outside = call(app, "bridge_explorer_get_content", args(R"("path":"../secrets")"));
    EXPECT_EQ(
        failure(outside).second,
        R"([400] {"code":"invalid_workspace_context","error":"Invalid workspace file context"})");

    // Every request went to the platform with its token, none to the bridge.
    EXPECT_TRUE(hs_->requests_to("GET", "/wexel-bridge/.*").empty());
    for (const auto& r : platform_requests()) {
      EXPECT_TRUE(r.header("Authorization").starts_with("Bearer ")) << r.path;
    }
  });
}

// The core's own platform GETs, with an access for the signed-in account: the profile read as
// its envelope, the raw body under a byte limit, and a GET where only success matters.
TEST_F(PlatformWorkspaceFilesTest, TheCoresPlatformGetsReadJsonBodiesAndSuccess) {
  with_app([&](shell::FakeApp& app) {
    auto core = app.state<matrix_core::MatrixCore>();
    auto runtime = app.state<base::Runtime>();
    const auto api =
        matrix_core::platform_api::PlatformClient::for_core(*core, core->platform_sessions());
    // One access is obtained up front and passed to each GET below; block_on waits for every
    // asynchronous call in turn.
    auto access = base::testing::block_on(*runtime, api.platform_access("wexel", false));
    ASSERT_TRUE(access) << access.error().text();

    auto profile = base::testing::block_on(
        *runtime,
        core->platform_get_json<matrix_core::client::platform_facade::PlatformProfileEnvelope>(
            *access, "api/v1/profile", {}));
    ASSERT_TRUE(profile) << profile.error().message;
    EXPECT_FALSE(profile->data.id.empty());

    // Without a limit the whole body comes back unparsed, so the id read through the envelope must
    // occur in it.
    auto raw = base::testing::block_on(
        *runtime, core->platform_get_response(*access, "api/v1/profile", {},
                                              std::chrono::seconds(10), std::nullopt));
    ASSERT_TRUE(raw) << raw.error().message;
    EXPECT_NE(raw->body.find(profile->data.id), std::string::npos) << raw->body;
    // The same GET with a limit of one byte must fail, since a body that holds the profile's id is
    // longer than that.
    auto capped = base::testing::block_on(
        *runtime, core->platform_get_response(*access, "api/v1/profile", {},
                                              std::chrono::seconds(10), std::uint64_t{1}));
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().status, std::optional<std::uint16_t>(413));
    EXPECT_EQ(capped.error().message, R"({"error":"file_too_large"})");

    // No workspace ws-none was added. The check asks only that the error carries some HTTP status,
    // while the seeded ws-1 below must succeed.
    auto missing = base::testing::block_on(
        *runtime, core->platform_get_no_content(*access, "api/v1/workspaces/ws-none", {}));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().status.has_value());
    EXPECT_TRUE(base::testing::block_on(
        *runtime, core->platform_get_no_content(*access, "api/v1/workspaces/ws-1", {})));
  });
}

// A keyword that is blank once trimmed, or longer than 256 characters, is refused before any
// request; 256 characters (here Chinese, three bytes each) are searched.
TEST_F(PlatformWorkspaceFilesTest, SearchRefusesABlankOrOverlongKeywordBeforeAnyRequest) {
  with_app([&](shell::FakeApp& app) {
    std::string longest;
    // 256 characters of three bytes make 768 bytes, so a limit counted in bytes would wrongly
    // refuse this keyword.
    for (int i = 0; i < 256; ++i) longest += "字";
    const std::pair<std::string, std::string> refused{
        "InvalidArgument", "workspace search keyword must be between 1 and 256 characters"};
    const auto before = platform_requests().size();
    for (const std::string& keyword :
         {std::string(""), std::string(R"( \t\u3000 )"), longest + "字"}) {
      SCOPED_TRACE(keyword);
      auto answer =
          call(app, "bridge_explorer_search_files", args(R"("keyword":")" + keyword + R"(")"));
      EXPECT_EQ(failure(answer), refused) << answer.json();
    }
    EXPECT_EQ(platform_requests().size(), before);
    // With its two blanks the keyword has 258 characters and is still accepted, so the length is
    // measured after trimming.
    EXPECT_TRUE(
        call(app, "bridge_explorer_search_files", args(R"("keyword":" )" + longest + R"( ")"))
            .ok());
    // The accepted search adds exactly one request, which also shows that the recorder would have
    // caught the refused ones.
    EXPECT_EQ(platform_requests().size(), before + 1);
  });
}

TEST_F(PlatformWorkspaceFilesTest, SettingsNameTheWorkspaceAndItsDownloadRule) {
  with_app([&](shell::FakeApp& app) {
    auto settings = call(app, "bridge_explorer_get_settings", args(""));
    ASSERT_TRUE(settings.ok()) << settings.json();
    auto value = answer_value(settings);
    ASSERT_NE(value.find("accountId"), nullptr) << settings.json();
    // accountId carries the workspace id here, not the Matrix user id.
    EXPECT_EQ(*value.find("accountId")->as_string(), "ws-1");
    EXPECT_EQ(value.find("downloadAllowed")->to_string(), "false") << settings.json();
    EXPECT_EQ(value.find("readOnly")->to_string(), "true");
    // The member must be missing altogether; a null value would still be found.
    EXPECT_EQ(value.find("conversationEnvironmentId"), nullptr);
  });
}

TEST_F(PlatformWorkspaceFilesTest, NoRequestAfterAnOrganisationSwitchCarriesTheOldToken) {
  with_app([&](shell::FakeApp& app) {
    // This first read makes sure a token has been obtained and used before the switch, so that
    // there is an old one to look for.
    ASSERT_TRUE(call(app, "bridge_explorer_get_content", args(R"("path":"docs/readme.md")")).ok());
    const auto before = platform_requests();
    ASSERT_FALSE(before.empty());
    const std::string old_token = before.back().header("Authorization");
    ASSERT_TRUE(old_token.starts_with("Bearer "));

    auto switched = call(app, "matrix_switch_organization", R"({"organizationId":"org-lab"})");
    ASSERT_TRUE(switched.ok()) << switched.json();

    ASSERT_TRUE(call(app, "bridge_explorer_list_files", args(R"("path":"docs")")).ok());
    ASSERT_TRUE(call(app, "bridge_explorer_get_settings", args("")).ok());
    const auto after = platform_requests();
    // Without at least one new request the loop below would check nothing and pass.
    ASSERT_GT(after.size(), before.size());
    // Entries up to before.size() were sent before the switch and rightly carry the old token, so
    // the comparison starts behind them.
    for (std::size_t i = before.size(); i < after.size(); ++i) {
      EXPECT_NE(after[i].header("Authorization"), old_token) << after[i].path;
    }
    // A new exchange gave the new token; the old one was never refused and retried.
    EXPECT_EQ(platform_->exchanges().size(), 2u);
  });
}

}  // namespace
}  // namespace app::testing
