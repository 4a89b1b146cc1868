// Prompts answered by the answer events of their room: the first answer of someone who may
// answer fills in what the prompt's own content leaves open, and nothing the agent decided is
// overridden.

#include <gtest/gtest.h>

#include "base/json/value.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/prompt_answers.hpp"

namespace matrix_core::mapping {
namespace {

using base::json::Value;

// Wraps one choice the way an answer event carries it: the outer "answers" maps a question key to
// an object whose own "answers" is an array. The key is fixed to "q", the one chosen() looks up,
// so the two helpers have to change together.
Value question_answer(std::string_view question, std::string_view choice) {
  return Value::object(
      {{"msgtype", "m.text"},
       {"body", "answer"},
       {"tamsi.ask_user_question_answers",
        Value::object({{"question_event_id", std::string(question)},
                       {"answers", Value::object({{"q", Value::object({{"answers",
                                                                       Value::array({std::string(choice)})}})}})}})}});
}

// The decision names both the tool event and the approval request. One tool event can thus gather
// answers to several requests, which the tool call test relies on.
Value approval(std::string_view tool_event, std::string_view approve_id, bool approved) {
  return Value::object({{"msgtype", "m.text"},
                        {"body", "approval"},
                        {"tamsi.tool_approval", Value::object({{"tool_event_id", std::string(tool_event)},
                                                               {"approve_id", std::string(approve_id)},
                                                               {"approved", approved}})}});
}

// Action and input are the same for each receipt, so two receipts differ only by the card they
// name and by their idempotency key.
Value receipt(std::string_view card, std::string_view key) {
  return Value::object({{"msgtype", "m.text"},
                        {"body", "ship"},
                        {"tamsi.card_receipt", Value::object({{"card_event_id", std::string(card)},
                                                              {"action_id", "ship"},
                                                              {"input", Value()},
                                                              {"idempotency_key", std::string(key)}})}});
}

void note(PromptAnswers& answers, std::string_view sender, std::int64_t ts, const Value& content) {
  answers.note(sender, ts, &content);
}

// The answers of the prompt stay unset, which is what lets apply_prompt_answers fill them in.
// Without an assignee the question is open to anyone in the room.
TimelineMessage question(std::string event_id, std::optional<std::string> assignee) {
  TimelineMessage m;
  m.event_id = std::move(event_id);
  TimelineAskUser ask;
  ask.assignee = std::move(assignee);
  m.ask_user = std::move(ask);
  return m;
}

// An unanswered prompt gives an empty string. Answers of another shape make at() or std::get
// throw, so they fail the test instead of passing for "no answer".
std::string chosen(const TimelineMessage& m) {
  if (!m.ask_user || !m.ask_user->answers) return "";
  return std::get<ask_user_answer::Choice>(m.ask_user->answers->at("q")).answers.at(0);
}

// Three answers compete for "$q": Mallory's "Stable" at 1, then Alice's "Beta" at 2 and "Stable"
// at 3. Assigned to Alice, the question skips Mallory's although it is the earliest, and takes
// "Beta", as the later answer changes nothing. Left open, it takes Mallory's.
TEST(PromptAnswers, AQuestionTakesTheFirstAnswerOfItsAssigneeOnly) {
  PromptAnswers answers;
  note(answers, "@mallory:x", 1, question_answer("$q", "Stable"));
  note(answers, "@alice:x", 2, question_answer("$q", "Beta"));
  note(answers, "@alice:x", 3, question_answer("$q", "Stable"));
  note(answers, "@alice:x", 4, question_answer("$other", "Stable"));

  auto assigned = question("$q", "@alice:x");
  apply_prompt_answers(answers, assigned);
  EXPECT_EQ(chosen(assigned), "Beta");
  auto open = question("$q", std::nullopt);
  apply_prompt_answers(answers, open);
  EXPECT_EQ(chosen(open), "Stable");
  auto unanswered = question("$none", std::nullopt);
  apply_prompt_answers(answers, unanswered);
  EXPECT_EQ(chosen(unanswered), "");
  EXPECT_TRUE(answers.question_answered_by("$q", "@alice:x"));
  EXPECT_FALSE(answers.question_answered_by("$q", "@bob:x"));
}

// The refusal of "ap-2" is noted first and for the same tool event. Matching by event alone would
// therefore give false; the call waits on "ap-1" and has to get true.
TEST(PromptAnswers, AToolCallTakesTheDecisionOfItsRequestAndKeepsTheAgentsOwn) {
  PromptAnswers answers;
  note(answers, "@alice:x", 1, approval("$t", "ap-2", false));
  note(answers, "@alice:x", 2, approval("$t", "ap-1", true));
  auto call = [](std::optional<bool> decided) {
    TimelineMessage m;
    m.event_id = "$t";
    TimelineToolCall tool;
    tool.approval = TimelineToolApproval{"ap-1", decided, std::nullopt};
    m.tool_call = std::move(tool);
    return m;
  };
  auto waiting = call(std::nullopt);
  apply_prompt_answers(answers, waiting);
  EXPECT_EQ(waiting.tool_call->approval->approved, std::optional<bool>(true));
  // The agent's own false stands against the noted true for the same request, so only an empty
  // decision is filled in.
  auto decided = call(false);
  apply_prompt_answers(answers, decided);
  EXPECT_EQ(decided.tool_call->approval->approved, std::optional<bool>(false));
  // Having answered is what counts here, not the outcome: "ap-2" was refused and still reads as
  // given by Alice.
  EXPECT_TRUE(answers.approval_given_by("$t", "ap-2", "@alice:x"));
  EXPECT_FALSE(answers.approval_given_by("$t", "ap-3", "@alice:x"));
}

TEST(PromptAnswers, ACardPressedShowsWhoSubmittedItAndEachKeyIsPressedOnce) {
  PromptAnswers answers;
  note(answers, "@alice:x", 1700000000000, receipt("$c", "release-1"));
  TimelineMessage m;
  m.event_id = "$c";
  // A card without a result, the state in which a noted receipt may supply one. Sender and time of
  // the receipt become operator and completion time.
  m.card = TimelineCard();
  apply_prompt_answers(answers, m);
  ASSERT_TRUE(m.card->result);
  EXPECT_EQ(m.card->result->status, TimelineCardResultStatus::Submitted);
  EXPECT_EQ(m.card->result->operator_, std::optional<std::string>("@alice:x"));
  EXPECT_EQ(m.card->result->completed_at, std::optional<std::int64_t>(1700000000000));
  // The key is part of the lookup, so a press under "release-1" leaves "release-2" on the same
  // card open to the same person.
  EXPECT_TRUE(answers.card_answered_by("$c", "release-1", "@alice:x"));
  EXPECT_FALSE(answers.card_answered_by("$c", "release-2", "@alice:x"));
}

}  // namespace
}  // namespace matrix_core::mapping
