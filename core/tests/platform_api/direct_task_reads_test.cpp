// The direct reads of task statistics and task conversations against the test platform.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "matrix_core/platform_api/direct_reads.hpp"
#include "platform_api/platform_fixture.hpp"

namespace matrix_core::testing {
namespace {

using base::json::Value;
using testkit::Fault;
namespace pa = platform_api;

// A database id in the hyphenated form that the conversation read accepts; the rejected ids
// further down are near misses of it.
constexpr const char* kTaskId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Gives each test one workspace, which alice_ can read, with 15 tasks spread over four phases. The
// numbers expected in the statistics follow from the calls at the end of SetUp.
class TaskReads : public PlatformFixture {
 protected:
  // The base set-up has to run first, since the lines after it already use platform_ and alice_.
  void SetUp() override {
    PlatformFixture::SetUp();
    platform_->add_workspace(Value::object({{"id", "ws 1"}, {"name", "Tasks"}}), {alice_});
    // Adds n tasks of one phase, updated on successive days from 2023-12-23: index 0 gives the
    // 23rd and index 4 the 27th. The day is built from a single digit after "2", so n must stay at
    // 7 or below to give real two-digit days.
    auto task = [&](std::string phase, int n, bool bot = false) {
      for (int i = 0; i < n; ++i) {
        Value t = Value::object(
            {{"id", Value(phase + std::to_string(i))},
             {"taskId", Value("T-" + phase + std::to_string(i))},
             {"workspaceId", "ws 1"},
             {"type", "feature"},
             {"title", "A task"},
             {"phase", Value(phase)},
             {"createdAt", "2023-12-20T00:00:00.000Z"},
             {"updatedAt", Value("2023-12-2" + std::to_string(i + 3) + "T00:00:00.000Z")}});
        if (bot) t.set("assignedBot", Value::object({{"id", "b"}}));
        platform_->add_task(std::move(t));
      }
    };
    task("BACKLOG", 3);
    task("IN_PROGRESS", 2);
    // A task assigned to a bot, which must be counted with the two others in progress and not
    // under a status of its own.
    task("IN_PROGRESS", 1, true);
    task("REVIEW", 4);
    task("COMPLETED", 5);
  }
};

TEST_F(TaskReads, StatisticsCountByStatusAndListTheRecentTasks) {
  auto stats = run(pa::direct_task_stats(*api_, "tovra", "ws 1"));
  ASSERT_TRUE(stats) << stats.error().display();
  // The keys are the phases in lower case. In progress is 3 because the two plain tasks and the
  // bot's task are added up.
  EXPECT_EQ(stats->by_status,
            (std::map<std::string, std::uint64_t>{
                {"backlog", 3}, {"completed", 5}, {"in_progress", 3}, {"review", 4}}));
  // The total is the sum over the phases: 3 + 3 + 4 + 5 = 15.
  EXPECT_EQ(stats->total, 15u);
  // The virtual wall clock stands at 2024-01-01T00:00:00Z: the window opens seven days before.
  auto recent = sent("/api/v1/workspaces/ws 1/task-items");
  // The recent tasks come from one request for the whole workspace, unlike the counts, which are
  // asked for lane by lane.
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].query,
            "updatedFrom=2023-12-25T00%3A00%3A00.000Z&sortField=updatedAt&sortDirection=desc&page="
            "1&pageSize=5");
  // The counts ask for a page of one task, yet the backlog count is 3: the number has to come from
  // the total in the answer, not from the length of the list. The space in the workspace id is
  // written as a plus here because this is a query, not a path.
  EXPECT_EQ(sent("/api/v1/workbench/tasks")[0].query,
            "workspaceId=ws+1&assignedTo=__all__&lane=backlog&page=1&pageSize=1");
  // Stops the test before the first element is read from an empty list.
  ASSERT_FALSE(stats->recent_active_tasks.empty());
  const auto& first = stats->recent_active_tasks[0];
  EXPECT_EQ(first.updated_at, "2023-12-27T00:00:00.000Z");  // newest first
  // Comparing text is enough, as these timestamps share one fixed-width format that sorts by time.
  // A value such as 2023-12-25T00:00:00.000Z also sorts after its own bare date.
  for (const auto& t : stats->recent_active_tasks) EXPECT_GE(t.updated_at, "2023-12-25");
  // Six seeded tasks fall inside the window: three updated on the 25th, two on the 26th and one on
  // the 27th. So the limit of five really cuts one off.
  EXPECT_LE(stats->recent_active_tasks.size(), 5u);
  EXPECT_EQ(first.external_url,
            std::optional<std::string>(platform_->api_base() + "tasks/" + *first.task_item_id));
  std::string origin = "http://127.0.0.1:" + std::to_string(platform_->server().port());
  // The link to the web page starts from the origin and escapes the space as %20, because the id
  // is part of the path.
  EXPECT_EQ(stats->workspace_url,
            std::optional<std::string>(origin + "/workspaces/ws%201?type=task&category=__all__"));

  // The same read under the other platform name has no workspace link, so a missing link is a
  // normal result there.
  auto wexel = run(pa::direct_task_stats(*api_, "wexel", "ws 1"));
  ASSERT_TRUE(wexel);
  EXPECT_EQ(wexel->workspace_url, std::nullopt);
}

TEST_F(TaskReads, AFailedRequestFailsTheStatisticsAndAnUnreadableWorkspaceSendsNoTaskRequest) {
  // Fails one request for the recent tasks, while the counts are left to answer normally. Good
  // counts alone must not produce statistics with an empty recent list.
  platform_->server().fail_route("GET", "/api/v1/workspaces/ws 1/task-items",
                                 Fault::respond(500, "down"), 1);
  auto failed = run(pa::direct_task_stats(*api_, "wexel", "ws 1"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().display().starts_with("matrix error: [500] GET "))
      << failed.error().display();

  // The only member is "someone", so alice_ is refused this workspace.
  platform_->add_workspace(Value::object({{"id", "closed"}, {"name", "Closed"}}), {"someone"});
  // Removes the requests of the first read, as far as they have arrived, before the refused read
  // starts.
  platform_->server().clear_requests();
  auto refused = run(pa::direct_task_stats(*api_, "wexel", "closed"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().display().starts_with("matrix error: [403] "))
      << refused.error().display();
  // The first read ended at its first failure: its counts request may still reach the server
  // after the clear. None may name the closed workspace.
  for (const auto& r : sent("/api/v1/workbench/tasks")) {
    EXPECT_EQ(r.query.find("workspaceId=closed"), std::string::npos) << r.query;
  }
}

TEST_F(TaskReads, TheFirstFailedStatisticsRequestEndsTheReadWithoutWaitingForTheOther) {
  // The counts stay unanswered until the read has ended: only the recent tasks' failure can end
  // it.
  auto release = std::make_shared<testkit::StopSignal>();
  platform_->server().fail_route("GET", "/api/v1/workbench/tasks", Fault::hold_until(release), 1);
  platform_->server().fail_route("GET", "/api/v1/workspaces/ws 1/task-items",
                                 Fault::respond(502, "gateway"), 1);
  // This call has to return before the signal is raised on the next line. A read that waited for
  // both answers would be stuck here.
  auto failed = run(pa::direct_task_stats(*api_, "wexel", "ws 1"));
  // Raised before any assertion can leave the test, so the held request is let go even when a
  // check fails.
  release->raise();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().display().starts_with("matrix error: [502] GET "))
      << failed.error().display();
}

TEST_F(TaskReads, ConversationsAreReadForADatabaseIdOnly) {
  // The title is blank and the summary padded, to show that text is trimmed and that a blank
  // result counts as absent.
  platform_->add_conversation(Value::object({{"id", "c1"},
                                             {"workspaceId", "ws 1"},
                                             {"taskId", kTaskId},
                                             {"title", "  "},
                                             {"summary", " Sum "},
                                             {"createdAt", "2023-12-20"},
                                             {"updatedAt", "2023-12-21"}}));
  // The id is padded on both sides and still accepted, so it is trimmed before its form is
  // checked.
  auto list =
      run(pa::direct_task_conversations(*api_, "wexel", "ws 1", std::string("  ") + kTaskId + " "));
  ASSERT_TRUE(list) << list.error().display();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].title, std::nullopt);
  EXPECT_EQ((*list)[0].summary, std::optional<std::string>("Sum"));
  EXPECT_TRUE((*list)[0].tags.empty());
  // Fixes the written form: the absent title is left out altogether, while the empty tags are
  // still written as a list. The order of the members is part of the comparison.
  EXPECT_EQ(
      base::json::to_json((*list)[0]),
      std::string(R"({"id":"c1","workspaceId":"ws 1","taskId":")") + kTaskId +
          R"(","summary":"Sum","tags":[],"createdAt":"2023-12-20","updatedAt":"2023-12-21"})");

  // Both servers are cleared, so the two zeros at the end count only what the refused calls sent.
  platform_->server().clear_requests();
  hs_->clear_requests();
  // A task key, the same digits without hyphens, and a text of the right length and hyphens whose
  // last character, g, is no hexadecimal digit.
  for (std::string bad :
       {"T-42", "0f8fad5bd9cb469fa16570867728950e", "0f8fad5b-d9cb-469f-a165-70867728950g"}) {
    auto refused = run(pa::direct_task_conversations(*api_, "wexel", "ws 1", bad));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), CoreError::invalid_argument("task database ID is required"));
  }
  // The refusal comes before any traffic: neither the platform nor the token exchange is contacted
  // for an id of the wrong form.
  EXPECT_EQ(platform_->server().request_count(), 0u);
  EXPECT_EQ(exchange_requests(), 0u);
}

// Polls `done` until it holds; false after a generous guard time.
bool eventually(const std::function<bool()>& done) {
  // The steady clock keeps the limit independent of changes to the system time and of the
  // fixture's virtual wall clock.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The condition is tested before the deadline, so a condition that already holds returns true
  // without a sleep.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Pads the number to twelve digits to give a well-formed id: 3 becomes
// 00000000-0000-4000-8000-000000000003. Different small numbers therefore give different ids.
std::string task_uuid(int n) { return fmt::format("00000000-0000-4000-8000-{:012}", n); }

TEST_F(TaskReads, TheLatestConversationOfEachTaskIsReadAndOneFailureCostsOnlyItsTask) {
  // The update time comes before the creation time in the parameters, the reverse of the order in
  // the record; both are plain text, so a swap would compile.
  auto conversation = [&](int task, std::string id, std::string updated, std::string created) {
    platform_->add_conversation(Value::object({{"id", Value(id)}, {"workspaceId", "ws 1"},
                                               {"taskId", Value(task_uuid(task))},
                                               {"createdAt", Value(created)}, {"updatedAt", Value(updated)}}));
  };
  // These two differ in their update time only. "new" sorts before "old", so a choice by id alone
  // would pick the wrong one.
  conversation(1, "old", "2023-12-01", "2023-12-01");
  conversation(1, "new", "2023-12-02", "2023-12-01");
  conversation(2, "b", "2023-12-02", "2023-12-01");
  conversation(2, "a", "2023-12-02", "2023-12-01");  // a tie on both times: the greater id wins
  conversation(3, "x", "2023-12-02", "2023-12-01");
  std::vector<std::string> ids;
  // The second round repeats the four ids with a leading space. Eight entries must shrink to four
  // tasks, which holds only if ids are trimmed before duplicates are removed.
  for (int round = 0; round < 2; ++round) {
    for (int task = 1; task <= 4; ++task) ids.push_back((round ? " " : "") + task_uuid(task));
  }
  platform_->server().fail_route("GET", "/api/v1/tasks/" + task_uuid(3) + "/conversations",
                                 Fault::respond(500, "down"));
  auto latest = run(pa::latest_task_conversations(*api_, "wexel", "ws 1", ids));
  ASSERT_TRUE(latest) << latest.error().display();
  const auto& tasks = latest->tasks;
  // One entry for each distinct id, in the order first given, so index 0 belongs to task 1. Tasks
  // without a conversation keep their entry.
  ASSERT_EQ(tasks.size(), 4u);
  EXPECT_EQ(tasks[0].second->id, "new");
  EXPECT_EQ(tasks[1].second->id, "b");
  EXPECT_EQ(tasks[2].second, std::nullopt);  // its read failed
  EXPECT_EQ(tasks[3].second, std::nullopt);  // no conversations
  // The indices are listed as the reads end, which may differ from run to run. They are sorted
  // here because only completeness matters: the failed read and the empty one count as finished
  // too.
  std::vector<std::size_t> finished = latest->finished;
  std::ranges::sort(finished);
  EXPECT_EQ(finished, (std::vector<std::size_t>{0, 1, 2, 3}));
  auto warned = log_.lines_with("failed to load conversations for an active task");
  // A task that merely has no conversations is no failure and must not add a second warning.
  ASSERT_EQ(warned.size(), 1u);
  // Under the bridge facade, with the error and the task id only.
  EXPECT_NE(warned[0].find("WARN matrix_core::client::bridge_facade:"), std::string::npos)
      << warned[0];
  EXPECT_NE(warned[0].find("task_id=\"" + task_uuid(3) + "\""), std::string::npos) << warned[0];
  EXPECT_NE(warned[0].find("error=\"matrix error: [500] GET "), std::string::npos) << warned[0];
  EXPECT_EQ(warned[0].find("platform="), std::string::npos) << warned[0];
}

// Four reads are in flight at once, and a failed one is logged only once every read has ended:
// the fifth task's read starts when the failed third one ends, while the others are still held.
TEST_F(TaskReads, AFailedConversationReadIsLoggedOnceEveryReadHasEnded) {
  auto release = std::make_shared<testkit::StopSignal>();
  std::vector<std::string> ids;
  for (int task = 1; task <= 5; ++task) {
    ids.push_back(task_uuid(task));
    const std::string path = "/api/v1/tasks/" + task_uuid(task) + "/conversations";
    // Task 3 fails at once while the others are held until the signal, so the only place that can
    // become free for the fifth read is the one task 3 gives up.
    platform_->server().fail_route(
        "GET", path, task == 3 ? Fault::respond(500, "down") : Fault::hold_until(release), 1);
  }
  // The batch is started beside the test, because the test has to look at the server and the log
  // while the reads are still held.
  auto running = base::spawn(rt_, pa::latest_task_conversations(*api_, "wexel", "ws 1", ids));
  const std::string fifth = "/api/v1/tasks/" + task_uuid(5) + "/conversations";
  // Waits for the fifth request to arrive. With tasks 1, 2 and 4 still held, this proves that the
  // third read has ended, which the empty log checked below relies on.
  ASSERT_TRUE(eventually([&] { return platform_requests(fifth) == 1; }));
  EXPECT_EQ(platform_requests("/api/v1/tasks/" + task_uuid(3) + "/conversations"), 1u);
  EXPECT_TRUE(log_.lines_with("failed to load conversations for an active task").empty());
  release->raise();
  // The result has two layers, the joining of the spawned work and the read itself, and each is
  // asserted before the inner value is used.
  auto latest = run(running.join());
  ASSERT_TRUE(latest);
  ASSERT_TRUE(*latest) << latest->error().display();
  // The index counts from zero, so 2 is task 3, the first read to end. It stands at the front
  // although tasks 1 and 2 were started before it.
  EXPECT_EQ((*latest)->finished.front(), 2u);
  EXPECT_EQ((*latest)->finished.size(), 5u);
  auto warned = log_.lines_with("failed to load conversations for an active task");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find("task_id=\"" + task_uuid(3) + "\""), std::string::npos) << warned[0];
}

TEST(TaskConversationBatch, HoldsAtMostTwentyDistinctDatabaseIds) {
  std::vector<std::string> ids;
  // Builds 25 entries from 19 ids: indices 0 to 18 are new, and 19 to 24 repeat ids 0 to 5. The
  // list is longer than 20 and still accepted, so the limit applies after duplicates are removed.
  for (int i = 0; i < 25; ++i) ids.push_back(task_uuid(i < 19 ? i : i - 19));
  auto nineteen = pa::normalize_task_conversation_link_task_ids(ids);
  ASSERT_TRUE(nineteen);
  EXPECT_EQ(nineteen->size(), 19u);
  ids.clear();
  // With 21 different ids nothing can be merged, and the batch is refused as a whole instead of
  // being cut to 20.
  for (int i = 0; i < 21; ++i) ids.push_back(task_uuid(i));
  EXPECT_EQ(pa::normalize_task_conversation_link_task_ids(ids).error(),
            CoreError::invalid_argument("at most 20 task IDs may be queried at once"));
  EXPECT_EQ(pa::normalize_task_conversation_link_task_ids({"T-1"}).error(),
            CoreError::invalid_argument("task database ID is required"));
  pa::WexelTaskConversationDto first;
  first.id = "same";
  first.created_at = first.updated_at = "1";
  // The copy agrees in id and in both times, so nothing but the place in the list can decide;
  // workspace_id only tells the two apart.
  pa::WexelTaskConversationDto second = first;
  second.workspace_id = "later";
  // On a complete tie the later entry wins. A change from "not less" to "greater" in the
  // comparison would return the first one.
  EXPECT_EQ(pa::latest_task_conversation({first, second})->workspace_id, "later");
  EXPECT_EQ(pa::latest_task_conversation({}), std::nullopt);
}

// The workspace link is an address of the platform's web pages: its workspace id is escaped as a
// URL path segment, unlike the API paths, which escape every byte but the unreserved ones.
TEST(TaskStatsLink, TheWorkspaceIdIsOnePathSegmentOfTheWorkspacePage) {
  // The base has a path, a query and a fragment, and none of them may show up in a link: only the
  // origin is taken over.
  const auto base = *base::url::Url::parse("https://p.example/api/v1/?a=1#f");
  struct Case {
    std::string workspace_id;
    std::string url;
  };
  // The colon and the at sign stay as they are, while a space, slash, question mark, hash and
  // percent sign are escaped. An unescaped one of the last four would change how the address is
  // split or decoded.
  const std::vector<Case> cases = {
      {"ws-1", "https://p.example/workspaces/ws-1?type=task&category=__all__"},
      {"ws 1", "https://p.example/workspaces/ws%201?type=task&category=__all__"},
      {"team:ws@1", "https://p.example/workspaces/team:ws@1?type=task&category=__all__"},
      {"a/b?c#d%", "https://p.example/workspaces/a%2Fb%3Fc%23d%25?type=task&category=__all__"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.workspace_id);
    // No counts and no tasks are passed, so the link can depend only on the base, the workspace id
    // and the tovra flag.
    auto stats = pa::map_task_stats({}, {}, base, c.workspace_id, /*tovra=*/true);
    EXPECT_EQ(stats.workspace_url, std::optional<std::string>(c.url));
  }
}

// A recent task's page address: the database id, else the workspace id, as one URL path segment.
TEST(TaskStatsLink, ARecentTasksIdsAreOnePathSegmentOfItsPage) {
  const auto base = *base::url::Url::parse("https://p.example/api/v1/?a=1#f");
  struct Case {
    std::optional<std::string> id;
    std::string workspace_id;
    std::string url;
  };
  // The first three cases have an id and ignore the workspace. The last two have none, or a blank
  // one, and fall back to the workspace page, where the type and the task key select the task.
  const std::vector<Case> cases = {
      {"a b/c", "w1", "https://p.example/tasks/a%20b%2Fc"},
      {"team:t@1", "w1", "https://p.example/tasks/team:t@1"},
      {"x?y#z%", "w1", "https://p.example/tasks/x%3Fy%23z%25"},
      {std::nullopt, "team:w@1", "https://p.example/workspaces/team:w@1?type=task&category=feature&taskId=T-7"},
      {"  ", "w 1", "https://p.example/workspaces/w%201?type=task&category=feature&taskId=T-7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.workspace_id);
    client::tasks_direct::UpstreamTaskSummary summary;
    summary.id = c.id;
    summary.task_id = "T-7";
    summary.type = "feature";
    // The flag is false, so a recent task gets its address even where the statistics carry no
    // workspace link.
    auto stats = pa::map_task_stats({}, {summary}, base, c.workspace_id, /*tovra=*/false);
    ASSERT_EQ(stats.recent_active_tasks.size(), 1u);
    EXPECT_EQ(stats.recent_active_tasks[0].external_url, std::optional<std::string>(c.url));
  }
}

TEST(RecentWindow, IsSevenDaysBackInMilliseconds) {
  using namespace std::chrono;
  // Seven days before the 18th is the 11th, and the time of day has to stay the same.
  sys_days day = 2026y / December / 18;
  auto at = day + 1h + 17min + 54s + 123ms;
  // The cast brings the time to the clock's own resolution, which the function takes. The 123
  // milliseconds must survive it.
  EXPECT_EQ(pa::recent_task_window(time_point_cast<system_clock::duration>(at)),
            "2026-12-11T01:17:54.123Z");
  // Whole seconds are still written with .000, so the text has the same width whatever the time.
  EXPECT_EQ(pa::recent_task_window(time_point_cast<system_clock::duration>(day + 1h)),
            "2026-12-11T01:00:00.000Z");
}

}  // namespace
}  // namespace matrix_core::testing
