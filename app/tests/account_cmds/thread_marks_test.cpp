// The archived and starred threads through the commands: what the front end sends is stored
// cleaned in the account data another device reads, and read back in the same shape; an archived
// thread drops out of the answer once it is older than 14 days.

#include <chrono>
#include <thread>

#include "account_cmds_fixture.hpp"
#include "base/json/codec.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "ui_services_start.hpp"

namespace app::testing {
namespace {

using base::json::Value;

const std::string kArchivedPath =
    "/_matrix/client/v3/user/@alice:localhost/account_data/tamsi.archived_threads";
const std::string kStarredPath =
    "/_matrix/client/v3/user/@alice:localhost/account_data/tamsi.starred_threads";

std::uint32_t today() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<days>(system_clock::now().time_since_epoch()).count());
}

std::string day(std::int64_t offset) {
  return std::to_string(today() + offset);
}

TEST_F(AccountCommandsTest, ThreadMarkArgumentsAreCheckedBeforeTheSignInCheck) {
  with_app(
      [&](shell::FakeApp& app) {
        struct Case {
          const char* command;
          const char* args;
          const char* error;
        };
        for (const Case& c : {
                 Case{"matrix_set_starred_threads",
                      R"({"content":{"threads":[{"roomId":"!a:x","threadId":"$t"}]}})",
                      "missing field `starredAt`"},
                 Case{"matrix_set_archived_threads",
                      R"({"content":{"rooms":[{"threadIds":["$t"]}]}})", "missing field `roomId`"},
                 Case{"matrix_set_archived_threads", R"({"content":{"rooms":[{"roomId":1}]}})", ""},
                 Case{"matrix_set_archived_threads", R"({})", "content"},
             }) {
          auto answer = call(app, c.command, c.args);
          EXPECT_FALSE(answer.ok()) << c.args;
          EXPECT_EQ(answer.json().find("NotLoggedIn"), std::string::npos) << answer.json();
          EXPECT_NE(answer.json().find(c.error), std::string::npos) << answer.json();
        }
        for (const char* command : {"matrix_get_archived_threads", "matrix_get_starred_threads"}) {
          EXPECT_EQ(failure(call(app, command)).first, "NotLoggedIn") << command;
        }
        EXPECT_EQ(failure(call(app, "matrix_set_starred_threads", R"({"content":[]})")).first,
                  "NotLoggedIn");
      },
      false);
}

TEST_F(AccountCommandsTest, StarredThreadsAreStoredCleanedInTheirOrder) {
  with_app([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "matrix_get_starred_threads").json(), R"({"threads":[]})");

    auto set = call(app, "matrix_set_starred_threads",
                    R"({"content":{"other":1,"threads":[
                        {"roomId":" !b:localhost ","threadId":"$2","title":"  ","starredAt":-5},
                        {"roomId":"!a:localhost","threadId":" $1 ","title":" Plans ","starredAt":7},
                        {"roomId":"!b:localhost","threadId":"$2","title":"again","starredAt":9},
                        {"roomId":"","threadId":"$3","starredAt":1}]}})");
    ASSERT_TRUE(set.ok()) << set.json();
    EXPECT_EQ(set.json(), "null");
    const std::string cleaned =
        R"({"threads":[{"roomId":"!b:localhost","threadId":"$2","title":null,"starredAt":-5},{"roomId":"!a:localhost","threadId":"$1","title":"Plans","starredAt":7}]})";
    auto stored = http("GET", kStarredPath);
    ASSERT_TRUE(stored && stored->status == 200);
    EXPECT_EQ(*base::json::parse(stored->body), *base::json::parse(cleaned));
    EXPECT_EQ(call(app, "matrix_get_starred_threads").json(), cleaned);

    // The list given as the only element of an array; an empty array empties the list.
    ASSERT_TRUE(call(app, "matrix_set_starred_threads",
                     R"({"content":[[{"roomId":"!c:localhost","threadId":"$9","starredAt":0}]]})")
                    .ok());
    EXPECT_EQ(
        call(app, "matrix_get_starred_threads").json(),
        R"({"threads":[{"roomId":"!c:localhost","threadId":"$9","title":null,"starredAt":0}]})");
    ASSERT_TRUE(call(app, "matrix_set_starred_threads", R"({"content":[]})").ok());
    EXPECT_EQ(call(app, "matrix_get_starred_threads").json(), R"({"threads":[]})");
  });
}

TEST_F(AccountCommandsTest, ArchivedThreadsKeepTwoWeeksNewestFirstAndDropLaterExpiriesOnRead) {
  with_app([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "matrix_get_archived_threads").json(), R"({"rooms":[]})");

    auto set = call(app, "matrix_set_archived_threads",
                    R"({"content":{"rooms":[
                        {"roomId":"!a:localhost","threadIds":["$old","$edge","$a1","$nodays"],
                         "archivedDays":[)" +
                        day(-15) + "," + day(-14) + "," + day(-1) + R"(]},
                        {"roomId":" !b:localhost ","threadIds":["$b1"," "],"archivedDays":[)" +
                        day(0) + "," + day(0) + R"(]},
                        {"roomId":"!a:localhost","threadIds":["$a1"],"archivedDays":[)" +
                        day(0) + R"(]}]}})");
    ASSERT_TRUE(set.ok()) << set.json();
    const std::string cleaned =
        R"({"rooms":[{"roomId":"!b:localhost","threadIds":["$b1"],"archivedDays":[)" + day(0) +
        R"(]},{"roomId":"!a:localhost","threadIds":["$a1","$edge"],"archivedDays":[)" + day(-1) +
        "," + day(-14) + "]}]}";
    EXPECT_EQ(call(app, "matrix_get_archived_threads").json(), cleaned);

    // A list another device stored, with an entry long expired: it is left out of the answer and
    // the stored list is not rewritten by reading.
    const std::string stale =
        R"({"rooms":[{"roomId":"!a:localhost","threadIds":["$x","$y"],"archivedDays":[)" +
        day(-30) + "," + day(-2) + "]}]}";
    ASSERT_TRUE(http("PUT", kArchivedPath, stale)->status == 200);
    hs_->clear_requests();
    EXPECT_EQ(call(app, "matrix_get_archived_threads").json(),
              R"({"rooms":[{"roomId":"!a:localhost","threadIds":["$y"],"archivedDays":[)" +
                  day(-2) + "]}]}");
    EXPECT_TRUE(hs_->requests_to("PUT", kArchivedPath).empty());

    // Content of another shape reads as no threads, but a write does not replace it with a list
    // built from nothing; failures of the homeserver name the step.
    ASSERT_TRUE(http("PUT", kArchivedPath, R"({"rooms":"none"})")->status == 200);
    EXPECT_EQ(call(app, "matrix_get_archived_threads").json(), R"({"rooms":[]})");
    auto unreadable = failure(call(app, "matrix_set_archived_threads", R"({"content":{}})"));
    EXPECT_EQ(unreadable.first, "Matrix");
    EXPECT_TRUE(unreadable.second.starts_with("the stored archived threads could not be read: "))
        << unreadable.second;
    hs_->fail_with_error("GET", kArchivedPath, 403, "M_FORBIDDEN", "not yours");
    auto refused = failure(call(app, "matrix_get_archived_threads"));
    EXPECT_EQ(refused.first, "Matrix");
    EXPECT_TRUE(refused.second.starts_with("get archived threads: ")) << refused.second;
    hs_->fail_with_error("PUT", kStarredPath, 403, "M_FORBIDDEN", "not yours");
    auto unwritten = failure(call(app, "matrix_set_starred_threads", R"({"content":{}})"));
    EXPECT_EQ(unwritten.first, "Matrix");
    EXPECT_TRUE(unwritten.second.starts_with("set starred threads: ")) << unwritten.second;
  });
}

// Saved threads need not be in any thread list of the account: each comes built from its root and
// replies, in the order the front end keeps them; a root that is no event or cannot be loaded is
// left out without failing the others.
TEST_F(AccountCommandsTest, SavedThreadSummariesComeInTheSavedOrderWithTheirReplies) {
  with_app([&](shell::FakeApp& app) {
    const std::string room = bobs_room_with_alice(app, Value::object({{"name", "Plans"}}));
    ASSERT_FALSE(room.empty());
    auto reply = [&](const std::string& root, const std::string& body) {
      auto sent = hs_->send_event(
          "@bob:localhost", room, "m.room.message",
          Value::object({{"msgtype", "m.text"},
                         {"body", body},
                         {"m.relates_to", Value::object({{"rel_type", "m.thread"},
                                                         {"event_id", root},
                                                         {"is_falling_back", true}})}}));
      ASSERT_TRUE(sent) << sent.error();
    };
    auto first = hs_->send_text("@bob:localhost", room, "first question");
    auto second = hs_->send_text("@bob:localhost", room, "second question");
    ASSERT_TRUE(first && second);
    reply(*first, "one");
    reply(*first, "two");
    reply(*second, "three");
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
    auto load = [&](const char* command) {
      return call(app, command,
                  Value::object({{"roomId", room},
                                 {"threadRootEventIds",
                                  base::json::Array{Value(*second), Value("not an id"),
                                                    Value("$missing:localhost"), Value(*first)}}})
                      .to_string());
    };
    // A summary counts the replies the account has synced: wait for its sync to bring them all.
    auto all_synced = [&] {
      auto loaded = load("matrix_load_archived_thread_summaries");
      if (!loaded.ok()) return false;
      auto summaries = answer_value(loaded);
      const auto* list = summaries.as_array();
      return list && list->size() == 2u &&
             *(*list)[1].find("replyCount") == Value(std::uint64_t{2}) &&
             *(*list)[0].find("replyCount") == Value(std::uint64_t{1});
    };
    // Up to 20 s: under a full suite's load the replies' sync has taken more than 5 s.
    for (int i = 0; i < 400 && !all_synced(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    for (const char* command :
         {"matrix_load_archived_thread_summaries", "matrix_load_starred_thread_summaries"}) {
      auto loaded = load(command);
      ASSERT_TRUE(loaded.ok()) << loaded.json();
      auto summaries = answer_value(loaded);
      ASSERT_EQ(summaries.as_array()->size(), 2u) << loaded.json();
      const Value& a = (*summaries.as_array())[0];
      const Value& b = (*summaries.as_array())[1];
      EXPECT_EQ(*a.find("threadRootEventId"), Value(*second));
      EXPECT_EQ(*a.find("rootBody"), Value("second question"));
      EXPECT_EQ(*a.find("replyCount"), Value(std::uint64_t{1}));
      EXPECT_EQ(*b.find("threadRootEventId"), Value(*first));
      EXPECT_EQ(*b.find("replyCount"), Value(std::uint64_t{2}));
      EXPECT_EQ(*b.find("latestBody"), Value("two"));
      EXPECT_EQ(*b.find("rootSenderDisplayName"), Value("Bob"));
    }
    auto unknown = failure(call(app, "matrix_load_starred_thread_summaries",
                                R"({"roomId":"!nowhere:localhost","threadRootEventIds":[]})"));
    EXPECT_EQ(unknown.first, "RoomNotFound");
    stop_ui_services(app, services_);
  });
}

}  // namespace
}  // namespace app::testing
