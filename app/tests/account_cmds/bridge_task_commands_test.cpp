// The bridge task commands with alice signed in, against the test homeserver's bridge service:
// a workspace's tasks page by page with filters and the room they are asked for, and one task
// with its documents in name order.

#include <chrono>
#include <fmt/chrono.h>

#include "account_cmds_fixture.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "testkit/homeserver/agent_service.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// Builds a task as the bridge service stores it, with everything but slug, title and status fixed.
// The fixed values let a test spell out the expected JSON in full, and a test that needs another
// time overwrites "updatedAt" on the returned value.
Value task(std::string slug, std::string title, std::string status) {
  return Value::object({{"slug", std::move(slug)},
                        {"title", std::move(title)},
                        {"status", std::move(status)},
                        {"author", "@alice:localhost"},
                        {"createdAt", "2026-12-01T10:00:00Z"},
                        {"updatedAt", "2026-12-02T10:00:00Z"},
                        {"assignee", Value()},
                        {"threads", Value::array({"!r:localhost/$t"})}});
}

// Workspace ws1 starts with two open tasks, t-1 and t-3, and a done one, t-2, between them. That
// is the least that lets a status filter with a limit of one leave a second page and still have a
// task to skip.
class BridgeTaskCommandsTest : public AccountCommandsTest {
 protected:
  // The base set-up has to run first, since the lines after it already use hs_.
  void SetUp() override {
    AccountCommandsTest::SetUp();
    auto room = hs_->create_room("@alice:localhost", Value::object({{"name", "Tasks"}}));
    ASSERT_TRUE(room);
    room_ = *room;
    auto& service = hs_->agent_service();
    // The angle brackets in the title must come back as written; the expected summary in the
    // paging test has them unescaped.
    service.put_task("ws1", task("t-1", "Fix <script> login", "open"), Value::empty_object());
    service.put_task("ws1", task("t-2", "Write docs", "done"), Value::empty_object());
    // The documents are given as spec, notes, log, which is not their name order, so the detail
    // test can see them sorted. They also cover three shapes: a text, a null and an object holding
    // an error.
    service.put_task("ws1", task("t-3", "Fix build", "open"),
                     Value::object({{"spec", "# Spec"},
                                    {"notes", Value()},
                                    {"log", Value::object({{"error", "too large"}})}}));
  }
  // Turns the members into the JSON text that call() takes as a command's arguments.
  std::string args(std::initializer_list<std::pair<std::string_view, Value>> members) {
    return Value::object(members).to_string();
  }
  std::string room_;
};

TEST_F(BridgeTaskCommandsTest, TasksArePagedWithTheirFiltersAndTheRoomTheyAreAskedFor) {
  with_app([&](shell::FakeApp& app) {
    // The stored task has no taskItemId, matrixEvents or externalUrl. The answer still carries
    // them, as null or an empty list, so the window can count on the keys being there.
    const std::string summary_1 =
        R"({"slug":"t-1","taskItemId":null,"title":"Fix <script> login","status":"open",)"
        R"("author":"@alice:localhost",)"
        R"("createdAt":"2026-12-01T10:00:00Z","updatedAt":"2026-12-02T10:00:00Z","assignee":null,)"
        R"("threads":["!r:localhost/$t"],"matrixEvents":[],"externalUrl":null})";
    // The status list loses its blank entry but keeps "x", which no task has; the unknown filter
    // is ignored, the room id is trimmed and the blank source type counts as not given. Two open
    // tasks match, so a limit of 1 returns t-1 and leaves t-3 for the next page.
    auto first = call(app, "bridge_tasks_list",
                      args({{"provider", "wexel"},
                            {"workspaceId", "ws1"},
                            {"filters", Value::object({{"status", Value::array({"open", " ", "x"})},
                                                       {"limit", 1},
                                                       {"unknown", 5}})},
                            {"roomId", " " + room_ + " "},
                            {"sourceType", " "}}));
    EXPECT_EQ(first.json(), R"({"tasks":[)" + summary_1 + R"(],"hasMore":true,"nextCursor":"c1"})");
    // Each status becomes its own parameter instead of one joined value. The room id is encoded
    // after trimming, so the spaces around the argument must not show up here as %20.
    EXPECT_EQ(hs_->requests_to("GET", "/wexel/workspaces/ws1/tasks").back().query,
              "status=open&status=x&limit=1&room_id=" + matrix_core::percent_encode(room_));
    // The cursor is the nextCursor of the first answer, sent with the same status. The page goes
    // on with t-3 and not with t-2, whose status is done.
    auto second = call(
        app, "bridge_tasks_list",
        args({{"provider", "wexel"},
              {"workspaceId", "ws1"},
              {"filters", Value::object({{"status", Value::array({"open"})}, {"cursor", "c1"}})}}));
    EXPECT_NE(second.json().find(R"("slug":"t-3")"), std::string::npos) << second.json();
    EXPECT_TRUE(second.json().ends_with(R"(],"hasMore":false,"nextCursor":null})"))
        << second.json();
    // The positional form of the filters reads as well.
    auto positional =
        call(app, "bridge_tasks_list",
             args({{"provider", "wexel"},
                   {"workspaceId", "ws1"},
                   {"filters", Value::array({"docs", Value::array({}), Value(), Value(), Value(),
                                             Value(), Value(), Value()})}}));
    // The first of the eight places holds the text "docs", which among the three tasks is found
    // only in the title of t-2.
    EXPECT_NE(positional.json().find(R"("slug":"t-2")"), std::string::npos) << positional.json();

    // Forgets the listings above, so that the check for no requests at the end of the test counts
    // the refused calls alone.
    hs_->clear_requests();
    // In turn: no filters at all, a status that is a text and not a list, a negative limit, a
    // fractional limit, and a positional form with two places where the accepted one above has
    // eight.
    for (const Value& bad :
         {Value(), Value::object({{"status", "open"}}), Value::object({{"limit", -1}}),
          Value::object({{"limit", 2.5}}), Value::array({Value(), Value()})}) {
      auto refused = call(app, "bridge_tasks_list",
                          args({{"provider", "wexel"}, {"workspaceId", "ws1"}, {"filters", bad}}));
      EXPECT_NE(refused.json().find("invalid args `filters`"), std::string::npos) << refused.json();
    }
    // Here the filters are well formed, so the refusal comes from the command's own check of the
    // workspace id, which treats a blank text as missing.
    EXPECT_EQ(failure(call(app, "bridge_tasks_list",
                           args({{"provider", "wexel"},
                                 {"workspaceId", " "},
                                 {"filters", Value::empty_object()}})))
                  .second,
              "workspace id is required");
    EXPECT_TRUE(hs_->requests_to("GET", "/wexel/.*").empty());
  });
}

TEST_F(BridgeTaskCommandsTest, ATaskComesWithItsDocumentsInNameOrder) {
  with_app([&](shell::FakeApp& app) {
    // The slug is padded to show that it is trimmed before the task is looked up.
    auto detail = call(app, "bridge_tasks_get_detail",
                       args({{"provider", "wexel"}, {"workspaceId", "ws1"}, {"slug", " t-3 "}}));
    ASSERT_TRUE(detail.ok()) << detail.json();
    // The null document and the error object are passed on as they are, so a document that could
    // not be read does not fail the whole task.
    EXPECT_TRUE(detail.json().ends_with(
        R"("docs":{"log":{"error":"too large"},"notes":null,"spec":"# Spec"}})"))
        << detail.json();
    auto missing =
        failure(call(app, "bridge_tasks_get_detail",
                     args({{"provider", "wexel"}, {"workspaceId", "ws1"}, {"slug", "t-9"}})));
    // No task t-9 was put into ws1, so the service's refusal comes back as a Matrix error under
    // the command's own prefix.
    EXPECT_EQ(missing.first, "Matrix");
    EXPECT_TRUE(missing.second.starts_with("bridge task detail: ")) << missing.second;
    // A blank slug is reported before a bad provider.
    EXPECT_EQ(failure(call(app, "bridge_tasks_get_detail",
                           args({{"provider", "a.b"}, {"workspaceId", "ws1"}, {"slug", " "}})))
                  .second,
              "task slug is required");
  });
}

TEST_F(BridgeTaskCommandsTest, StatisticsWithoutRecentTasksAreFilledFromTheTaskList) {
  auto& service = hs_->agent_service();
  // A task of yesterday is recent; the others are older than a week.
  const auto yesterday = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() -
                                                                  std::chrono::hours(24));
  service.put_task("ws1", task("t-4", "Recent", "open"), Value::empty_object());
  Value recent = task("t-4", "Recent", "open");
  // Replaces the fixed time of task(). The clock was cut to whole seconds beforehand because %T
  // can print a fraction for a finer one.
  recent.set("updatedAt", fmt::format("{:%FT%TZ}", yesterday));
  service.put_task("ws2", recent, Value::empty_object());
  service.put_task("ws2", task("t-5", "Old", "open"), Value::empty_object());
  // The counts leave out recentActiveTasks, and that gap is what makes the command go on to read
  // the task list.
  const Value counts = Value::object({{"total", 2}, {"byStatus", Value::object({{"open", 2}})}});
  service.set_task_stats("ws2", counts);
  with_app([&](shell::FakeApp& app) {
    auto stats = call(app, "bridge_tasks_get_stats",
                      args({{"provider", "wexel"}, {"workspaceId", "ws2"}, {"roomId", room_}}));
    ASSERT_TRUE(stats.ok()) << stats.json();
    EXPECT_TRUE(stats.json().starts_with(
        R"({"total":2,"byStatus":{"open":2},"recentActiveTasks":[{"slug":"t-4",)"))
        << stats.json();
    EXPECT_TRUE(stats.json().ends_with(R"(}],"workspaceUrl":null})")) << stats.json();
    // The room is passed on to the statistics request as well, encoded as in the listing.
    EXPECT_EQ(hs_->requests_to("GET", "/wexel/workspaces/ws2/tasks/stats").back().query,
              "room_id=" + matrix_core::percent_encode(room_));
    // Exactly one listing was needed to fill the gap. The statistics request is not counted,
    // although its path begins with the same text.
    EXPECT_EQ(hs_->requests_to("GET", "/wexel/workspaces/ws2/tasks").size(), 1u);
    auto missing = failure(
        call(app, "bridge_tasks_get_stats", args({{"provider", "wexel"}, {"workspaceId", "ws9"}})));
    EXPECT_TRUE(missing.second.starts_with("bridge task stats: ")) << missing.second;
  });
}

TEST_F(BridgeTaskCommandsTest, SignedOutTheTaskCommandsAreNotLoggedIn) {
  with_app(
      [&](shell::FakeApp& app) {
        // The provider and the blank workspace id would be refused for a signed-in user, so
        // getting NotLoggedIn shows that the session is checked before the arguments' contents.
        EXPECT_EQ(failure(call(app, "bridge_tasks_list",
                               args({{"provider", "."},
                                     {"workspaceId", ""},
                                     {"filters", Value::empty_object()}})))
                      .first,
                  "NotLoggedIn");
        EXPECT_EQ(failure(call(app, "bridge_tasks_get_detail",
                               args({{"provider", "."}, {"workspaceId", ""}, {"slug", ""}})))
                      .first,
                  "NotLoggedIn");
      },
      /*signed_in=*/false);
}

}  // namespace
}  // namespace app::testing
