// The Wexel task commands with alice signed in: the route follows the source type (exactly
// "wexel" or "tovra" reads the work platform itself, anything else asks the bridge), the filters
// are checked before anything is sent, and the detail and conversations exist on the direct
// route only.

#include "matrix_core/authed_request/authed_request.hpp"
#include "platform_commands_fixture.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// The task's internal id, as opposed to its short reference "T-7". The conversation below is tied
// to the task by this id, and comments can be asked for with either form.
constexpr const char* kUuid = "00000000-0000-4000-8000-000000000001";

// Gives each test one workspace with one task, one comment and one conversation on the platform.
// Answers from the bridge are set by the tests that need them.
class WexelTaskCommandsTest : public PlatformCommandsTest {
 protected:
  void SetUp() override {
    PlatformCommandsTest::SetUp();
    platform_->add_workspace(Value::object({{"id", "ws1"}, {"name", "Tasks"}}),
                             {"@alice:localhost"});
    // Several values are chosen for what the commands make of them: the description has blanks to
    // trim, the icon is a relative path, the phase and status differ, and no assigned user is
    // given.
    platform_->add_task(Value::object(
        {{"id", kUuid},
         {"taskId", "T-7"},
         {"workspaceId", "ws1"},
         {"type", "feature"},
         {"title", "Ship it"},
         {"description", "  all of it  "},
         {"phase", "REVIEW"},
         {"status", "open"},
         {"isCompleted", false},
         {"workspace", Value::object({{"id", "ws1"}, {"name", "Tasks"}})},
         {"createdAt", "2026-12-01T00:00:00.000Z"},
         {"updatedAt", "2026-12-02T00:00:00.000Z"},
         {"creator", Value::object({{"id", "u1"}, {"name", "Ann"}, {"icon", "/a.png"}})},
         {"comments", Value::array({Value::object({{"id", "k1"},
                                                   {"content", "<i>done?</i>"},
                                                   {"authorType", "USER"},
                                                   {"createdAt", "2026-12-02"}})})}}));
    // The title is blank and there are no tags, so the conversation's answer has to leave out the
    // one and supply an empty list for the other.
    platform_->add_conversation(Value::object({{"id", "c1"},
                                               {"workspaceId", "ws1"},
                                               {"taskId", kUuid},
                                               {"title", "  "},
                                               {"createdAt", "2026-12-01"},
                                               {"updatedAt", "2026-12-03"}}));
  }
};

TEST_F(WexelTaskCommandsTest, TheSourceTypeChoosesThePlatformOrTheBridge) {
  // Page 2 of size 5 differs from the platform's defaults of 1 and 20, so the answer itself tells
  // which route was taken.
  service().set_wexel_task_page(
      "ws1",
      Value::object({{"list", Value::array({})}, {"total", 0}, {"page", 2}, {"pageSize", 5}}));
  with_app([&](shell::FakeApp& app) {
    // The provider names something else, yet the platform answers: only the source type decides.
    // The blanks around the phase are trimmed before it is checked.
    auto direct = call(app, "wexel_tasks_list",
                       args({{"provider", "elsewhere"},
                             {"workspaceId", "ws1"},
                             {"phase", " REVIEW "},
                             {"sourceType", "wexel"}}));
    ASSERT_TRUE(direct.ok()) << direct.json();
    // The kind comes from the phase "REVIEW", not from the task's status, which is "open".
    EXPECT_NE(direct.json().find(R"("statusKind":"review")"), std::string::npos) << direct.json();
    // The icon "/a.png" loses its leading slash and is appended to the platform's API base.
    EXPECT_NE(direct.json().find(R"("avatarUrl":")" + platform_->api_base() + "a.png"),
              std::string::npos)
        << direct.json();
    // No page or size was given, so the defaults 1 and 20 are reported.
    EXPECT_TRUE(direct.json().ends_with(R"("total":1,"page":1,"pageSize":20})")) << direct.json();
    // An actor's unknown details are left out, not written as null; a missing actor is null.
    EXPECT_NE(direct.json().find(R"("creator":{"id":"u1","name":"Ann","avatarUrl":")"),
              std::string::npos)
        << direct.json();
    EXPECT_EQ(direct.json().find(R"("avatarColor":null)"), std::string::npos) << direct.json();
    EXPECT_NE(direct.json().find(R"("assignedUser":null)"), std::string::npos) << direct.json();

    // A source type with a blank around it is not the platform's word: the bridge answers.
    auto bridged = call(app, "wexel_tasks_list",
                        args({{"provider", "wexel"},
                              {"workspaceId", " ws1 "},
                              {"keyword", " ship "},
                              {"phase", "REVIEW"},
                              {"page", 2},
                              {"sourceType", " wexel"}}));
    // The bridge's page comes back with its own numbers, as set at the start of the test.
    EXPECT_EQ(bridged.json(), R"({"list":[],"total":0,"page":2,"pageSize":5})");
    // Workspace, keyword and source type are trimmed for the request, even though the untrimmed
    // source type chose the route. The page size was not given and so is not sent.
    EXPECT_EQ(hs_->requests_to("GET", "/wexel/workspaces/ws1/task-items").back().query,
              "source_type=wexel&keyword=ship&phase=REVIEW&page=2");

    hs_->clear_requests();
    // Each entry breaks a single rule: the phase is in lower case, the keyword has 201 characters,
    // the page is 0, and the page size is one above its limit of 100.
    const std::pair<Value, std::string> refusals[] = {
        {Value::object({{"phase", "review"}}), "invalid task phase"},
        {Value::object({{"keyword", std::string(201, 'k')}}), "task list keyword is too long"},
        {Value::object({{"page", 0}}), "task list page must be positive"},
        {Value::object({{"pageSize", 101}}), "task list page size must be between 1 and 100"},
    };
    for (const auto& [extra, text] : refusals) {
      // The same refusals must come on both routes; "bridge" merely stands for a word that does
      // not select the platform.
      for (const char* source : {"wexel", "bridge"}) {
        Value a =
            Value::object({{"provider", "wexel"}, {"workspaceId", "ws1"}, {"sourceType", source}});
        // The bad field is added to arguments that are otherwise valid, so the refusal can have
        // only that one cause.
        for (const auto& m : *extra.as_object()) a.set(m.key, m.value);
        EXPECT_EQ(failure(call(app, "wexel_tasks_list", a.to_string())).second, text) << source;
      }
    }
    EXPECT_TRUE(hs_->requests_to("GET", "/wexel/.*").empty());
  });
}

TEST_F(WexelTaskCommandsTest, TheBridgesTaskListIsAskedAgainAfterAnyUnauthorizedAnswer) {
  service().set_wexel_task_page(
      "ws1",
      Value::object({{"list", Value::array({})}, {"total", 0}, {"page", 1}, {"pageSize", 20}}));
  with_app([&](shell::FakeApp& app) {
    const std::string list = args({{"provider", "wexel"}, {"workspaceId", "ws1"}});
    const std::string tasks = "/wexel/workspaces/ws1/task-items";
    const std::string whoami = "/_matrix/client/v3/account/whoami";
    // A 401 that does not name the token unknown: the session is checked, the list asked again.
    hs_->clear_requests();
    // Only the first request meets this fault; the repeated one gets the page set above, which
    // makes two list requests with one session check between them.
    hs_->fail_with_error("GET", tasks, 401, "M_FORBIDDEN", "not for you");
    auto listed = call(app, "wexel_tasks_list", list);
    ASSERT_TRUE(listed.ok()) << listed.json();
    EXPECT_EQ(hs_->requests_to("GET", tasks).size(), 2u);
    EXPECT_EQ(hs_->requests_to("GET", whoami).size(), 1u);

    // A second 401 stands, with its status in the text.
    hs_->clear_requests();
    // The last argument makes the fault hold for two requests, so the repeat fails too. No third
    // one follows, and a body that is not JSON must still give a readable error.
    hs_->fail("GET", tasks, testkit::Fault::respond(401, "not json", "text/plain"), 2);
    auto refused = failure(call(app, "wexel_tasks_list", list));
    EXPECT_TRUE(refused.second.starts_with("wexel task list: the server returned an error: [401] "))
        << refused.second;
    EXPECT_EQ(hs_->requests_to("GET", tasks).size(), 2u);

    // The DingTalk requests renew only on an unknown token: their 401 of another kind stands.
    hs_->clear_requests();
    hs_->fail_with_error("GET", "/wexel/dingtalk/status", 401, "M_FORBIDDEN", "not for you");
    auto status = failure(call(app, "dingtalk_status", args({{"provider", "wexel"}})));
    EXPECT_TRUE(status.second.starts_with("dingtalk status: the server returned an error: [401] "))
        << status.second;
    // No session check was made, which tells this refusal apart from the task list's handling of
    // the same error.
    EXPECT_TRUE(hs_->requests_to("GET", whoami).empty());
  });
}

// Neither of these commands falls back to the bridge: a source type that is missing or not exactly
// right is an error.
TEST_F(WexelTaskCommandsTest, DetailAndConversationsAreReadFromThePlatformOnly) {
  with_app([&](shell::FakeApp& app) {
    // The reference is trimmed before the lookup, and the description comes back trimmed as well.
    auto detail = call(app, "wexel_tasks_get_detail",
                       args({{"provider", "wexel"},
                             {"workspaceId", "ws1"},
                             {"taskRef", " T-7 "},
                             {"sourceType", "tovra"}}));
    ASSERT_TRUE(detail.ok()) << detail.json();
    EXPECT_NE(detail.json().find(R"("description":"all of it")"), std::string::npos)
        << detail.json();
    // The source type given to the command is also the platform name used in the exchange.
    EXPECT_EQ(platform_->exchanges().back().platform, "tovra");
    EXPECT_EQ(
        failure(call(app, "wexel_tasks_get_detail",
                     args({{"provider", "wexel"}, {"workspaceId", "ws1"}, {"taskRef", "T-7"}})))
            .second,
        "source type is required for direct task detail");

    // The blank title is left out of the answer altogether, while the missing tags become an empty
    // list.
    auto conversations = call(app, "wexel_tasks_get_conversations",
                              args({{"provider", "wexel"},
                                    {"workspaceId", "ws1"},
                                    {"taskId", kUuid},
                                    {"sourceType", "wexel"}}));
    EXPECT_EQ(conversations.json(),
              std::string(R"([{"id":"c1","workspaceId":"ws1","taskId":")") + kUuid +
                  R"(","tags":[],"createdAt":"2026-12-01","updatedAt":"2026-12-03"}])");
    // The match is case-sensitive: with a capital letter the source type counts as not given.
    EXPECT_EQ(failure(call(app, "wexel_tasks_get_conversations",
                           args({{"provider", "wexel"},
                                 {"workspaceId", "ws1"},
                                 {"taskId", kUuid},
                                 {"sourceType", "Wexel"}})))
                  .second,
              "source type is required for task conversations");
  });
}

// The two routes treat paging differently: the platform route brings it into range, the bridge
// route passes it on.
TEST_F(WexelTaskCommandsTest, CommentsComeFromEitherRoute) {
  service().set_wexel_task_comments(
      "ws1", "T-7",
      Value::object({{"list", Value::array({})}, {"total", 0}, {"page", 0}, {"pageSize", 0}}));
  with_app([&](shell::FakeApp& app) {
    // Page 0 is raised to 1 and size 500 lowered to 100, where the task list would refuse both.
    // The comment's markup is kept as it is, and its missing author is written as null.
    auto direct = call(app, "wexel_tasks_get_comments",
                       args({{"provider", "wexel"},
                             {"workspaceId", "ws1"},
                             {"taskRef", kUuid},
                             {"page", 0},
                             {"pageSize", 500},
                             {"sourceType", "wexel"}}));
    EXPECT_EQ(direct.json(),
              R"({"list":[{"id":"k1","content":"<i>done?</i>","authorType":"USER","author":null,)"
              R"("createdAt":"2026-12-02"}],"total":1,"page":1,"pageSize":100})");
    // The bridge gets the page as given, unchanged.
    auto bridged = call(
        app, "wexel_tasks_get_comments",
        args({{"provider", "wexel"}, {"workspaceId", "ws1"}, {"taskRef", " T-7 "}, {"page", 0}}));
    EXPECT_EQ(bridged.json(), R"({"list":[],"total":0,"page":0,"pageSize":0})");
    // Page 0 is sent rather than dropped as if it were absent; the size was not given, so it is
    // left out. The trimmed reference becomes part of the path.
    EXPECT_EQ(hs_->requests_to("GET", "/wexel/workspaces/ws1/task-items/T-7/comments").back().query,
              "page=0");
    // No comments were set for this reference, so the bridge's 404 is passed on in the error text.
    auto missing =
        failure(call(app, "wexel_tasks_get_comments",
                     args({{"provider", "wexel"}, {"workspaceId", "ws1"}, {"taskRef", "T-8"}})));
    EXPECT_TRUE(
        missing.second.starts_with("wexel task comments: the server returned an error: [404] "))
        << missing.second;
    // A reference of blanks only is empty once trimmed and is refused as missing.
    EXPECT_EQ(failure(call(app, "wexel_tasks_get_comments",
                           args({{"provider", "wexel"}, {"workspaceId", "ws1"}, {"taskRef", " "}})))
                  .second,
              "task reference is required");
  });
}

// The arguments are mostly invalid on purpose, so that the error returned shows which check runs
// first.
TEST_F(WexelTaskCommandsTest, SignedOutTheBridgeRouteIsNotLoggedInAndTheDirectOnlyChecksComeFirst) {
  with_app(
      [&](shell::FakeApp& app) {
        // The empty workspace and the unknown phase go unreported, because the missing account is
        // noticed before them.
        EXPECT_EQ(failure(call(app, "wexel_tasks_list",
                               args({{"provider", "."}, {"workspaceId", ""}, {"phase", "x"}})))
                      .first,
                  "NotLoggedIn");
        // Here the missing source type is reported even though nobody is signed in, so that check
        // comes before the account's.
        EXPECT_EQ(failure(call(app, "wexel_tasks_get_detail",
                               args({{"provider", "."}, {"workspaceId", ""}, {"taskRef", ""}})))
                      .second,
                  "source type is required for direct task detail");
        // With a valid source type that first check passes, and the missing account is reported
        // next, ahead of the empty workspace.
        EXPECT_EQ(failure(call(app, "wexel_tasks_get_conversations",
                               args({{"provider", "."},
                                     {"workspaceId", ""},
                                     {"taskId", kUuid},
                                     {"sourceType", "wexel"}})))
                      .first,
                  "NotLoggedIn");
      },
      /*signed_in=*/false);
}

}  // namespace
}  // namespace app::testing
