/*
 * Feeds JSON bodies to the readers of the workspace list and of the browser origin, and checks the
 * values that come out. The list reader takes a whole response, wrapped here with status 200, and
 * the origin reader takes the bare body. Both trim text and turn blanks into absent values, so
 * callers need to test only for presence.
 */
#include "matrix_core/bridge_workspace/workspace_lists.hpp"

#include <gtest/gtest.h>

namespace {

using namespace matrix_core;
using namespace matrix_core::bridge_workspace;

// A 2xx answer of the bridge with this body.
AuthedResponse ok(std::string body) {
  return AuthedResponse{.status = 200, .body = std::move(body)};
}

TEST(BridgeWorkspaceListAnswer, SummariesAreNormalisedLikeEveryOtherWorkspaceAnswer) {
  auto list = parse_bridge_workspaces(ok(R"({"workspaces":[
      {"id":"   ","name":"dropped"},
      {"id":" w1 ","name":" One ","tunnel_id":" \t ","upload_max_bytes":0,"visibility":"PUBLIC",
       "category":" design"},
      {"id":"w2","name":"Two","upload_max_bytes":1,"visibility":"public","member_count":0},
      {"id":"w3","name":"Three","visibility":" public"}],"total":4})"));
  ASSERT_TRUE(list) << list.error().text();
  // The entry with the blank id is dropped, leaving three of four. This has to be an ASSERT, since
  // the indexing below would run past the end of a shorter list.
  ASSERT_EQ(list->workspaces.size(), 3u);
  const auto& one = list->workspaces[0];
  EXPECT_EQ(one.id, "w1");
  EXPECT_EQ(one.name, "One");
  EXPECT_FALSE(one.tunnel_id);
  // Zero means no upload limit was given, whereas a member count of zero, checked further down, is
  // kept as a real value.
  EXPECT_FALSE(one.upload_max_bytes);
  // Only the exact text "public" makes a workspace public. "PUBLIC" here and " public" in the
  // third entry both fall back to private, so visibility is not trimmed as the other texts are.
  EXPECT_EQ(one.visibility, WorkspaceVisibility::Private);
  EXPECT_EQ(one.category, "design");
  const auto& two = list->workspaces[1];
  EXPECT_EQ(two.upload_max_bytes, 1u);
  EXPECT_EQ(two.visibility, WorkspaceVisibility::Public);
  EXPECT_EQ(two.member_count, 0u);
  EXPECT_EQ(list->workspaces[2].visibility, WorkspaceVisibility::Private);
  // The total is the number the bridge reported, not the count of entries kept: 4 against 3.
  EXPECT_EQ(list->total, 4u);
}

// The list's browser origin is trimmed, and a blank one is none.
TEST(BridgeWorkspaceListAnswer, TheBrowserOriginIsTrimmedAndNoneWhenBlank) {
  const struct {
    const char* body;
    std::optional<std::string> origin;
  } cases[] = {
      {R"({"browser_origin":" https://a.example "})", "https://a.example"},
      {R"({"browser_origin":"https://b.example"})", "https://b.example"},
      {R"({"browser_origin":" \t "})", std::nullopt},
      {R"({"browser_origin":""})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto list = parse_bridge_workspaces(ok(c.body));
    // None of these bodies has a workspaces key, so the list must also read without one.
    ASSERT_TRUE(list) << c.body << ": " << list.error().text();
    EXPECT_EQ(list->browser_origin, c.origin) << c.body;
  }
}

// One origin under either key, none by default; the array form holds it as its one element.
TEST(BridgeWorkspaceBrowserOriginAnswer, ReadsOneFieldUnderEitherKey) {
  struct Case {
    std::string body;
    std::optional<std::string> origin;  // when read
    std::string fault;                  // else the start of the fault's text
  };
  // A null still counts as the field being present, so null under one key and a value under the
  // other is a duplicate. The fault names `browserOrigin` even when the second key was the snake
  // case one. A null element in the array form, by contrast, just means no origin.
  const Case cases[] = {
      {R"({"browserOrigin":" https://a.example "})", "https://a.example", ""},
      {R"({"browser_origin":"https://b.example"})", "https://b.example", ""},
      {R"({})", std::nullopt, ""},
      {R"({"browserOrigin":"  "})", std::nullopt, ""},
      {"[]", std::nullopt, ""},
      {R"(["https://c.example"])", "https://c.example", ""},
      {"[null]", std::nullopt, ""},
      {R"({"browserOrigin":null,"browser_origin":"https://d.example"})", std::nullopt,
       "bridge workspace browser origin: duplicate field `browserOrigin`"},
      {R"({"browserOrigin":"a","browserOrigin":"b"})", std::nullopt,
       "bridge workspace browser origin: duplicate field `browserOrigin`"},
      {R"({"browserOrigin":1})", std::nullopt, "bridge workspace browser origin: "},
  };
  for (const auto& c : cases) {
    auto read = parse_bridge_workspace_browser_origin(c.body);
    // An empty fault marks a row that must read. Faults are compared by their start, so the rest
    // of the reader's text, such as a position, stays out of the test.
    if (c.fault.empty()) {
      ASSERT_TRUE(read) << c.body << ": " << read.error().text();
      EXPECT_EQ(*read, c.origin) << c.body;
    } else {
      ASSERT_FALSE(read) << c.body;
      EXPECT_EQ(read.error().kind(), CoreError::Kind::Matrix) << c.body;
      EXPECT_TRUE(read.error().text().starts_with(c.fault)) << c.body << ": " << read.error().text();
    }
  }
}

}  // namespace
