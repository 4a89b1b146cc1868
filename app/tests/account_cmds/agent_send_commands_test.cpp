// The user's answers to an agent, sent through the commands with alice signed in while bob, the
// agent, posts the prompts: bob receives every answer sent with its custom object (each call
// queues its own message, also when the same approval is sent twice at once or again later);
// the builders' refusals leave nothing sent.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "room_with_bob.hpp"
#include "shell/fake/fake_app.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// Each test starts with bob's prompt already in the room. The command's own answer shows only that
// a send was accepted; what arrived is checked through bobs_view, from the other side.
class AgentSendCommandsTest : public RoomWithBobTest {
 protected:
  void SetUp() override {
    RoomWithBobTest::SetUp();
    // A fatal failure in the base SetUp ends only that function. Without this check the send below
    // would run with a homeserver or room that was not set up.
    if (HasFatalFailure()) return;
    auto prompt = hs_->send_text("@bob:localhost", room_, "May I run `rm -rf build`?");
    ASSERT_TRUE(prompt) << prompt.error();
    prompt_ = *prompt;
  }

  // The contents bob reads from the room that carry `key`, oldest first.
  std::vector<Value> bob_receives(std::string_view key) {
    std::vector<Value> out;
    for (const auto& e : bobs_view()) {
      const Value* content = e.find("content");
      // The content is copied, so the result does not depend on the events being looped over.
      if (content && content->find(key)) out.push_back(*content);
    }
    return out;
  }
  // Waits for at least `count` matches and returns the last read, which may hold fewer after a
  // timeout or more than asked. Callers therefore check the size before they index.
  std::vector<Value> eventually_received(std::string_view key, std::size_t count) {
    std::vector<Value> seen;
    // At most 200 reads with 50 ms after each short one, so about 10 seconds of sleeping plus the
    // reads. The limit is tested first, so no read follows the last sleep.
    for (int i = 0; i < 200 && (seen = bob_receives(key)).size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return seen;
  }
  std::string args(std::initializer_list<std::pair<std::string_view, Value>> members) {
    return Value::object(members).to_string();
  }
  // Takes the command's input names, which differ from those bob reads: `approveId` "ap1" arrives
  // as `approve_id` inside `tamsi.tool_approval`. The markup in the reason shows that the text
  // gets through unescaped.
  Value approval(std::string approve_id, bool approved) {
    return Value::object({{"body", approved ? "Approved" : "Rejected"},
                          {"toolEventId", prompt_},
                          {"toolCallId", "call-1"},
                          {"approveId", std::move(approve_id)},
                          {"approved", approved},
                          {"reason", "<script>not now</script>"}});
  }

  // Event id of bob's prompt. It serves as tool event, card event, question event and thread root
  // alike, since the tests need only a real event of this room.
  std::string prompt_;
};

TEST_F(AgentSendCommandsTest, EachCallQueuesItsOwnAnswerEvenForTheSamePrompt) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_TRUE(wait_room_synced(app, room_));
    // Both calls share this one string, so a difference between their answers cannot come from the
    // arguments.
    const std::string payload = args({{"roomId", room_}, {"content", approval("ap1", false)}});
    // Invoked directly and not through `call`, so that the second is issued before the test pumps
    // for the first one's answer.
    auto first = app.invoke("main", "tovra://localhost/index.html",
                            "matrix_send_tool_approval_message", payload);
    auto second = app.invoke("main", "tovra://localhost/index.html",
                             "matrix_send_tool_approval_message", payload);
    ASSERT_TRUE(pump_until(app, [&] { return first.answered() && second.answered(); }));
    ASSERT_TRUE(first.ok()) << first.json();
    ASSERT_TRUE(second.ok()) << second.json();
    EXPECT_TRUE(answer_value(first).is_string()) << first.json();
    EXPECT_NE(second.json(), first.json());
    // A change of mind and the same answer from the prompt's thread are sent as well.
    auto retried = call(app, "matrix_send_tool_approval_message",
                        args({{"roomId", room_}, {"content", approval(" ap1", true)}}));
    // This approve id has a leading space and the decision has turned from false to true; neither
    // may make the call fail.
    ASSERT_TRUE(retried.ok()) << retried.json();
    auto from_thread = call(app, "matrix_send_thread_tool_approval_message",
                            args({{"roomId", room_},
                                  {"threadRootEventId", prompt_},
                                  {"content", approval("ap1", true)}}));
    ASSERT_TRUE(from_thread.ok()) << from_thread.json();
    // Only the thread's answer is compared with the three before it. That `retried` is a message
    // of its own rests on the count of four below.
    for (const auto* other : {&first, &second, &retried})
      EXPECT_NE(from_thread.json(), other->json());

    // Two equal rejections, one changed decision and one from the thread make four; the thread's
    // message carries the same key and so counts here too.
    auto received = eventually_received("tamsi.tool_approval", 4);
    ASSERT_EQ(received.size(), 4u);
    // Compared as text, which fixes names, values and key order. The first two payloads are equal,
    // so it does not matter which of them arrived first.
    EXPECT_EQ(received[0].find("tamsi.tool_approval")->to_string(),
              R"({"approve_id":"ap1","approved":false,"reason":"<script>not now</script>",)"
              R"("tool_call_id":"call-1","tool_event_id":")" +
                  prompt_ + R"("})");
    EXPECT_EQ(*received[0].find("msgtype"), Value("m.text"));
    // In Matrix a PUT repeated with the same transaction id makes one event, so bob's count alone
    // would not show a request sent twice.
    EXPECT_EQ(hs_->requests_to("PUT", "/_matrix/client/v3/rooms/.*/send/m.room.message/.*").size(),
              4u);
  });
}

TEST_F(AgentSendCommandsTest, CardPressesAndQuestionAnswersCarryTheirObjectsIntoRoomAndThread) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_TRUE(wait_room_synced(app, room_));
    Value press =
        Value::object({{"body", "Deploy"},
                       {"cardEventId", prompt_},
                       {"actionId", "deploy"},
                       {"idempotencyKey", "press-1"},
                       {"input", Value::object({{"fields", Value::object({{"env", "prod"}})}})}});
    auto pressed = call(app, "matrix_send_card_receipt_message",
                        args({{"roomId", room_}, {"content", press}}));
    ASSERT_TRUE(pressed.ok()) << pressed.json();
    // Only the key changes: same card, action and input, yet the second press must become a
    // message of its own.
    press.set("idempotencyKey", "press-2");
    auto again = call(app, "matrix_send_card_receipt_message",
                      args({{"roomId", room_}, {"content", press}}));
    ASSERT_TRUE(again.ok()) << again.json();
    EXPECT_NE(again.json(), pressed.json());

    Value answers = Value::object(
        {{"body", "yes"},
         {"questionEventId", prompt_},
         {"answers",
          Value::object({{"q1", Value::object({{"answers", Value::array({"yes"})}})}})}});
    auto answered =
        call(app, "matrix_send_thread_ask_user_answer_message",
             args({{"roomId", room_}, {"threadRootEventId", prompt_}, {"content", answers}}));
    ASSERT_TRUE(answered.ok()) << answered.json();

    auto receipts = eventually_received("tamsi.card_receipt", 2);
    ASSERT_EQ(receipts.size(), 2u);
    // The oldest comes first, so this must be the press with "press-1". The nested `input` has to
    // arrive with its own keys untouched.
    EXPECT_EQ(receipts[0].find("tamsi.card_receipt")->to_string(),
              R"({"action_id":"deploy","card_event_id":")" + prompt_ +
                  R"(","idempotency_key":"press-1","input":{"fields":{"env":"prod"}}})");
    auto replies = eventually_received("tamsi.ask_user_question_answers", 1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].find("tamsi.ask_user_question_answers")->to_string(),
              R"({"answers":{"q1":{"answers":["yes"]}},"question_event_id":")" + prompt_ + R"("})");
    // The relation sits beside the custom object in the content, not within it. The assertion
    // guards the two reads through the pointer.
    const Value* relation = replies[0].find("m.relates_to");
    ASSERT_TRUE(relation);
    EXPECT_EQ(*relation->find("rel_type"), Value("m.thread"));
    EXPECT_EQ(*relation->find("event_id"), Value(prompt_));
  });
}

TEST_F(AgentSendCommandsTest, RefusedAnswersSendNothing) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_TRUE(wait_room_synced(app, room_));
    // Requests made while syncing are dropped here, so the later check for an empty list covers
    // the refused calls alone.
    hs_->clear_requests();
    using P = std::pair<std::string, std::string>;
    Value blank_tool = approval("ap1", true);
    // Blank and malformed ids are told apart: two spaces count as no id and give "required", while
    // "not-an-event" gives "invalid".
    blank_tool.set("toolEventId", "  ");
    Value bad_tool = approval("ap1", true);
    bad_tool.set("toolEventId", "not-an-event");
    Value notice = approval("ap1", true);
    notice.set("msgtype", "m.notice");
    Value empty_key = Value::object(
        {{"body", "x"}, {"cardEventId", prompt_}, {"actionId", "a"}, {"idempotencyKey", ""}});
    Value no_answers = Value::object(
        {{"body", "x"}, {"questionEventId", prompt_}, {"answers", Value::empty_object()}});
    // Each row spoils one thing in its content, so the expected kind and message point to that one
    // rule.
    const std::tuple<std::string, Value, P> cases[] = {
        {"matrix_send_tool_approval_message", blank_tool,
         P("InvalidArgument", "tool event id is required")},
        {"matrix_send_tool_approval_message", bad_tool,
         P("InvalidArgument", "tool event id is invalid")},
        {"matrix_send_tool_approval_message", notice,
         P("InvalidArgument", "unsupported msgtype: m.notice")},
        {"matrix_send_card_receipt_message", empty_key,
         P("InvalidArgument", "idempotency key is required")},
        {"matrix_send_ask_user_answer_message", no_answers,
         P("InvalidArgument", "answers are required")},
    };
    for (const auto& [command, content, expected] : cases) {
      EXPECT_EQ(failure(call(app, command, args({{"roomId", room_}, {"content", content}}))),
                expected)
          << command;
    }
    // A missing key is refused differently from an empty one: the arguments cannot be read at all,
    // so the raw answer is searched for the name of the argument.
    Value no_key = empty_key;
    no_key.erase("idempotencyKey");
    auto unread = call(app, "matrix_send_card_receipt_message",
                       args({{"roomId", room_}, {"content", no_key}}));
    EXPECT_NE(unread.json().find("invalid args `content`"), std::string::npos) << unread.json();
    // Has to run before the well-formed approval below, whose own PUT would match this pattern.
    // The pattern takes any event type, not just messages.
    EXPECT_TRUE(hs_->requests_to("PUT", "/_matrix/client/v3/rooms/.*/send/.*").empty());

    // The same approval, now well formed, is sent.
    auto sent = call(app, "matrix_send_tool_approval_message",
                     args({{"roomId", room_}, {"content", approval("ap1", true)}}));
    ASSERT_TRUE(sent.ok()) << sent.json();
    // Exactly one also shows that none of the refused approvals had reached the room by then.
    EXPECT_EQ(eventually_received("tamsi.tool_approval", 1).size(), 1u);
  });
}

}  // namespace
}  // namespace app::testing
