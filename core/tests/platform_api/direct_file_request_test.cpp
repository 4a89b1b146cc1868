// A platform workspace's files read over the test platform's file API: the requests each action
// sends, the roots absolute paths resolve against, links followed once, failures as small
// bodies, limits, and one new token after a rejected one.
#include "matrix_core/platform_api/direct_file_request.hpp"

#include "platform_api/platform_fixture.hpp"

namespace matrix_core::testing {
namespace {

using base::json::Value;
namespace wfd = client::workspace_files_direct;
using Context = bridge_workspace::BridgeWorkspaceRequestContext;

// Runs read-only file requests against a test platform seeded with one workspace, and judges them
// by the response and by the requests the server recorded. SetUp plants the files, links,
// environment and conversation that the tests name. The request helper performs one action, after
// which last_query and file_requests look through the recorded requests. That record grows
// throughout a test, so a query has to be checked before the next request to the same endpoint,
// and counts are compared with an earlier count where requests came before.
constexpr const char* kWorkspace = "ws 1";

Context context(std::optional<std::string> conversation, std::optional<std::string> source = {},
                std::optional<std::string> environment = {}) {
  Context c;
  c.conversation_id = std::move(conversation);
  c.source = std::move(source);
  c.execution_environment_id = std::move(environment);
  return c;
}
// The workspace id is written out here with its space, so it must change together with kWorkspace.
// The tests that count workspace and status requests spell out the same path.
const std::string kFiles = "/api/v1/workspaces/ws 1/files/";

class DirectFiles : public PlatformFixture {
 protected:
  void SetUp() override {
    PlatformFixture::SetUp();
    platform_->add_workspace(
        Value::object({{"id", Value(kWorkspace)}, {"name", Value("Docs")},
                       {"executionMode", Value("LOCAL")}, {"localPath", Value("/Users/a/proj")}}),
        {alice_});
    platform_->add_workspace_file(kWorkspace, "PRIMARY", testkit::PlatformService::folder("docs"));
    platform_->add_workspace_file(kWorkspace, "PRIMARY",
                                  testkit::PlatformService::file("docs/a.md", "# A", "rev-7"));
    // Link targets are relative to the link's own folder, so a.md here means docs/a.md. The next
    // two links cover the failures: a target that does not exist and a target that is a folder.
    platform_->add_workspace_file(kWorkspace, "PRIMARY",
                                  testkit::PlatformService::link("docs/link.md", "a.md"));
    platform_->add_workspace_file(kWorkspace, "PRIMARY",
                                  testkit::PlatformService::link("docs/gone.md", "missing.md"));
    platform_->add_workspace_file(kWorkspace, "PRIMARY",
                                  testkit::PlatformService::link("dir-link", "docs"));
    // Files are stored per root: PRIMARY for the workspace itself, "/" for absolute paths and an
    // environment id for that environment's files. A request finds a file only if it selects the
    // right root.
    platform_->add_workspace_file(kWorkspace, "/", testkit::PlatformService::file("/tmp/report.txt", "tmp"));
    platform_->add_workspace_file(kWorkspace, "env-1", testkit::PlatformService::file("src/main.rs", "fn main"));
    platform_->add_execution_candidate(
        kWorkspace, Value::object({{"id", Value("env-1")}, {"localPath", Value("/srv/env1")}}));
    // The conversation reports the same environment id and local path as the execution candidate
    // above. Scoped requests depend on this pair to turn a path under /srv/env1 into a relative
    // one.
    platform_->set_conversation_status(
        kWorkspace, "conv-1",
        Value::object({{"executionEnvironment",
                        Value::object({{"localPath", Value("/srv/env1")},
                                       {"executionEnvironmentId", Value("env-1")}})}}));
  }

  CoreResult<wfd::DirectFileResponse> request(std::string action, std::string path,
                                              Context context = {},
                                              std::optional<std::string> keyword = std::nullopt,
                                              std::optional<std::uint64_t> max = std::nullopt) {
    // The keyword goes before the context in the wrapped call but after it in this helper, where
    // it is rarely needed.
    return run(wfd::direct_readonly_file_request(*api_, "wexel", kWorkspace, std::move(action),
                                                 std::move(path), std::move(keyword),
                                                 std::move(context), max));
  }

  // The query of the last request to a files endpoint.
  std::map<std::string, std::string> last_query(const std::string& mode) {
    auto requests = sent(kFiles + mode);
    EXPECT_FALSE(requests.empty()) << mode;
    std::map<std::string, std::string> out;
    // EXPECT records the failure without stopping, so this return keeps back() from being called
    // on an empty list. ASSERT is not possible in a function that returns a value.
    if (requests.empty()) return out;
    for (const auto& [k, v] : requests.back().params) out[k] = v;
    return out;
  }

  std::size_t file_requests() {
    std::size_t n = 0;
    // Adds one for each path under the files prefix, whatever the mode, so metadata probes count
    // too. Lookups of the workspace or of a conversation's status do not.
    for (const auto& r : platform_->server().requests()) n += r.path.starts_with(kFiles);
    return n;
  }
};

using Query = std::map<std::string, std::string>;

TEST_F(DirectFiles, EachActionSendsItsModeAndQuery) {
  auto listed = request("list", "");
  ASSERT_TRUE(listed) << listed.error().display();
  // The list action goes to the tree endpoint, and the root is sent as an empty path, not left
  // out. The entries are direct children only, so docs/a.md does not appear.
  EXPECT_EQ(last_query("tree"), (Query{{"path", ""}, {"source", "PRIMARY"}}));
  auto listing = wfd::parse_file_entries(listed->response.body, "", false);
  ASSERT_TRUE(listing);
  std::vector<std::string> paths;
  for (const auto& e : listing->entries) paths.push_back(e.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"dir-link", "docs"}));

  auto content = request("content", "docs/a.md");
  ASSERT_TRUE(content) << content.error().display();
  EXPECT_EQ(content->response.body, "# A");
  EXPECT_EQ(content->response.file_version, "rev-7");
  EXPECT_EQ(last_query("content"),
            (Query{{"filePath", "docs/a.md"}, {"purpose", "preview"}, {"source", "PRIMARY"}}));

  ASSERT_TRUE(request("preview", "docs/a.md"));
  // Preview uses the stream endpoint and sends no purpose, while the content action sends
  // purpose=preview to its own endpoint.
  EXPECT_EQ(last_query("stream"), (Query{{"filePath", "docs/a.md"}, {"source", "PRIMARY"}}));

  auto found = request("search", "", {}, "a.md");
  ASSERT_TRUE(found);
  EXPECT_EQ(last_query("search"), (Query{{"keyword", "a.md"}, {"source", "PRIMARY"}}));
  EXPECT_EQ(wfd::parse_file_entries(found->response.body, "", true)->entries.size(), 1u);

  auto meta = request("metadata", "docs/a.md");
  ASSERT_TRUE(meta);
  auto parsed = wfd::parse_file_metadata(meta->response.body, "docs/a.md", std::nullopt);
  ASSERT_TRUE(parsed);
  // Metadata reports the same revision that the content response carries as its file version.
  EXPECT_EQ(parsed->revision, "rev-7");
  EXPECT_EQ(parsed->can_read_content, true);
}

TEST_F(DirectFiles, TheEntryLogNamesAnyConversationIdButOnlyAFilledOneScopesTheRequest) {
  Context blank;
  blank.conversation_id = "  ";
  ASSERT_TRUE(request("content", "docs/a.md", blank));
  // A blank id must not lead to a conversation lookup, even though the log line for this request
  // says it is scoped.
  for (const auto& r : platform_->server().requests()) {
    EXPECT_EQ(r.path.find("/chat/conversations/"), std::string::npos) << r.path;
  }
  ASSERT_TRUE(request("content", "docs/a.md"));
  auto lines = log_.lines_with("loading workspace file directly");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("conversation_scoped=true"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("conversation_scoped=false"), std::string::npos) << lines[1];
}

TEST_F(DirectFiles, RefusedPathsFailBeforeAnyRequest) {
  struct Case {
    const char* action;
    const char* path;
    Context context;
    const char* error;
  };
  // An absolute path without a conversation is refused even when it is the workspace's own root,
  // and a Windows drive path is treated the same way. The EXECUTION source needs a conversation to
  // name the environment, so a plain relative path fails with it too.
  const Case cases[] = {
      {"content", "../x", {}, R"([400] {"code":"invalid_workspace_context","error":"Invalid workspace file context"})"},
      {"metadata", "", {}, R"([400] {"code":"invalid_workspace_context","error":"Invalid workspace file context"})"},
      {"list", "/Users/a/proj", {}, R"([400] {"code":"outside_workspace","error":"Path is outside the workspace"})"},
      {"content", "C:\\work\\a.txt", {}, R"([400] {"code":"outside_workspace","error":"Path is outside the workspace"})"},
      {"content", "a.txt", context(std::nullopt, "EXECUTION"), R"([400] {"code":"invalid_workspace_context","error":"Invalid workspace file context"})"},
  };
  for (const auto& c : cases) {
    auto result = request(c.action, c.path, c.context);
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error().display(), std::string("matrix error: ") + c.error) << c.path;
  }
  // This covers the file endpoints only; other platform requests are not counted here.
  EXPECT_EQ(file_requests(), 0u);
}

TEST_F(DirectFiles, AbsolutePathsResolveAgainstTheConversationsEnvironment) {
  // Three things are tidied before the request goes out: the spaces around the conversation id,
  // the :3:1 position after the file name, and the /srv/env1 root. What remains is src/main.rs,
  // with the source and environment id taken from the conversation.
  auto scoped = request("content", "/srv/env1/src/main.rs:3:1", context(" conv-1 "));
  ASSERT_TRUE(scoped) << scoped.error().display();
  EXPECT_EQ(scoped->response.body, "fn main");
  EXPECT_EQ(last_query("content"), (Query{{"executionEnvironmentId", "env-1"},
                                          {"filePath", "src/main.rs"},
                                          {"purpose", "preview"},
                                          {"source", "EXECUTION"}}));
  // Naming PRIMARY explicitly contradicts a path under the environment's root, and the request
  // fails instead of switching the source.
  auto wrong_root =
      request("content", "/srv/env1/src/main.rs", context("conv-1", "PRIMARY"));
  ASSERT_FALSE(wrong_root);
  EXPECT_NE(wrong_root.error().display().find("invalid_workspace_context"), std::string::npos);

  // Not scoped: the absolute form, which the platform serves for a temporary file only.
  auto tmp = request("content", "/tmp/report.txt");
  ASSERT_TRUE(tmp) << tmp.error().display();
  EXPECT_EQ(tmp->response.body, "tmp");
  auto outside = request("content", "/Users/b/x.txt");
  ASSERT_FALSE(outside);
  EXPECT_NE(outside.error().display().find("outside_workspace"), std::string::npos);

  // An environment the workspace has no binding for.
  auto unbound = request("list", "/Users/a/proj", context("conv-1", std::nullopt, "env-9"));
  // The explicit env-9 is not replaced by the conversation's own env-1, nor by the primary root
  // that the path matches.
  ASSERT_FALSE(unbound);
  EXPECT_NE(unbound.error().display().find("conversation_environment_unavailable"),
            std::string::npos);
}

TEST_F(DirectFiles, ALinkIsFollowedOnceAndBrokenLinksAreNamed) {
  auto followed = request("download", "docs/link.md");
  ASSERT_TRUE(followed) << followed.error().display();
  EXPECT_EQ(followed->response.body, "# A");
  // The response names the file that was actually read, not the link that was asked for.
  EXPECT_EQ(followed->request.path, "docs/a.md");
  auto broken = request("content", "docs/gone.md");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().display().find("symlink_broken"), std::string::npos);
  auto folder = request("content", "dir-link");
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().display().find("symlink_directory"), std::string::npos);
  // A missing file: the metadata probe finds no link.
  auto missing = request("content", "docs/none.md");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), R"(matrix error: [404] {"error":"not_found"})");
  // A failed metadata request is never probed.
  std::size_t before = file_requests();
  // A failed content request may add a metadata probe, but here the failing request is itself the
  // metadata request, so the count rises by exactly one.
  ASSERT_FALSE(request("metadata", "docs/none.md"));
  EXPECT_EQ(file_requests(), before + 1);
}

TEST_F(DirectFiles, BodiesOverTheLimitAreNotRead) {
  platform_->add_workspace_file(kWorkspace, "PRIMARY",
                                testkit::PlatformService::file("big.bin", std::string(4096, 'x')));
  // The limit is inclusive: 4096 bytes fail against 4095 and pass against 4096.
  auto over = request("download", "big.bin", {}, std::nullopt, 4095);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().display(), R"(matrix error: [413] {"error":"file_too_large"})");
  auto exact = request("download", "big.bin", {}, std::nullopt, 4096);
  ASSERT_TRUE(exact) << exact.error().display();
  EXPECT_EQ(exact->response.body.size(), 4096u);
}

TEST_F(DirectFiles, ARejectedTokenIsExchangedOnceAndTheRequestRunsAgain) {
  ASSERT_TRUE(request("content", "docs/a.md"));
  // The first request has already obtained a token, so the count is taken after it. The difference
  // of one then belongs to the expired token alone.
  const std::size_t exchanges = exchange_requests();
  platform_->expire_tokens();
  auto again = request("content", "docs/a.md");
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(exchange_requests(), exchanges + 1);
}

// The root lookups on their own: the facade's primary root through its interface, the binding
// and the conversation's root by their fetches.
TEST_F(DirectFiles, TheRootLookupsReadTheWorkspaceItsBindingsAndTheConversationStatus) {
  auto given = access("wexel");
  ASSERT_TRUE(given) << given.error().display();
  wfd::DirectWorkspaceFileLookup direct(*api_, *given, kWorkspace);
  const wfd::WorkspaceFileLookup& lookup = direct;
  auto primary = run(lookup.primary_root());
  ASSERT_TRUE(primary);
  EXPECT_EQ(*primary, "/Users/a/proj");
  EXPECT_EQ(platform_requests("/api/v1/workspaces/ws 1"), 1u);

  auto bound = run(wfd::fetch_execution_binding_local_path(*api_, *given, kWorkspace, "env-1"));
  ASSERT_TRUE(bound);
  // Two layers are checked: the outer result says the lookup worked, the inner optional says
  // whether a binding was found.
  ASSERT_TRUE(*bound);
  EXPECT_EQ((*bound)->root, "/srv/env1");
  EXPECT_EQ((*bound)->execution_environment_id, std::optional<std::string>("env-1"));
  // The environment id is matched exactly, so a leading space finds nothing, unlike the
  // conversation id in a file request, which is trimmed. Finding nothing is an empty success, not
  // an error.
  auto spaced = run(wfd::fetch_execution_binding_local_path(*api_, *given, kWorkspace, " env-1"));
  ASSERT_TRUE(spaced);
  EXPECT_FALSE(*spaced);

  const std::string status = "/api/v1/workspaces/ws 1/chat/conversations/conv-1/status";
  // Without a conversation id the answer is empty and no status request is sent, which the zero
  // count below confirms.
  auto none = run(wfd::fetch_conversation_execution_root(*api_, *given, kWorkspace, std::nullopt));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(platform_requests(status), 0u);
  auto root = run(wfd::fetch_conversation_execution_root(*api_, *given, kWorkspace, "conv-1"));
  ASSERT_TRUE(root);
  ASSERT_TRUE(*root);
  EXPECT_EQ((*root)->root, "/srv/env1");
  EXPECT_EQ(platform_requests(status), 1u);
}

}  // namespace
}  // namespace matrix_core::testing
