// The workspace lists with alice signed in: a page of her workspaces, their categories and a
// provider's browser origin, asked of the provider's bridge service through the homeserver or,
// for a source type of exactly "wexel" or "tovra", of that platform's own API.

#include "../support/log_capture.hpp"
#include "platform_commands_fixture.hpp"
#include "testkit/homeserver/bridge_service.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// Both servers record what they were asked, so a test can check which of the two a command went
// to, and that the other was left alone.
class BridgeWorkspaceListTest : public PlatformCommandsTest {
 protected:
  testkit::BridgeService& bridge() { return hs_->bridge_service(); }
  std::vector<testkit::RecordedRequest> bridge_requests(const std::string& path) {
    return hs_->requests_to("GET", path);
  }
  // Unlike bridge_requests, this compares the whole path literally. The order of arrival is kept,
  // so back() is the latest request.
  std::vector<testkit::RecordedRequest> platform_requests(const std::string& path) {
    std::vector<testkit::RecordedRequest> out;
    for (auto& r : platform_->server().requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }
};

TEST_F(BridgeWorkspaceListTest, BridgeListsCarryTheFiltersAndDropWorkspacesWithoutIdOrName) {
  bridge().set_provider("hosted-bridge");
  bridge().set_browser_origin("https://work.example");
  // The padding around the id and name is there to be trimmed, and the category keeps this
  // workspace out of an uncategorized listing.
  bridge().add_listed_workspace(Value::object({{"id", " w1 "},
                                               {"name", " Design "},
                                               {"category", "Art"},
                                               {"visibility", "public"},
                                               {"member_count", 3}}));
  bridge().add_listed_workspace(Value::object({{"id", "w2"}, {"name", "Docs"}}));
  // A name of spaces alone is blank once trimmed, so this workspace must never reach an answer,
  // though the bridge still counts it.
  bridge().add_listed_workspace(Value::object({{"id", "w3"}, {"name", "  "}}));
  with_app([&](shell::FakeApp& app) {
    // The slashes around the provider are stripped, and the blank keyword and category count as
    // not given. The source type has a leading space, so it is not exactly "wexel" and the listing
    // still goes to the bridge.
    auto listed = call(app, "bridge_workspaces_list",
                       args({{"provider", "/hosted-bridge/"},
                             {"permissionFilter", "can_edit"},
                             {"keyword", "  "},
                             {"page", 1},
                             {"pageSize", 100},
                             {"includeCreatedBy", true},
                             {"category", "  "},
                             {"uncategorized", true},
                             {"sourceType", " wexel"}}));
    ASSERT_TRUE(listed.ok()) << listed.json();
    // Of the three workspaces w1 has a category and w3 has no usable name, which leaves w2. The
    // total is still 2, because it is the bridge's own count of w2 and w3, taken before the
    // nameless one is dropped. A workspace without a visibility is shown as private.
    EXPECT_EQ(listed.json(),
              R"({"workspaces":[{"id":"w2","name":"Docs","tunnelId":null,"sourceType":null,)"
              R"("sourceId":null,"uploadMaxBytes":null,"visibility":"private",)"
              R"("lastVisitedAt":null}],"total":2,"browserOrigin":"https://work.example"})");
    // Only the filters that hold something are sent, some under other names: permissionFilter
    // becomes permission and includeCreatedBy becomes include_created_by, while pageSize keeps its
    // spelling. The source type is not passed on.
    EXPECT_EQ(bridge_requests("/hosted-bridge/workspaces").back().query,
              "permission=can_edit&page=1&pageSize=100&include_created_by=true&uncategorized=true");

    auto all = answer_value(call(app, "bridge_workspaces_list", args({{"provider", "hosted-bridge"}})));
    const auto* workspaces = all.find("workspaces")->as_array();
    // Without filters w1 is back beside w2, and w3 is dropped again. The size is asserted because
    // the lines below index into the list.
    ASSERT_EQ(workspaces->size(), 2u);
    EXPECT_EQ(*(*workspaces)[0].find("id")->as_string(), "w1");
    EXPECT_EQ(*(*workspaces)[0].find("name")->as_string(), "Design");
    EXPECT_EQ(*(*workspaces)[0].find("visibility")->as_string(), "public");
    // No page or page size is made up for the bridge, whereas the direct road sends defaults of
    // its own.
    EXPECT_EQ(bridge_requests("/hosted-bridge/workspaces").back().query, "");

    // The trimmed keyword "s" is found in "Design" and "Docs" but not in the blank name. That
    // gives one workspace under Art and one without a category, so a total of 2.
    auto categories = call(app, "bridge_workspace_categories_list",
                           args({{"provider", "hosted-bridge"}, {"keyword", " s "}}));
    EXPECT_EQ(categories.json(), R"({"categories":[{"name":"Art","count":1}],"uncategorized":1,)"
                                 R"("total":2})")
        << categories.json();
    EXPECT_EQ(bridge_requests("/hosted-bridge/workspaces/categories").back().query, "keyword=s");

    EXPECT_EQ(call(app, "bridge_workspace_browser_origin", args({{"provider", "hosted-bridge"}}))
                  .json(),
              R"({"browserOrigin":"https://work.example"})");
    bridge().set_browser_origin(std::nullopt);
    // With no origin set the key is left out altogether, not answered as null.
    EXPECT_EQ(call(app, "bridge_workspace_browser_origin", args({{"provider", "hosted-bridge"}}))
                  .json(),
              "{}");
  });
}

TEST_F(BridgeWorkspaceListTest, RefusesBadPagesAndFiltersBeforeSending) {
  bridge().set_provider("hosted");
  with_app([&](shell::FakeApp& app) {
    // The requests are counted beforehand, so the check at the end measures only what the refused
    // calls added.
    std::size_t before = bridge_requests("/hosted/workspaces").size();
    struct Case {
      std::string args;
      std::string text;
    };
    // The two roads have their own limits and texts: a bridge page holds at most 100 workspaces,
    // so 101 is refused, and a direct one at most 3000, so 3001 is. In the direct case where both
    // numbers are 0, the page is the one reported.
    const Case cases[] = {
        {R"({"provider":"hosted","page":0})", "bridge workspace page and page size must be positive"},
        {R"({"provider":"hosted","pageSize":0})",
         "bridge workspace page and page size must be positive"},
        {R"({"provider":"hosted","pageSize":101})", "bridge workspace page size must not exceed 100"},
        {R"({"provider":"hos ted"})", "invalid bridge provider"},
        {R"({"provider":"x","sourceType":"wexel","page":0,"pageSize":0})",
         "bridge workspace page must be positive"},
        {R"({"provider":"x","sourceType":"tovra","pageSize":3001})",
         "bridge workspace page size must be between 1 and 3000"},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(failure(call(app, "bridge_workspaces_list", c.args)),
                std::make_pair(std::string("InvalidArgument"), c.text))
          << c.args;
    }
    // An unknown permission word is an argument error, not a request.
    auto unknown =
        call(app, "bridge_workspaces_list", R"({"provider":"hosted","permissionFilter":"owner"})");
    EXPECT_FALSE(unknown.ok());
    // The message has to name the argument at fault; its exact wording is left open.
    EXPECT_NE(unknown.json().find("permissionFilter"), std::string::npos) << unknown.json();
    EXPECT_EQ(bridge_requests("/hosted/workspaces").size(), before);
    // Two of the cases ask for the direct road, so the platform must have stayed unasked as well.
    EXPECT_TRUE(platform_requests("/api/v1/workspaces").empty());
  });
}

TEST_F(BridgeWorkspaceListTest, SurvivesHostileAndBrokenBridgeAnswers) {
  bridge().set_provider("hosted");
  with_app([&](shell::FakeApp& app) {
    // The loop includes 10,000 itself and so writes 10,001 entries, the number the error has to
    // name. They all share one id, which shows that entries are counted, not distinct workspaces.
    std::string huge = R"({"workspaces":[)";
    for (int i = 0; i <= 10'000; ++i) huge += i ? R"(,{"id":"w","name":"n"})" : R"({"id":"w","name":"n"})";
    bridge().answer_once("workspaces", 200, huge + "]}");
    auto over = failure(call(app, "bridge_workspaces_list", R"({"provider":"hosted"})"));
    EXPECT_EQ(over.first, "Matrix");
    EXPECT_TRUE(over.second.starts_with("bridge workspaces list: the answer lists 10001 workspaces"))
        << over.second;

    // The JSON breaks off inside an entry. The failure to read it must come back as an error under
    // the command's prefix, not as an empty list.
    bridge().answer_once("workspaces", 200, R"({"workspaces":[{"id":"w","name":)");
    auto cut = failure(call(app, "bridge_workspaces_list", R"({"provider":"hosted"})"));
    EXPECT_TRUE(cut.second.starts_with("bridge workspaces list: ")) << cut.second;

    // The body is not JSON, so the error quotes it as plain text after the status.
    bridge().answer_once("workspaces/categories", 502, "down");
    EXPECT_EQ(failure(call(app, "bridge_workspace_categories_list", R"({"provider":"hosted"})")),
              std::make_pair(std::string("Matrix"),
                             std::string("bridge workspace categories: the server returned an "
                                         "error: [502] down")));
    // The origin comes under both of its spellings with different values. The answer is refused,
    // since picking either one would hide the conflict.
    bridge().answer_once("browser-origin", 200,
                         R"({"browserOrigin":"https://a","browser_origin":"https://b"})");
    auto twice = failure(call(app, "bridge_workspace_browser_origin", R"({"provider":"hosted"})"));
    EXPECT_TRUE(twice.second.starts_with("bridge workspace browser origin: ")) << twice.second;
  });
}

// The browser origin is asked through the Matrix client's own send: an error answer is told by
// the client's text under the command's prefix.
TEST_F(BridgeWorkspaceListTest, TheBrowserOriginsErrorAnswerIsToldByTheMatrixClient) {
  bridge().set_provider("hosted");
  with_app([&](shell::FakeApp& app) {
    // Unlike the plain "down" given to the categories command, this body is a proper Matrix error,
    // so its code and message can appear in the text.
    bridge().answer_once("browser-origin", 502, R"({"errcode":"M_UNKNOWN","error":"down"})");
    auto down = failure(call(app, "bridge_workspace_browser_origin", R"({"provider":"hosted"})"));
    EXPECT_EQ(down.first, "Matrix");
    EXPECT_TRUE(down.second.starts_with("bridge workspace browser origin: ")) << down.second;
    EXPECT_NE(down.second.find("HTTP status 502 M_UNKNOWN (down)"), std::string::npos)
        << down.second;
    // This is the wording the categories command uses for a failed answer. Its absence shows that
    // the two commands do not share one way of reporting errors.
    EXPECT_EQ(down.second.find("the server returned an error"), std::string::npos);
  });
}

TEST_F(BridgeWorkspaceListTest, DirectListsAskThePlatformWithItsDefaults) {
  // The visibility has a capital letter here and is expected in lower case in the answer.
  platform_->add_workspace(
      Value::object({{"id", "p1"}, {"name", "Plat"}, {"category", "Ops"}, {"visibility", "Public"}}),
      {"@alice:localhost"});
  with_app([&](shell::FakeApp& app) {
    auto wexel = call(app, "bridge_workspaces_list",
                      args({{"provider", "ignored"}, {"sourceType", "wexel"}}));
    ASSERT_TRUE(wexel.ok()) << wexel.json();
    // The provider "ignored" appears nowhere: both sourceType and sourceId are the source type
    // asked for. The category is present because the workspace has one, and no browser origin is
    // given for "wexel".
    EXPECT_EQ(wexel.json(),
              R"({"workspaces":[{"id":"p1","name":"Plat","tunnelId":null,"sourceType":"wexel",)"
              R"("sourceId":"wexel","uploadMaxBytes":null,"visibility":"public",)"
              R"("lastVisitedAt":null,"category":"Ops"}],"total":1})");
    // The caller named no page, so the first one is asked for at the largest size the direct road
    // allows.
    EXPECT_EQ(platform_requests("/api/v1/workspaces").back().query, "page=1&pageSize=3000");

    auto tovra = answer_value(call(app, "bridge_workspaces_list",
                                   args({{"provider", "x"}, {"sourceType", "tovra"}})));
    // Asserted before the origin is read, since find() gives a null pointer for a missing key.
    ASSERT_NE(tovra.find("browserOrigin"), nullptr) << base::json::to_json(tovra);
    std::string origin = *tovra.find("browserOrigin")->as_string();
    // Each workspace's address is the answer's own origin followed by /workspaces/ and the id, so
    // the test needs no fixed host.
    EXPECT_EQ(*(*tovra.find("workspaces")->as_array())[0].find("browserUrl")->as_string(),
              origin + "/workspaces/p1");

    auto categories = call(app, "bridge_workspace_categories_list",
                           args({{"provider", "x"}, {"sourceType", "wexel"}}));
    EXPECT_EQ(categories.json(), R"({"categories":[{"name":"Ops","count":1}],"uncategorized":0,)"
                                 R"("total":1})");
    // The pattern leaves the provider open, which covers both "ignored" and "x": none of these
    // calls went through the homeserver.
    EXPECT_TRUE(bridge_requests("/.*/workspaces.*").empty());
  });
}

// Which road a listing takes is logged as a boolean.
TEST_F(BridgeWorkspaceListTest, DirectListsKeepThePlatformsTextsAsWritten) {
  // Every text here is padded or blank. The bridge road would trim the name, but the direct road
  // must hand each one on unchanged.
  platform_->add_workspace(Value::object({{"id", "p2"},
                                          {"name", " Padded "},
                                          {"category", " "},
                                          {"updatedAt", " 2026-01-02T03:04:05Z "}}),
                           {"@alice:localhost"});
  // An empty name does not drop a workspace on this road, so the total below is 2 and not 1.
  platform_->add_workspace(Value::object({{"id", "p3"}, {"name", ""}}), {"@alice:localhost"});
  with_app([&](shell::FakeApp& app) {
    auto listed =
        call(app, "bridge_workspaces_list", args({{"provider", "x"}, {"sourceType", "wexel"}}));
    ASSERT_TRUE(listed.ok()) << listed.json();
    const std::string json = listed.json();
    EXPECT_NE(json.find(R"({"id":"p2","name":" Padded ",)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("updatedAt":" 2026-01-02T03:04:05Z ")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("category":" ")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"({"id":"p3","name":"",)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("total":2)"), std::string::npos) << json;
  });
}

TEST_F(BridgeWorkspaceListTest, TheStartOfAListingLogsItsRoadAsABoolean) {
  LogCapture log;
  // Without a working capture the check for an absent record at the end would pass for the wrong
  // reason.
  ASSERT_TRUE(log.installed());
  bridge().set_provider("hosted-bridge");
  with_app([&](shell::FakeApp& app) {
    // One listing by each road; both must succeed, so that each start record belongs to a call
    // that ran through.
    ASSERT_TRUE(call(app, "bridge_workspaces_list", args({{"provider", "hosted-bridge"}})).ok());
    ASSERT_TRUE(call(app, "bridge_workspaces_list",
                     args({{"provider", "x"}, {"sourceType", "wexel"}}))
                    .ok());
  });
  EXPECT_TRUE(log.has({"loading workspace list", "provider=\"hosted-bridge\"", "direct=false"}));
  EXPECT_TRUE(log.has({"loading workspace list", "provider=\"x\"", "direct=true"}));
  // A quote after the equals sign would mean the value was logged as text, the way the provider
  // is.
  EXPECT_FALSE(log.has({"loading workspace list", "direct=\""}));
}

TEST_F(BridgeWorkspaceListTest, DirectExplorerSettingsComeFromThePlatformWithoutARoom) {
  platform_->add_workspace(
      Value::object({{"id", "p1"}, {"name", "Plat"}, {"downloadEnabled", false}}),
      {"@alice:localhost"});
  // This candidate has only a host name, which is trimmed and then also serves as its name.
  platform_->add_execution_candidate(
      "p1", Value::object({{"id", "e1"}, {"hostName", " mac "}, {"online", true}}));
  // Online but not enabled: the explorer is told it is offline, since it cannot be used.
  platform_->add_execution_candidate(
      "p1", Value::object({{"id", "e2"}, {"name", "Box"}, {"online", true}, {"enabled", false}}));
  // A candidate without an id could not be selected, so it is missing from the expected list.
  platform_->add_execution_candidate("p1", Value::object({{"name", "no id"}}));
  platform_->set_conversation_status(
      "p1", "c1",
      Value::object({{"executionEnvironment",
                      Value::object({{"localPath", "/srv/e1"}, {"executionEnvironmentId", "e1"}})}}));
  with_app([&](shell::FakeApp& app) {
    // The blank room and environment ids count as not given, so the settings are answered without
    // a room and nothing is selected.
    auto settings = call(app, "bridge_explorer_get_settings",
                         args({{"provider", "x"},
                               {"workspaceId", "p1"},
                               {"roomId", "  "},
                               {"sourceType", "tovra"},
                               {"executionEnvironmentId", "  "}}));
    ASSERT_TRUE(settings.ok()) << settings.json();
    // The settings are named by the workspace, and say whether downloads are allowed under the
    // key the explorer reads.
    EXPECT_EQ(settings.json(),
              R"({"accountId":"p1","candidates":[{"hostName":"mac",)"
              R"("id":"e1","name":"mac","online":true},{"id":"e2","name":"Box","online":false}],)"
              R"("downloadAllowed":false,"readOnly":true,"selectedEnvironmentId":null})");
    // The conversation id is trimmed before its status is looked up. That status names e1 while
    // the caller asks for e2, so the two can be told apart in the answer.
    auto in_conversation = answer_value(call(app, "bridge_explorer_get_settings",
                                             args({{"provider", "x"},
                                                   {"workspaceId", "p1"},
                                                   {"conversationId", " c1 "},
                                                   {"sourceType", "tovra"},
                                                   {"executionEnvironmentId", "e2"}})));
    EXPECT_EQ(*in_conversation.find("conversationEnvironmentId")->as_string(), "e1");
    // The caller's choice wins over the conversation's environment, and it stands even though e2
    // is listed as offline.
    EXPECT_EQ(*in_conversation.find("selectedEnvironmentId")->as_string(), "e2");
    // The candidates are asked for with an explicit first page of 100, not with the 3000 used for
    // workspaces.
    EXPECT_EQ(platform_requests("/api/v1/workspaces/p1/execution-bindings/candidates").back().query,
              "page=1&pageSize=100");
    // A workspace the platform does not show the caller fails with its status.
    auto refused = failure(call(app, "bridge_explorer_get_settings",
                                args({{"provider", "x"}, {"workspaceId", "nope"}, {"sourceType", "wexel"}})));
    EXPECT_EQ(refused.first, "Matrix");
    // The text opens directly with the bracketed status; no command prefix stands before it,
    // unlike the errors of the bridge lists.
    EXPECT_TRUE(refused.second.starts_with("[")) << refused.second;
  });
}

}  // namespace
}  // namespace app::testing
