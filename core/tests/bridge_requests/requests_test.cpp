/*
 * Checks the builders that turn workspace arguments into requests for the bridge, and the path and
 * provider rules they depend on. The first tests call the path and provider checks directly; the
 * later ones build requests and compare method, segments and query, or the encoded target.
 * Builders return a result holding either a request or an error, so refusals are compared by their
 * exact text. No request is sent: the expected values are the contract, including the order of
 * query pairs.
 */
#include <gtest/gtest.h>

#include <string>

#include "matrix_core/bridge_workspace/workspace_requests.hpp"

namespace {

using namespace matrix_core;
using namespace matrix_core::bridge_workspace;

std::string message(const CoreError& e) {
  return e.text();
}

TEST(WorkspacePathCheck, RefusesEveryPathThatCouldLeaveTheRoot) {
  struct Case {
    std::string path;
    bool ok;
  };
  // Dots are refused only as a whole segment: "notes..txt" and "..hidden/x" pass, while "src/.."
  // fails although it would resolve to the root itself. Percent signs are not banned as such,
  // since "%41" passes, but encoded dots, slashes and backslashes fail in either letter case. A
  // lone "/" stands for the root, yet "/etc/passwd" is refused here. The NUL row passes its length
  // of 3 because a plain literal would end at "a".
  const Case cases[] = {
      {"", true},
      {"/", true},
      {"src/main.cpp", true},
      {"src/", true},
      {"a//b", true},
      {"notes..txt", true},
      {"..hidden/x", true},
      {"docs/%41.md", true},
      {"目录/文件.txt", true},
      {"..", false},
      {"../etc/passwd", false},
      {"src/../../x", false},
      {"src/..", false},
      {"./src", false},
      {"src/./x", false},
      {"/etc/passwd", false},
      {"//server/share", false},
      {"~/secrets", false},
      {"C:/Windows", false},
      {"c:secret", false},
      {"src\\..\\x", false},
      {"..%2fetc", false},
      {"..%2Fetc", false},
      {"%2e%2e/etc", false},
      {"src%5C..%5Cx", false},
      {"%2E%2E", false},
      {std::string("a\0b", 3), false},
      {"a\nb", false},
      {"\xff\xfe", false},
      {std::string(4097, 'a'), false},
  };
  for (const auto& c : cases) {
    auto result = check_workspace_path(c.path);
    EXPECT_EQ(result.has_value(), c.ok) << "path: " << c.path;
    // Refused rows share one kind and one text, so the answer doesn't tell the caller which rule
    // the path broke.
    if (!result) {
      EXPECT_EQ(result.error().kind(), CoreError::Kind::InvalidArgument);
      EXPECT_EQ(message(result.error()), "invalid workspace path");
    }
  }
}

TEST(WorkspacePathCheck, SendsAnAbsolutePathAsGivenUnderTheSameNameRules) {
  struct Case {
    std::string path;
    bool ok;
  };
  // This check differs from the one above in accepting a leading slash; dot segments, encoded
  // dots, backslashes, control characters, drive letters and "~" still fail. The length limit
  // counts that slash: 1 + 4095 = 4096 bytes pass and 1 + 4096 = 4097 fail. A double slash at the
  // front is refused as well.
  const Case cases[] = {
      {"/srv/demo/a.md", true},
      {"/", true},
      {"/srv/demo/", true},
      {"src/main.cpp", true},
      {"/" + std::string(4095, 'a'), true},
      {"/" + std::string(4096, 'a'), false},
      {"/srv/../etc/passwd", false},
      {"/..", false},
      {"/./x", false},
      {"//server/share", false},
      {"/srv\\x", false},
      {"/%2e%2e/etc", false},
      {"/a\nb", false},
      {"~/secrets", false},
      {"C:/Windows", false},
      {"../x", false},
  };
  for (const auto& c : cases) {
    auto result = check_requested_workspace_path(c.path);
    EXPECT_EQ(result.has_value(), c.ok) << "path: " << c.path;
    if (!result) {
      EXPECT_EQ(message(result.error()), "invalid workspace path");
    }
  }
}

TEST(BridgeProvider, TrimsSlashesAndAllowsOneBridgeSuffix) {
  struct Case {
    std::string provider;
    bool ok;
    std::string segment;
  };
  // Outer spaces and slashes go, so " /wexel/ " becomes "wexel", but a space or slash inside the
  // name is refused. Letter case and a "-bridge" ending are kept in the segment; "-bridge" alone
  // fails because no name stands before it.
  const Case cases[] = {
      {" /wexel/ ", true, "wexel"}, {"wexel-bridge", true, "wexel-bridge"},
      {"Wexel_2", true, "Wexel_2"}, {"wexel-bridge-bridge", true, "wexel-bridge-bridge"},
      {"-bridge", false, ""},       {"", false, ""},
      {"///", false, ""},           {"we xel", false, ""},
      {"wexel/../x", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate_bridge_provider(c.provider).has_value(), c.ok) << c.provider;
    // The segment is compared only for accepted providers; the empty segment in the refused rows
    // is a filler that is never read.
    if (c.ok) {
      EXPECT_EQ(bridge_provider_segment(c.provider), c.segment);
    }
  }
}

TEST(BridgeWorkspaceRequests, BuildFilesRequestsWithTheContextAfterThePath) {
  BridgeWorkspaceRequestContext context;
  // Context values are trimmed and blank ones dropped: " !r:hs " is sent as "!r:hs", while the
  // blank conversation id yields no pair at all.
  context.room_id = " !r:hs ";
  context.conversation_id = "  ";
  context.tunnel_id = "t1";
  auto list = requests::bridge_workspace_request_with_context("wexel", " w1 ", "list", "", context);
  ASSERT_TRUE(list) << list.error().text();
  EXPECT_EQ(list->method(), "GET");
  EXPECT_EQ(list->segments(),
            (std::vector<std::string>{"wexel", "workspaces", "w1", "files", "list"}));
  // An empty path still gives a pair, unlike an empty context value. The comparison covers order
  // too: path first, then room and tunnel.
  EXPECT_EQ(list->query(), (QueryPairs{{"path", ""}, {"room_id", "!r:hs"}, {"tunnel_id", "t1"}}));

  auto git = requests::bridge_workspace_git_status_request_with_context("wexel", "w1", "src",
                                                                        " tok ", context);
  ASSERT_TRUE(git);
  EXPECT_EQ(git->segments().back(), "git-status");
  // The refresh token comes after the context pairs and keeps its spaces, unlike the trimmed ids.
  // It is still dropped when it holds nothing but spaces, as the next request shows.
  EXPECT_EQ(git->query().back(), (std::pair<std::string, std::string>{"refresh_token", " tok "}));
  auto no_token =
      requests::bridge_workspace_git_status_request_with_context("wexel", "w1", "src", "  ", {});
  ASSERT_TRUE(no_token);
  EXPECT_EQ(no_token->query(), (QueryPairs{{"path", "src"}}));

  auto search = requests::bridge_workspace_search_request_with_context("wexel", "w1", " main ", {});
  ASSERT_TRUE(search);
  EXPECT_EQ(search->query(), (QueryPairs{{"keyword", "main"}}));
}

TEST(BridgeWorkspaceRequests, RefuseBadArgumentsInOrderAndBuildNothing) {
  struct Case {
    std::string provider, workspace, endpoint, path, error;
  };
  // The first two rows carry several faults at once to fix which is reported: the provider comes
  // before the workspace id, and the workspace id before the endpoint and path. Endpoints match
  // exactly, so "List" and "git_status" fail. A workspace of ".." is not blank and gets past the
  // id check, but is refused once it would become a segment of the request path.
  const Case cases[] = {
      {"we xel", " ", "nope", "..", "invalid bridge provider"},
      {"wexel", "  ", "nope", "..", "workspace id is required"},
      {"wexel", "w1", "List", "", "invalid bridge workspace endpoint"},
      {"wexel", "w1", "git_status", "", "invalid bridge workspace endpoint"},
      {"wexel", "w1", "content", "../secret", "invalid workspace path"},
      {"wexel", "w1", "download", "/etc/../shadow", "invalid workspace path"},
      {"wexel", "..", "list", "", "invalid custom request path"},
  };
  for (const auto& c : cases) {
    auto built = requests::bridge_workspace_request(c.provider, c.workspace, c.endpoint, c.path);
    ASSERT_FALSE(built) << c.endpoint << " " << c.path;
    EXPECT_EQ(built.error().text(), c.error);
  }
  EXPECT_EQ(requests::bridge_workspace_git_status_request_with_context("wexel", "w1", "a/../..",
                                                                       std::nullopt, {})
                .error()
                .text(),
            "invalid workspace path");
  // Three spaces count as an empty keyword after trimming, and 257 letters are one over the limit;
  // both ends of the range give the same text.
  for (std::string keyword : {std::string("   "), std::string(257, 'k')}) {
    EXPECT_EQ(requests::bridge_workspace_search_request_with_context("wexel", "w1", keyword, {})
                  .error()
                  .text(),
              "bridge workspace search keyword must be between 1 and 256 characters");
  }
  // The limit counts characters, not bytes: 256 times "é" is 512 bytes in UTF-8 and is still
  // accepted.
  std::string wide;
  for (int i = 0; i < 256; ++i) wide += "é";
  EXPECT_TRUE(requests::bridge_workspace_search_request_with_context("wexel", "w1", wide, {}));
}

TEST(BridgeWorkspaceRequests, SendAnAbsolutePathAsGiven) {
  BridgeWorkspaceRequestContext context;
  context.room_id = "!r:hs";
  // These five endpoints accept an absolute path. The target encodes it as a query value, so "/"
  // becomes %2F and the space %20, while the slashes between the segments stay plain.
  for (std::string endpoint : {"list", "metadata", "content", "preview", "download"}) {
    auto built = requests::bridge_workspace_request_with_context("wexel", "w1", endpoint,
                                                                 "/srv/demo/a b.md", context);
    ASSERT_TRUE(built) << endpoint << ": " << built.error().text();
    EXPECT_EQ(custom_request_target(*built),
              "/wexel/workspaces/w1/files/" + endpoint +
                  "?path=%2Fsrv%2Fdemo%2Fa%20b.md&room_id=%21r%3Ahs");
  }
  auto git = requests::bridge_workspace_git_status_request_with_context("wexel", "w1", "/srv/demo",
                                                                        std::nullopt, {});
  ASSERT_TRUE(git);
  EXPECT_EQ(git->query(), (QueryPairs{{"path", "/srv/demo"}}));
  auto write = requests::bridge_workspace_write_content_request_with_context(
      "wexel", "w1", "/srv/demo/a.md", "x", "r1", {});
  ASSERT_TRUE(write);
  // The content "x" and the revision "r1" must not show up in the query, which carries the path
  // alone.
  EXPECT_EQ(write->query(), (QueryPairs{{"path", "/srv/demo/a.md"}}));
}

TEST(BridgeWorkspaceRequests, ExternalFilesTakeTheBridgesPathAndAKnownAction) {
  auto built = requests::bridge_workspace_external_file_request_with_context(
      "wexel", "w1", "download", "/tmp/report.pdf", {});
  ASSERT_TRUE(built);
  // External files get an extra "external" segment before the action, which keeps them apart from
  // the plain "files/download" endpoint.
  EXPECT_EQ(built->segments(), (std::vector<std::string>{"wexel", "workspaces", "w1", "files",
                                                         "external", "download"}));
  EXPECT_EQ(built->query(), (QueryPairs{{"path", "/tmp/report.pdf"}}));
  EXPECT_EQ(custom_request_target(*built),
            "/wexel/workspaces/w1/files/external/download?path=%2Ftmp%2Freport.pdf");
  // Actions match by exact case, and "list", though a valid endpoint for workspace files, is not
  // an action for external ones.
  for (std::string action : {"Content", "list", ""}) {
    EXPECT_EQ(
        requests::bridge_workspace_external_file_request_with_context("wexel", "w1", action, "", {})
            .error()
            .text(),
        "invalid bridge workspace external file action");
  }
}

TEST(RoomAuthorizationRequest, PutsOrDeletesTheRoomWithTheContextPairs) {
  BridgeWorkspaceRequestContext context;
  context.room_id = " !r:hs ";
  context.source_type = "tunnel";
  context.tunnel_id = "t-1";
  context.conversation_id = "  ";
  struct Case {
    std::string provider;
    std::string workspace;
    std::string room;
    bool authorize;
    std::string expected;
  };
  // The room appears twice in the target: as the last segment, from the argument, and as room_id,
  // from the context. Both are trimmed and encoded, giving %21r%3Ahs. The authorize flag changes
  // the method only, PUT for true and DELETE for false, so the first two rows otherwise differ
  // just in the provider. The last four rows each break one argument.
  const Case cases[] = {
      {"/wexel-bridge/", " w1 ", " !r:hs ", true,
       "PUT /wexel-bridge/workspaces/w1/authorized-rooms/%21r%3Ahs?room_id=%21r%3Ahs&source_type="
       "tunnel&tunnel_id=t-1"},
      {"wexel", "w1", "!r:hs", false,
       "DELETE /wexel/workspaces/w1/authorized-rooms/%21r%3Ahs?room_id=%21r%3Ahs&source_type="
       "tunnel&tunnel_id=t-1"},
      {"we xel", "w1", "!r:hs", true, "refused invalid bridge provider"},
      {"wexel", "  ", "!r:hs", true, "refused workspace id is required"},
      {"wexel", "w1", " ", true, "refused room id is required"},
      {"wexel", "..", "!r:hs", true, "refused invalid custom request path"},
  };
  for (const auto& c : cases) {
    auto built = requests::bridge_workspace_room_authorization_request(
        c.provider, c.workspace, c.room, context, c.authorize);
    // Success and refusal are folded into one line of text, so a row that is wrongly accepted or
    // refused fails with a readable difference.
    std::string text = built ? built->method() + " " + custom_request_target(*built)
                             : "refused " + built.error().text();
    EXPECT_EQ(text, c.expected) << c.provider << " " << c.workspace << " " << c.room;
  }
}

}  // namespace
