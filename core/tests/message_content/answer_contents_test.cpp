#include "matrix_core/message_content/answer_contents.hpp"

#include <gtest/gtest.h>

#include <string>

#include "matrix_core/dto/room_summary.hpp"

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
  EXPECT_EQ(ask_user_answer_value_to_value(choice({"b", "a"})).to_string(),
            R"({"answers":["b","a"]})");
  EXPECT_EQ(ask_user_answer_value_to_value(form({{"z", ""}, {"a", "x"}})).to_string(),
            R"({"fields":{"a":"x","z":""}})");
}

TEST(AskUserAnswers, WritesEntriesInKeyByteOrder) {
  TimelineAskUserAnswers answers{{"b", choice({"1"})}, {"a", choice({})}, {"B", form({})}};
  EXPECT_EQ(ask_user_answers_to_value(answers).to_string(),
            R"({"B":{"fields":{}},"a":{"answers":[]},"b":{"answers":["1"]}})");
  EXPECT_EQ(ask_user_answers_to_value({}).to_string(), "{}");
}

TEST(AskUserAnswersObject, WritesTheTrimmedIdentifier) {
  auto object = build_ask_user_answers_object("  $q1 \n", {{"q", choice({"yes"})}});
  ASSERT_TRUE(object) << object.error().text();
  EXPECT_EQ(object->to_string(),
            R"({"answers":{"q":{"answers":["yes"]}},"question_event_id":"$q1"})");
}

TEST(CardReceiptObject, CarriesInputAsNullWhenThereIsNone) {
  auto object = build_card_receipt_object(" $card", " act ", std::nullopt, "k1 ");
  ASSERT_TRUE(object) << object.error().text();
  EXPECT_EQ(object->to_string(),
            R"({"action_id":"act","card_event_id":"$card","idempotency_key":"k1","input":null})");
  auto with_input = build_card_receipt_object("$c", "a", form({{"name", "N"}}), "k");
  ASSERT_TRUE(with_input);
  EXPECT_EQ(with_input->find("input")->to_string(), R"({"fields":{"name":"N"}})");
}

TEST(AnswerObjects, RefuseBlankOrMalformedIdentifiers) {
  struct Row {
    std::expected<base::json::Value, CoreError> got;
    const char* text;
  };
  TimelineAskUserAnswers one{{"q", choice({})}};
  for (const Row& row : {
           Row{build_ask_user_answers_object(" \u3000", one), "question event id is required"},
           Row{build_ask_user_answers_object("q1", one), "question event id is invalid"},
           Row{build_ask_user_answers_object("$a b", one), "question event id is invalid"},
           Row{build_ask_user_answers_object("$q", {}), "answers are required"},
           Row{build_card_receipt_object("", "a", std::nullopt, "k"), "card event id is required"},
           Row{build_card_receipt_object("$c", "  ", std::nullopt, "k"), "action id is required"},
           Row{build_card_receipt_object("$c", "a", std::nullopt, "\t"),
               "idempotency key is required"},
       }) {
    ASSERT_FALSE(row.got);
    EXPECT_EQ(row.got.error().kind(), CoreError::Kind::InvalidArgument);
    EXPECT_EQ(row.got.error().text(), row.text);
  }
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
  for (const char* bad : {R"("Completed")", R"("failed ")", R"("")", R"("waiting")"}) {
    auto r = base::json::read<AgentTurnStatus>(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().reason().substr(0, 16), "unknown variant ");
    EXPECT_NE(r.error().reason().find(
                  "expected one of `in_progress`, `waiting_for_user`, `completed`, `failed`"),
              std::string::npos);
  }
  EXPECT_FALSE(base::json::read<AgentTurnStatus>("1"));
  EXPECT_FALSE(base::json::read<AgentTurnStatus>("null"));
}

}  // namespace
