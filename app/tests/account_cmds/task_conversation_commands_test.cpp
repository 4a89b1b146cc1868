// The task conversation commands with alice signed in: the places of conversations from the
// bridge service, and for a batch of tasks each task's latest conversation read from the work
// platform and placed through the bridge service, a failure costing only its own task.

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

#include "platform_commands_fixture.hpp"
#include "testkit/fault_plan.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// Pads the number to twelve digits, so task_uuid(11) ends in 000000000011. The form matters: the
// batch command refuses an ID such as "bad" before it reads anything.
std::string task_uuid(int n) {
  return fmt::format("00000000-0000-4000-8000-{:012}", n);
}

// Room and time are the same for every location, so only the conversation and event IDs tell two
// answers apart. The thread root is null and has to come out as null, not be dropped.
Value location(std::string conversation, std::string event) {
  return Value::object({{"conversationId", std::move(conversation)},
                        {"roomId", "!room:localhost"},
                        {"threadRootEventId", Value()},
                        {"eventId", std::move(event)},
                        {"lastActiveAt", "2026-12-20T10:00:00Z"}});
}

class TaskConversationCommandsTest : public PlatformCommandsTest {
 protected:
  void SetUp() override {
    PlatformCommandsTest::SetUp();
    platform_->add_workspace(Value::object({{"id", "ws1"}, {"name", "Tasks"}}),
                             {"@alice:localhost"});
    // The title is a Value and not a string so that a conversation can also have a null one.
    auto conversation = [&](int task, std::string id, std::string updated, Value title) {
      platform_->add_conversation(Value::object({{"id", std::move(id)},
                                                 {"workspaceId", "ws1"},
                                                 {"taskId", task_uuid(task)},
                                                 {"title", std::move(title)},
                                                 {"createdAt", "2026-12-01"},
                                                 {"updatedAt", std::move(updated)}}));
    };
    // Both conversations of task 1 were created on the same day; only updatedAt makes c-new the
    // latest, 2026-12-09 against 2026-12-01. The blanks around its title have to be gone from the
    // answer.
    conversation(1, "c-old", "2026-12-01", "Old");
    conversation(1, "c-new", "2026-12-09", " Latest ");
    conversation(2, "c-two", "2026-12-05", Value());
    // Gets no location below, so task 3 has a conversation but no place for it.
    conversation(3, "c-three", "2026-12-05", "Unplaced");
    service().put_conversation_location(location("c-new", "$first"));
    // The older conversation is placed too. Its absence from the batch answer then shows that the
    // latest was chosen, and not that c-old merely had no place.
    service().put_conversation_location(location("c-old", "$old"));
    service().put_conversation_location(location("c-two", "$two"));
  }
};

// The blanks around " c-two " are trimmed, and c-x, which the bridge does not know, is left out of
// the answer without an error.
TEST_F(TaskConversationCommandsTest, ConversationsArePlacedByTheBridge) {
  with_app([&](shell::FakeApp& app) {
    EXPECT_EQ(
        call(app, "wexel_conversation_locations",
             args({{"provider", "wexel"}, {"conversationIds", Value::array({" c-two ", "c-x"})}}))
            .json(),
        R"([{"conversationId":"c-two","roomId":"!room:localhost","threadRootEventId":null,)"
        R"("eventId":"$two","lastActiveAt":"2026-12-20T10:00:00Z"}])");
    // Both IDs reach the bridge, trimmed and in the order given, so it is the bridge's answer that
    // drops c-x.
    EXPECT_EQ(hs_->requests_to("POST", "/wexel/conversation-locations").back().body,
              R"({"conversation_ids":["c-two","c-x"]})");
    // Forgets the successful request, so that the check at the end covers only the two refused
    // calls: neither an empty list nor an ID of 257 characters may reach the bridge.
    hs_->clear_requests();
    EXPECT_EQ(failure(call(app, "wexel_conversation_locations",
                           args({{"provider", "wexel"}, {"conversationIds", Value::array({})}})))
                  .second,
              "conversation IDs must contain between 1 and 100 entries");
    EXPECT_EQ(failure(call(app, "wexel_conversation_locations",
                           args({{"provider", "wexel"},
                                 {"conversationIds", Value::array({std::string(257, 'c')})}})))
                  .second,
              "invalid conversation ID");
    EXPECT_TRUE(hs_->requests_to("POST", ".*").empty());
  });
}

TEST_F(TaskConversationCommandsTest, EachTaskGetsItsLatestPlacedConversation) {
  // Only the read for task 4 fails, and the batch still has to answer for the others.
  platform_->server().fail_route("GET", "/api/v1/tasks/" + task_uuid(4) + "/conversations",
                                 testkit::Fault::respond(500, "down"));
  with_app([&](shell::FakeApp& app) {
    // Task 2 is named twice, once with blanks. After trimming, the repeat is dropped and the first
    // place kept, so five IDs give four entries in the order 2, 1, 3, 4.
    const Value ids = Value::array(
        {" " + task_uuid(2) + " ", task_uuid(1), task_uuid(2), task_uuid(3), task_uuid(4)});
    auto batch = call(app, "wexel_task_conversation_links_batch",
                      args({{"provider", "wexel"},
                            {"workspaceId", "ws1"},
                            {"taskItemIds", ids},
                            {"sourceType", "wexel"},
                            {"roomId", "!ignored:localhost"}}));
    const std::string place = R"(,"roomId":"!room:localhost","threadRootEventId":null,)";
    // c-two has a null title, so its entry has no title member at all. Tasks 3 and 4 both end with
    // an empty list, one for want of a place and the other because its read failed. The room is
    // that of the location, not the roomId passed in.
    EXPECT_EQ(
        batch.json(),
        R"([{"taskItemId":")" + task_uuid(2) +
            R"(","conversations":[{"conversationId":"c-two","location":{"conversationId":"c-two")" +
            place + R"("eventId":"$two","lastActiveAt":"2026-12-20T10:00:00Z"}}]},)" +
            R"({"taskItemId":")" + task_uuid(1) +
            R"(","conversations":[{"conversationId":"c-new","title":"Latest","location":{"conversationId":"c-new")" +
            place + R"("eventId":"$first","lastActiveAt":"2026-12-20T10:00:00Z"}}]},)" +
            R"({"taskItemId":")" + task_uuid(3) + R"(","conversations":[]},)" +
            R"({"taskItemId":")" + task_uuid(4) + R"(","conversations":[]}])");
    // One location request for the three latest conversations, each asked once.
    auto asked = hs_->requests_to("POST", "/wexel/conversation-locations");
    // Has to end the lambda on a mismatch, as asked[0] is read next.
    ASSERT_EQ(asked.size(), 1u);
    // In the order the tasks' reads finished, which the four reads in flight leave open.
    auto body = base::json::parse(asked[0].body).value();
    std::vector<std::string> named;
    for (const auto& id : *body.find("conversation_ids")->as_array()) {
      named.push_back(id.as_string()->str());
    }
    std::ranges::sort(named);
    EXPECT_EQ(named, (std::vector<std::string>{"c-new", "c-three", "c-two"})) << asked[0].body;

    hs_->clear_requests();
    // The task ID is bad as well, yet the source type's error is the one answered, so the source
    // is checked first. Neither another case nor a leading blank is accepted.
    for (const Value& source : {Value(), Value("Wexel"), Value(" wexel"), Value("")}) {
      EXPECT_EQ(failure(call(app, "wexel_task_conversation_links_batch",
                             args({{"provider", "wexel"},
                                   {"workspaceId", "ws1"},
                                   {"taskItemIds", Value::array({"bad"})},
                                   {"sourceType", source}})))
                    .second,
                "source type is required for task conversation links");
    }
    // "tovra" passes as a source type, so the same bad task ID now gives its own error.
    EXPECT_EQ(failure(call(app, "wexel_task_conversation_links_batch",
                           args({{"provider", "wexel"},
                                 {"workspaceId", "ws1"},
                                 {"taskItemIds", Value::array({"bad"})},
                                 {"sourceType", "tovra"}})))
                  .second,
              "task database ID is required");
    EXPECT_EQ(call(app, "wexel_task_conversation_links_batch",
                   args({{"provider", "wexel"},
                         {"workspaceId", "ws1"},
                         {"taskItemIds", Value::array({})},
                         {"sourceType", "wexel"}}))
                  .json(),
              "[]");
    // Covers every call since clear_requests: the refused ones and the empty batch, which answers
    // [] without asking the bridge.
    EXPECT_TRUE(hs_->requests_to("POST", ".*").empty());
  });
}

TEST_F(TaskConversationCommandsTest, ConversationsArePlacedInTheOrderTheirTasksWereRead) {
  auto conversation = [&](int task, std::string id) {
    platform_->add_conversation(Value::object({{"id", std::move(id)},
                                               {"workspaceId", "ws1"},
                                               {"taskId", task_uuid(task)},
                                               {"createdAt", "2026-12-01"},
                                               {"updatedAt", "2026-12-02"}}));
  };
  conversation(11, "c-late");
  // Tasks 12 to 14 all get a conversation of the same ID, so it does not matter which of them is
  // read first. Task 15 has none and adds nothing to the location request.
  for (int task = 12; task <= 14; ++task) conversation(task, "c-early");
  service().put_conversation_location(location("c-late", "$late"));
  service().put_conversation_location(location("c-early", "$early"));
  // The first task's read is held until the other four have been answered. Four reads run at
  // once, so one of the others has finished before the last of them starts: "c-early" is read
  // first whichever reads the permits go to.
  auto release = std::make_shared<testkit::StopSignal>();
  platform_->server().fail_route("GET", "/api/v1/tasks/" + task_uuid(11) + "/conversations",
                                 testkit::Fault::hold_until(release));
  // Atomic because the reads overlap and their answers may be edited at the same time; shared
  // because the lambdas kept by the server use it too.
  auto answered = std::make_shared<std::atomic<int>>(0);
  for (int task = 12; task <= 15; ++task) {
    // The body is returned unchanged; the edit serves only as a hook that runs when a read is
    // answered.
    platform_->server().fail_route(
        "GET", "/api/v1/tasks/" + task_uuid(task) + "/conversations",
        testkit::Fault::edit_body([release, answered](std::string body) {
          // Exactly one of the four increments gives 4, so the signal is raised once, by the last
          // of the tasks 12 to 15. Were one of them never read, task 11 would stay held.
          if (++*answered == 4) release->raise();
          return body;
        }));
  }
  with_app([&](shell::FakeApp& app) {
    Value ids = Value::array({});
    for (int task = 11; task <= 15; ++task) ids.push_back(task_uuid(task));
    auto batch = call(app, "wexel_task_conversation_links_batch",
                      args({{"provider", "wexel"},
                            {"workspaceId", "ws1"},
                            {"taskItemIds", ids},
                            {"sourceType", "wexel"}}));
    auto links = base::json::parse(batch.json()).value();
    ASSERT_EQ(links.as_array()->size(), 5u) << batch.json();
    // The answer keeps the order of the request: task 11 comes first although its read finished
    // last.
    EXPECT_EQ((*links.as_array())[0].find("taskItemId")->as_string()->str(), task_uuid(11));
    auto asked = hs_->requests_to("POST", "/wexel/conversation-locations");
    ASSERT_EQ(asked.size(), 1u);
    // The location request follows the order of the reads instead, with c-early before c-late, and
    // names c-early once although three tasks have it.
    EXPECT_EQ(asked[0].body, R"({"conversation_ids":["c-early","c-late"]})");
  });
}

// Task 1 has a placed conversation, as the earlier batch shows, so the empty list here comes from
// the provider alone. The call still succeeds and keeps the task's entry.
TEST_F(TaskConversationCommandsTest, ABadProviderCostsThePlacesNotTheBatch) {
  with_app([&](shell::FakeApp& app) {
    auto batch = call(app, "wexel_task_conversation_links_batch",
                      args({{"provider", "no.such"},
                            {"workspaceId", "ws1"},
                            {"taskItemIds", Value::array({task_uuid(1)})},
                            {"sourceType", "wexel"}}));
    EXPECT_EQ(batch.json(), R"([{"taskItemId":")" + task_uuid(1) + R"(","conversations":[]}])");
  });
}

}  // namespace
}  // namespace app::testing
