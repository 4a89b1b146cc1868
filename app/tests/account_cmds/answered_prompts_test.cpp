// An agent's prompts stay answered across a restart: alice answers the agent's question and
// approves its tool call, the application starts again from its stores, the timeline read from
// sync shows both answered, and answering again sends a second answer.

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "room_with_bob.hpp"
#include "shell/fake/fake_app.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "ui_services_start.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// The localpart must match the name registered in SetUp; the invite, the join and the sends use
// this full id.
constexpr const char* kAgent = "@_agent_helper:localhost";

// Whether a prompt is answered is read from the application's timeline command, while delivery is
// counted from bob's view. The two are separate checks: a prompt shown as answered does not prove
// that the message left.
class AnsweredPromptsTest : public RoomWithBobTest {
 protected:
  void SetUp() override {
    RoomWithBobTest::SetUp();
    if (HasFatalFailure()) return;
    // The agent has to be a member before it can send to the room, so these three steps come ahead
    // of both prompts.
    ASSERT_TRUE(hs_->register_user("_agent_helper", "pw-h", "Helper"));
    ASSERT_TRUE(hs_->invite("@alice:localhost", room_, kAgent));
    ASSERT_TRUE(hs_->join_room(kAgent, room_));
    // The question id "channel" is the key under which answer_args files its answer and
    // question_answered looks for it; change them together.
    auto question = hs_->send_event(
        kAgent, room_, "m.room.message",
        Value::object(
            {{"msgtype", "m.text"},
             {"body", "Which channel?"},
             {"tamsi.initial_human_sender", "@alice:localhost"},
             {"tamsi.ask_user",
              Value::object({{"questions",
                              Value::array({Value::object(
                                  {{"type", "choice"},
                                   {"id", "channel"},
                                   {"header", "Channel"},
                                   {"question", "Where do the notes go?"},
                                   {"options", Value::array({Value::object({{"label", "Stable"}}),
                                                             Value::object({{"label", "Beta"}})})}})})}})}}));
    ASSERT_TRUE(question) << question.error();
    question_ = *question;
    // "call-1" and "ap-1" are repeated in approval_args. The approval holds no `approved` flag
    // yet, so approval_decision starts out empty.
    auto tool = hs_->send_event(
        kAgent, room_, "m.room.message",
        Value::object({{"msgtype", "m.text"},
                       {"body", "May I run the migration?"},
                       {"tamsi.initial_human_sender", "@alice:localhost"},
                       {"tamsi.tool_call",
                        Value::object({{"tool_call_id", "call-1"},
                                       {"name", "exitplanmode"},
                                       {"status", "inprogress"},
                                       {"state", "approval-requested"},
                                       {"approval", Value::object({{"id", "ap-1"}})}})}}));
    ASSERT_TRUE(tool) << tool.error();
    tool_ = *tool;
  }

  // The message of the room's timeline with this event id, as the window reads it.
  std::optional<Value> message(shell::FakeApp& app, const std::string& event_id) {
    auto c = call(app, "matrix_get_room_timeline", Value::object({{"roomId", room_}}).to_string());
    auto records = answer_value(c);
    // An answer that is no list counts as "not there yet", so a caller that polls simply tries
    // again.
    if (!records.as_array()) return std::nullopt;
    for (const Value& m : *records.as_array()) {
      const Value* id = m.find("eventId");
      // Returned as a copy, because `records` ends with this call.
      if (id && id->as_string() && *id->as_string() == event_id) return m;
    }
    return std::nullopt;
  }
  // False also when the message is not in the timeline, so wait for the prompt before reading
  // false as unanswered. `m` stays a local because the pointers below lead into it.
  bool question_answered(shell::FakeApp& app) {
    auto m = message(app, question_);
    const Value* ask = m ? m->find("askUser") : nullptr;
    const Value* answers = ask ? ask->find("answers") : nullptr;
    return answers && answers->is_object() && answers->find("channel");
  }
  // Three outcomes: empty for undecided, false for rejected, true for approved. A bare truth test
  // on the result asks only whether there is a decision, so a rejection would pass as true.
  std::optional<bool> approval_decision(shell::FakeApp& app) {
    auto m = message(app, tool_);
    const Value* call = m ? m->find("toolCall") : nullptr;
    const Value* approval = call ? call->find("approval") : nullptr;
    const Value* approved = approval ? approval->find("approved") : nullptr;
    if (!approved || !approved->as_bool()) return std::nullopt;
    return *approved->as_bool();
  }
  bool eventually(shell::FakeApp& app, const std::function<bool()>& done) {
    return pump_until(app, done);
  }

  // Gives the same text on each call, so the answer sent after the restart repeats the first one
  // exactly.
  std::string answer_args() const {
    return Value::object(
               {{"roomId", room_},
                {"content",
                 Value::object({{"body", "@_agent_helper channel: Beta"},
                                {"questionEventId", question_},
                                {"answers", Value::object({{"channel",
                                                            Value::object({{"answers",
                                                                            Value::array({"Beta"})}})}})}})}})
        .to_string();
  }
  std::string approval_args() const {
    return Value::object({{"roomId", room_},
                          {"content", Value::object({{"body", "@_agent_helper Implement plan"},
                                                     {"toolEventId", tool_},
                                                     {"toolCallId", "call-1"},
                                                     {"approveId", "ap-1"},
                                                     {"approved", true}})}})
        .to_string();
  }

  // The answers bob reads in the room that carry `key`.
  std::size_t received(std::string_view key) {
    // Counts once without waiting; the test polls it through `eventually`.
    std::size_t n = 0;
    for (const Value& e : bobs_view()) {
      const Value* content = e.find("content");
      if (content && content->find(key)) ++n;
    }
    return n;
  }

  // Set before the application first starts and kept in the fixture, so both runs look for the
  // same two events.
  std::string question_, tool_;
};

TEST_F(AnsweredPromptsTest, AnsweredPromptsStayAnsweredAfterARestart) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_TRUE(wait_room_synced(app, room_));
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
    // The tool call is the later of the two prompts, hence the one to wait for before checking
    // that neither is answered.
    ASSERT_TRUE(eventually(app, [&] { return message(app, tool_).has_value(); }));
    EXPECT_FALSE(question_answered(app));
    // Tests for an empty optional: a rejection would fail here just as an approval would.
    EXPECT_FALSE(approval_decision(app));

    auto answered = call(app, "matrix_send_ask_user_answer_message", answer_args());
    ASSERT_TRUE(answered.ok()) << answered.json();
    auto approved = call(app, "matrix_send_tool_approval_message", approval_args());
    ASSERT_TRUE(approved.ok()) << approved.json();
    // The agent has not changed its prompts: the answers in the room answer them.
    EXPECT_TRUE(eventually(app, [&] { return question_answered(app); }));
    // An empty optional is not equal to true, so polling goes on until a decision shows, and a
    // rejection does not end it.
    EXPECT_TRUE(eventually(app, [&] { return approval_decision(app) == true; }));
    // Both answers must have reached the room before this run ends; otherwise the second run could
    // start with sends still pending. The counts of one are also the base for the two expected
    // later.
    ASSERT_TRUE(eventually(app, [&] {
      return received("tamsi.ask_user_question_answers") == 1 &&
             received("tamsi.tool_approval") == 1;
    }));
    // Stopped inside the lambda, while the application it was started on still exists.
    stop_ui_services(app, services_);
  });

  // A new start: nothing of the first run's memory, only its stores and sync.
  with_app([&](shell::FakeApp& app) {
    ASSERT_TRUE(wait_room_synced(app, room_));
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
    ASSERT_TRUE(eventually(app, [&] { return message(app, tool_).has_value(); }));
    // Checked once, without polling: as soon as the prompts are back in the timeline they must
    // already read as answered, with no moment in which the user is asked again.
    EXPECT_TRUE(question_answered(app));
    EXPECT_EQ(approval_decision(app), std::optional<bool>(true));

    // Answering again is the user's call to make: each answer sent is queued as its own message.
    auto again = call(app, "matrix_send_ask_user_answer_message", answer_args());
    EXPECT_TRUE(again.ok()) << again.json();
    auto approve_again = call(app, "matrix_send_tool_approval_message", approval_args());
    EXPECT_TRUE(approve_again.ok()) << approve_again.json();
    // One from the first run plus one from this run makes two for each key. If the restart had
    // sent the old answers again, the count could go past two and the wait would fail.
    EXPECT_TRUE(eventually(app, [&] {
      return received("tamsi.ask_user_question_answers") == 2 &&
             received("tamsi.tool_approval") == 2;
    }));
    stop_ui_services(app, services_);
  });
}

}  // namespace
}  // namespace app::testing
