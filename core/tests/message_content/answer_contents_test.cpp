/*
 * Pins the exact JSON that question answers and card receipts are written as, and which inputs the
 * builders refuse. Two helpers make the answer variants, and the tests climb from a single value
 * to the map of answers, the objects around them and the whole message contents. The lower writers
 * copy texts as given; the refusal of blank identifiers shows in the message content builders,
 * which return an error instead of a value. The last test covers the turn status names in both
 * directions.
 */
#include "matrix_core/message_content/answer_contents.hpp"

#include <gtest/gtest.h>

#include <expected>

#include <string>

#include "matrix_core/dto/room_summary.hpp"
#include "matrix_core/message_content/agent_replies.hpp"

namespace {

using namespace matrix_core;

TimelineAskUserAnswerValue choice(std::vector<std::string> answers) {
  return ask_user_answer::Choice{std::move(answers)};
}
TimelineAskUserAnswerValue form(std::map<std::string, std::string> fields) {
  return ask_user_answer::Form{std::move(fields)};
}

TEST(AskUserAnswerValue, WritesTheSingleKeyOfEachKind) {
  EXPECT_EQ(ask_user_answer_value_to_value(choice({})).to_string(), R"({"answers":[]})");
  EXPECT_EQ(ask_user_answer_value_to_value(form({})).to_string(), R"({"fields":{}})");
  // A choice keeps the order it was given, so b stays before a, while the fields of a form sit in
  // a std::map and come out sorted by key.
  EXPECT_EQ(ask_user_answer_value_to_value(choice({"b", "a"})).to_string(),
            R"({"answers":["b","a"]})");
  EXPECT_EQ(ask_user_answer_value_to_value(form({{"z", ""}, {"a", "x"}})).to_string(),
            R"({"fields":{"a":"x","z":""}})");
}

TEST(AskUserAnswers, WritesEntriesInKeyByteOrder) {
  // Bytes decide the order, not the alphabet: B is 0x42 and a is 0x61, so B is written first
  // whatever the order of the initialiser.
  TimelineAskUserAnswers answers{{"b", choice({"1"})}, {"a", choice({})}, {"B", form({})}};
  EXPECT_EQ(ask_user_answers_to_value(answers).to_string(),
            R"({"B":{"fields":{}},"a":{"answers":[]},"b":{"answers":["1"]}})");
  EXPECT_EQ(ask_user_answers_to_value({}).to_string(), "{}");
}

TEST(AskUserAnswersObject, WritesTheIdentifierAsGivenSpacesIncluded) {
  auto object = build_ask_user_answers_object("  $q1 \n", {{"q", choice({"yes"})}});
  EXPECT_EQ(object.to_string(),
            R"({"answers":{"q":{"answers":["yes"]}},"question_event_id":"  $q1 \n"})");
}

TEST(CardReceiptObject, WritesTextsAsGivenAndInputAsNullWhenThereIsNone) {
  // Without an input the key is still written, as null, rather than left out.
  auto object = build_card_receipt_object(" $card", " act ", std::nullopt, "k1 ");
  EXPECT_EQ(object.to_string(),
            R"({"action_id":" act ","card_event_id":" $card","idempotency_key":"k1 ","input":null})");
  auto with_input = build_card_receipt_object("$c", "a", form({{"name", "N"}}), "k");
  EXPECT_EQ(with_input.find("input")->to_string(), R"({"fields":{"name":"N"}})");
}

TEST(AnswerContents, RefuseBlankIdentifiersAndKeepTheOthersAsGiven) {
  using namespace message_content;
  AskUserAnswerMessageContentDto answer;
  answer.body = "yes";
  answer.answers = {{"q", choice({})}};
  CardReceiptMessageContentDto card;
  card.body = "ok";
  card.card_event_id = "$c";
  card.action_id = "a";
  card.idempotency_key = "k";
  struct Row {
    std::expected<base::json::Value, CoreError> got;
    const char* text;
  };
  // Works on a copy of the otherwise complete answer, so a refusal can only come from the
  // identifier passed in. The card helper below does the same with its three texts, and each row
  // blanks just one of them.
  auto with_question = [&](std::string id) {
    auto a = answer;
    a.question_event_id = std::move(id);
    return build_ask_user_answer_message_content(a);
  };
  auto with_card = [&](std::string id, std::string action, std::string key) {
    auto c = card;
    c.card_event_id = std::move(id);
    c.action_id = std::move(action);
    c.idempotency_key = std::move(key);
    return build_card_receipt_message_content(c);
  };
  for (const Row& row : {
           // U+3000 is the ideographic space, so blank is meant in the Unicode sense; a check for
           // ASCII spaces alone would fail this row.
           Row{with_question(" \u3000"), "question event id is required"},
           Row{with_card("", "a", "k"), "card event id is required"},
           Row{with_card("$c", "  ", "k"), "action id is required"},
           Row{with_card("$c", "a", "\t"), "idempotency key is required"},
       }) {
    ASSERT_FALSE(row.got);
    EXPECT_EQ(row.got.error().kind(), CoreError::Kind::InvalidArgument);
    EXPECT_EQ(row.got.error().text(), row.text);
  }
  // Identifiers are not checked against a grammar here, and are written untrimmed.
  auto written = with_question(" q1 ");
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(written->find("tamsi.ask_user_question_answers")->find("question_event_id")->to_string(),
            R"(" q1 ")");
}

// The turn status names that agents send and that the turn records store.
TEST(AgentTurnStatus, ReadsOnlyTheFourExactNames) {
  for (auto s : {AgentTurnStatus::InProgress, AgentTurnStatus::WaitingForUser,
                 AgentTurnStatus::Completed, AgentTurnStatus::Failed}) {
    auto back = base::json::read<AgentTurnStatus>(base::json::to_json(s));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
  }
  EXPECT_EQ(base::json::to_json(AgentTurnStatus::WaitingForUser), R"("waiting_for_user")");
  // Names must match whole and in case: a capital, a trailing space, the empty text and a mere
  // prefix of waiting_for_user are refused.
  for (const char* bad : {R"("Completed")", R"("failed ")", R"("")", R"("waiting")"}) {
    auto r = base::json::read<AgentTurnStatus>(bad);
    ASSERT_FALSE(r) << bad;
    // The prefix is 16 characters long with its closing space, so the comparison stops before the
    // part of the reason that can differ from row to row.
    EXPECT_EQ(r.error().reason().substr(0, 16), "unknown variant ");
    EXPECT_NE(r.error().reason().find(
                  "expected one of `in_progress`, `waiting_for_user`, `completed`, `failed`"),
              std::string::npos);
  }
  EXPECT_FALSE(base::json::read<AgentTurnStatus>("1"));
  EXPECT_FALSE(base::json::read<AgentTurnStatus>("null"));
}

}  // namespace
