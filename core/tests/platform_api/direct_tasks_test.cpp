// The direct task list, detail and comments against the test platform.
#include "matrix_core/platform_api/direct_tasks.hpp"

#include "platform_api/platform_fixture.hpp"

namespace matrix_core::testing {
namespace {

using base::json::Value;
using testkit::Fault;
namespace pa = platform_api;

// An upper-case id: it is recognised as a database id and, as the request paths show, is sent on
// without a change of case.
constexpr const char* kUuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// Seeds one task that each kind of read can use: it has a database id, a key with a space in it, a
// creator with a padded picture path, and one comment.
class DirectTasks : public PlatformFixture {
 protected:
  // The base set-up comes first, as the platform and the user it creates are used immediately.
  void SetUp() override {
    PlatformFixture::SetUp();
    platform_->add_workspace(Value::object({{"id", "ws 1"}, {"name", "Tasks"}}), {alice_});
    // The comment's author has an ftp picture, so the comments test can check that the picture
    // goes while the author stays.
    Value comments = Value::array(
        {Value::object({{"id", "c1"},
                        {"content", "Looks good"},
                        {"authorType", "USER"},
                        {"author", Value::object({{"id", "u"}, {"icon", "ftp://x/y.png"}})},
                        {"createdAt", "2023-12-01"}})});
    // The status and the phase differ on purpose, OPEN against IN_PROGRESS, so that a test can
    // tell which of them a result was taken from.
    platform_->add_task(
        Value::object({{"id", kUuid},
                       {"taskId", "T 1"},
                       {"workspaceId", "ws 1"},
                       {"type", "feature"},
                       {"title", "Ship it"},
                       {"status", "OPEN"},
                       {"phase", "IN_PROGRESS"},
                       {"isCompleted", false},
                       {"creator", Value::object({{"id", "u"}, {"avatarUrl", " /img/u.png "}})},
                       {"createdAt", "2023-12-01"},
                       {"updatedAt", "2023-12-02"},
                       {"comments", std::move(comments)}}));
  }
  // The server's scheme, host and port without a path, which relative pictures and web page links
  // are resolved against. The port is asked for at run time, since the tests do not fix it.
  std::string origin() const {
    return "http://127.0.0.1:" + std::to_string(platform_->server().port());
  }
};

TEST_F(DirectTasks, TheDetailIsReadByDatabaseIdOrByTaskKey) {
  // The leading space and the trailing newline must be removed before the reference is classified,
  // or the id would be taken for a key.
  auto by_id = run(pa::direct_task_detail(*api_, "wexel", "ws 1", std::string(" ") + kUuid + "\n"));
  ASSERT_TRUE(by_id) << by_id.error().display();
  // A database id is looked up by itself; the key below is looked up inside its workspace. The
  // path used reveals how the reference was classified.
  EXPECT_EQ(sent(std::string("/api/v1/task-items/") + kUuid).size(), 1u);
  EXPECT_EQ(by_id->task_id, "T 1");
  // Taken from the phase: the task's status is OPEN, which would not give this value.
  EXPECT_EQ(by_id->status_kind, "in_progress");
  EXPECT_EQ(by_id->external_url,
            std::optional<std::string>(platform_->api_base() + "tasks/" + kUuid));
  ASSERT_TRUE(by_id->creator);
  // The spaces around the path are trimmed and the rest is placed under the origin.
  EXPECT_EQ(by_id->creator->avatar_url, std::optional<std::string>(origin() + "/img/u.png"));

  auto by_key = run(pa::direct_task_detail(*api_, "wexel", "ws 1", "T 1"));
  ASSERT_TRUE(by_key) << by_key.error().display();
  EXPECT_EQ(sent("/api/v1/workspaces/ws 1/task-items/T 1").size(), 1u);
  // A 36-byte reference whose first hyphen is one place off is a key.
  auto off =
      run(pa::direct_task_detail(*api_, "wexel", "ws 1", "0F8FAD5BD-9CB-469F-A165-70867728950E"));
  // The 404 comes from the platform, so the malformed id was sent as a key that no task has, and
  // was not refused beforehand.
  ASSERT_FALSE(off);
  EXPECT_TRUE(off.error().display().starts_with("matrix error: [404] ")) << off.error().display();

  // A reference that is blank after trimming is refused as an argument error, unlike an unknown
  // one.
  auto empty = run(pa::direct_task_detail(*api_, "wexel", "ws 1", "  "));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), CoreError::invalid_argument("task reference is required"));
}

TEST_F(DirectTasks, AnActorsBlankAvatarIsNoPictureEvenWithAnIcon) {
  constexpr const char* kOther = "1F8FAD5B-D9CB-469F-A165-70867728950E";
  // The three actors cover a blank avatarUrl beside an icon, an icon alone, and an empty avatarUrl
  // alone.
  platform_->add_task(Value::object(
      {{"id", kOther},
       {"taskId", "T 2"},
       {"workspaceId", "ws 1"},
       {"type", "feature"},
       {"title", "Pictures"},
       {"status", "OPEN"},
       {"phase", "BACKLOG"},
       {"isCompleted", false},
       {"assignedUser", Value::object({{"id", "a"}, {"avatarUrl", "  "}, {"icon", "x.png"}})},
       {"assignedBot", Value::object({{"id", "b"}, {"icon", "x.png"}})},
       {"creator", Value::object({{"id", "c"}, {"avatarUrl", ""}})},
       {"createdAt", "2023-12-01"},
       {"updatedAt", "2023-12-02"}}));
  auto detail = run(pa::direct_task_detail(*api_, "wexel", "ws 1", kOther));
  ASSERT_TRUE(detail) << detail.error().display();
  // All three are checked together before they are dereferenced below; a missing picture must not
  // remove the actor.
  ASSERT_TRUE(detail->assigned_user && detail->assigned_bot && detail->creator);
  // A blank avatarUrl counts as an answer, so the icon is not consulted. Only an absent one, as
  // for the bot on the next line, lets the icon stand in.
  EXPECT_EQ(detail->assigned_user->avatar_url, std::nullopt);
  EXPECT_EQ(detail->assigned_bot->avatar_url, std::optional<std::string>(origin() + "/x.png"));
  EXPECT_EQ(detail->creator->avatar_url, std::nullopt);
  EXPECT_EQ(detail->creator->id, std::optional<std::string>("c"));
}

TEST_F(DirectTasks, CommentsOfADatabaseIdLookUpTheKeyFirst) {
  // Page 0 and size 500 lie outside the limits on purpose. They are adjusted and not refused: the
  // query below has page 1 and size 100.
  auto by_id = run(pa::direct_task_comments(*api_, "wexel", "ws 1", kUuid, 0, 500));
  ASSERT_TRUE(by_id) << by_id.error().display();
  ASSERT_EQ(by_id->list.size(), 1u);
  EXPECT_EQ(by_id->list[0].content, "Looks good");
  ASSERT_TRUE(by_id->list[0].author);
  EXPECT_EQ(by_id->list[0].author->avatar_url, std::nullopt);  // an ftp picture is dropped
  // The comments are addressed by the task key, so a database id costs one extra request for the
  // detail that holds it.
  EXPECT_EQ(sent(std::string("/api/v1/task-items/") + kUuid).size(), 1u);
  auto comments = sent("/api/v1/task-items/T 1/comments");
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0].query, "page=1&pageSize=100");

  platform_->server().clear_requests();
  // Size 0 is raised to 1, while an absent size in the next call becomes 50: zero is a value to be
  // limited, not a request for the default.
  ASSERT_TRUE(run(pa::direct_task_comments(*api_, "wexel", "ws 1", "T 1", std::nullopt, 0)));
  ASSERT_TRUE(run(pa::direct_task_comments(*api_, "wexel", "ws 1", "T 1", 2, std::nullopt)));
  // With a key at hand the lookup is skipped.
  EXPECT_TRUE(sent(std::string("/api/v1/task-items/") + kUuid).empty());
  comments = sent("/api/v1/task-items/T 1/comments");
  ASSERT_EQ(comments.size(), 2u);
  EXPECT_EQ(comments[0].query, "page=1&pageSize=1");
  EXPECT_EQ(comments[1].query, "page=2&pageSize=50");
}

TEST_F(DirectTasks, ARejectedCommentsRequestRunsTheWholeReadOnceMore) {
  // Only one 401 is queued, so the second attempt can succeed.
  platform_->server().fail_route("GET", "/api/v1/task-items/T 1/comments",
                                 Fault::respond(401, "{}"), 1);
  ASSERT_TRUE(run(pa::direct_task_comments(*api_, "wexel", "ws 1", kUuid, 1, 10)));
  // The lookup had succeeded the first time and is still sent again: the retry covers both steps,
  // not just the request that was rejected.
  EXPECT_EQ(sent(std::string("/api/v1/task-items/") + kUuid).size(), 2u);
  EXPECT_EQ(sent("/api/v1/task-items/T 1/comments").size(), 2u);

  platform_->server().clear_requests();
  // Two rejections use up the single repeat. The second 401 is returned to the caller, and the
  // count of 2 below shows that no third attempt follows.
  platform_->server().fail_route("GET", "/api/v1/task-items/T 1/comments",
                                 Fault::respond(401, "{}"), 2);
  auto refused = run(pa::direct_task_comments(*api_, "wexel", "ws 1", kUuid, 1, 10));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().display().starts_with("matrix error: [401] "))
      << refused.error().display();
  EXPECT_EQ(sent("/api/v1/task-items/T 1/comments").size(), 2u);
}

TEST_F(DirectTasks, TheListSendsItsFiltersInOrderAndRefusesAPageWithoutTotal) {
  // The filter result is dereferenced directly, as four absent values are valid input. They become
  // page 1 and size 20 in the query, with no keyword or filters member.
  auto plain = run(pa::direct_tasks_list(*api_, "tovra", "ws 1",
                                         *pa::normalize_wexel_task_list_filters({}, {}, {}, {})));
  ASSERT_TRUE(plain) << plain.error().display();
  ASSERT_EQ(plain->list.size(), 1u);
  EXPECT_EQ(plain->list[0].external_url,
            std::optional<std::string>(platform_->api_base() + "tasks/" + kUuid));
  EXPECT_EQ(sent("/api/v1/workspaces/ws 1/task-items").back().query, "page=1&pageSize=20");

  // The keyword is trimmed to "Ship" before it is sent.
  auto phased = *pa::normalize_wexel_task_list_filters(std::string(" Ship "),
                                                       std::string("IN_PROGRESS"), 1, 5);
  ASSERT_TRUE(run(pa::direct_tasks_list(*api_, "wexel", "ws 1", phased)));
  // The phase travels as a JSON list with one condition, percent-encoded as a whole: field phase,
  // operator EQUAL, value IN_PROGRESS. The comparison is exact, so it also fixes the order of the
  // members inside that JSON.
  EXPECT_EQ(sent("/api/v1/workspaces/ws 1/task-items").back().query,
            "keyword=Ship&filters=%5B%7B%22field%22%3A%22phase%22%2C%22operator%22%3A%22EQUAL%22%"
            "2C%22value%22%3A%22IN_PROGRESS%22%7D%5D&page=1&pageSize=5");

  // A task without an id is shown in its workspace, by its type and key.
  platform_->server().fail_route(
      "GET", "/api/v1/workspaces/ws 1/task-items",
      Fault::respond(200, R"({"data":{"list":[{"id":"  ","taskId":"T 9","type":"bug fix",)"
                          R"("title":"t","status":"s","phase":"BACKLOG","isCompleted":false,)"
                          R"("createdAt":"c","updatedAt":"u"}],"page":1,"pageSize":20,"total":1}})"),
      1);
  auto keyed = run(pa::direct_tasks_list(*api_, "wexel", "ws 1",
                                         *pa::normalize_wexel_task_list_filters({}, {}, {}, {})));
  ASSERT_TRUE(keyed) << keyed.error().display();
  ASSERT_EQ(keyed->list.size(), 1u);
  // The blank id counts as absent. The space is written in two ways within one address: %20 in the
  // path for the workspace, and a plus in the query for the type and the key.
  EXPECT_EQ(keyed->list[0].external_url,
            std::optional<std::string>(origin() +
                                       "/workspaces/ws%201?type=task&category=bug+fix&taskId=T+9"));

  // The list is empty but well formed, so the missing total is the only reason left for the
  // refusal.
  platform_->server().fail_route(
      "GET", "/api/v1/workspaces/ws 1/task-items",
      Fault::respond(200, R"({"data":{"list":[],"page":1,"pageSize":20}})"), 1);
  auto partial = run(pa::direct_tasks_list(*api_, "wexel", "ws 1",
                                           *pa::normalize_wexel_task_list_filters({}, {}, {}, {})));
  ASSERT_FALSE(partial);
  // The error tells of an invalid response and carries no HTTP status, since the request itself
  // was answered with 200.
  EXPECT_TRUE(
      partial.error().display().starts_with("matrix error: invalid platform API response from "))
      << partial.error().display();
}

TEST(TaskListFilters, AreCheckedInOrderBeforeAnythingIsSent) {
  struct Case {
    std::optional<std::string> keyword, phase;
    std::optional<std::uint32_t> page, size;
    std::string error;
  };
  // Each of the first three cases also has later values wrong, so its message shows which check
  // runs first: keyword, phase, page, then size. The second case passes the keyword check with 200
  // characters, which puts the limit between 200 and 201. It then fails on the lower-case phase,
  // as names must match in case.
  std::vector<Case> cases = {
      {std::string(201, 'k'), std::string("NOPE"), 0, 0, "task list keyword is too long"},
      {std::string(200, 'k'), std::string("review"), 0, 0, "invalid task phase"},
      {{}, std::string(" REVIEW "), 0, 0, "task list page must be positive"},
      {{}, {}, 1, 0, "task list page size must be between 1 and 100"},
      {{}, {}, 1, 101, "task list page size must be between 1 and 100"},
  };
  for (const auto& c : cases) {
    auto got = pa::normalize_wexel_task_list_filters(c.keyword, c.phase, c.page, c.size);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), CoreError::invalid_argument(c.error));
  }
  // The accepted counterpart: a blank keyword becomes none instead of an error, the padded phase
  // is trimmed, 100 is still an allowed size, and the absent page becomes 1.
  auto fine =
      pa::normalize_wexel_task_list_filters(std::string("  "), std::string(" REVIEW "), {}, 100);
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->keyword, std::nullopt);
  EXPECT_EQ(fine->phase, std::optional<std::string>("REVIEW"));
  EXPECT_EQ(fine->page, 1u);
}

}  // namespace
}  // namespace matrix_core::testing
