/*
 * Checks answers in both directions, read from JSON and written back, and checks questions, answer
 * messages and card receipts in the writing direction only. Reading goes through check_cases,
 * which feeds each input to the text, parsed-value and buffered-value entry points, requires them
 * to agree and compares the rewritten record or the error reason. An answer with a repeated key
 * makes the entry points differ, so that test calls the separate read functions. The writing tests
 * compare whole texts, so key order and nulls count.
 */
#include "matrix_core/dto/ask_user.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "dto/codec_check.hpp"

namespace matrix_core {
namespace {

using base::json::to_json;
using testing::check_cases;
using testing::read_buffered;
using testing::read_parsed;
using testing::read_text;

// The same text stands for each way of fitting neither kind, whether a key is missing or has the
// wrong type. It holds no position, because read_all cuts that off before comparing.
constexpr std::string_view kNoMatch =
    "error: data did not match any variant of untagged enum TimelineAskUserAnswerValue";

// The order of trying matters only when both kinds could fit. With
// {"answers":["x",1],"fields":{"a":"1"}} the 1 fails the whole choice, no partial ["x"] is kept,
// and the form is read instead; without valid fields the same list is an error. Answer lists keep
// their order and duplicates (b, a, b), while form fields are written in key order, with "é" after
// "z". Unknown keys are skipped however deep their values are.
TEST(TimelineAskUserAnswerValue, ChoiceIsTriedBeforeForm) {
  check_cases<TimelineAskUserAnswerValue>({
      {R"({"answers":[]})", R"({"answers":[]})"},
      {R"({"answers":["b","a","b"]})", R"({"answers":["b","a","b"]})"},
      {R"({"fields":{}})", R"({"fields":{}})"},
      {R"({"fields":{"z":"1","a":"","é":"x"}})", R"({"fields":{"a":"","z":"1","é":"x"}})"},
      // Both keys valid: a choice, and "fields" is dropped.
      {R"({"fields":{"a":"1"},"answers":["x"]})", R"({"answers":["x"]})"},
      // "answers" that is no list of strings makes the value a form when "fields" is valid.
      {R"({"answers":"x","fields":{"a":"1"}})", R"({"fields":{"a":"1"}})"},
      {R"({"answers":null,"fields":{"a":"1"}})", R"({"fields":{"a":"1"}})"},
      {R"({"answers":["x",1],"fields":{"a":"1"}})", R"({"fields":{"a":"1"}})"},
      {R"({"answers":["x"],"other":{"deep":[[[{"n":null}]]]}})", R"({"answers":["x"]})"},
      {R"({"answers":["x",1]})", kNoMatch},
      {R"({"fields":{"a":1}})", kNoMatch},
      {R"({"fields":["a"]})", kNoMatch},
      {R"({"answers":"x","fields":"y"})", kNoMatch},
      {"{}", kNoMatch},
      // Neither kind has an array form, and nothing but an object can match.
      {R"(["x"])", kNoMatch},
      {R"([["x"]])", kNoMatch},
      {"[]", kNoMatch},
      {"null", kNoMatch},
      {R"("x")", kNoMatch},
      {"7", kNoMatch},
      {"true", kNoMatch},
  });
}

TEST(TimelineAskUserAnswerValue, RepeatedKeyFailsOnlyWhereKeysAreKeptTwice) {
  // The text and the buffered value keep both "answers", so the choice fails and so does the
  // form; a parsed value keeps the later one.
  constexpr std::string_view twice = R"({"answers":["a"],"answers":["b"]})";
  EXPECT_EQ(read_buffered<TimelineAskUserAnswerValue>(twice), kNoMatch);
  // Compared by prefix because the text entry point adds the position of the error after the
  // message.
  EXPECT_TRUE(read_text<TimelineAskUserAnswerValue>(twice).starts_with(kNoMatch));
  EXPECT_EQ(read_parsed<TimelineAskUserAnswerValue>(twice), R"({"answers":["b"]})");
}

// One bad entry fails the whole map: a valid "a" beside a null "b" gives an error and no partial
// result. Keys are ordered as text, not as numbers, so q10 comes before q2. A repeated question is
// no error, unlike a repeated key inside an answer, and the later answer may even be of the other
// kind. An input that is no map gets the map's own message instead of kNoMatch.
TEST(TimelineAskUserAnswers, MapIsReadAsAWholeAndWrittenInKeyOrder) {
  check_cases<TimelineAskUserAnswers>({
      {"{}", "{}"},
      {R"({"q2":{"answers":["b"]},"q10":{"fields":{"n":"3"}},"q1":{"answers":[]}})",
       R"({"q1":{"answers":[]},"q10":{"fields":{"n":"3"}},"q2":{"answers":["b"]}})"},
      // A question identifier given twice keeps its later answer.
      {R"({"q":{"answers":["1"]},"q":{"fields":{}}})", R"({"q":{"fields":{}}})"},
      {R"({"a":{"answers":[]},"b":null})", kNoMatch},
      {R"({"a":{"answers":[]},"b":{"answers":[true]}})", kNoMatch},
      {"[]", "error: invalid type: sequence, expected a map"},
      {R"([{"answers":[]}])", "error: invalid type: sequence, expected a map"},
      {"null", "error: invalid type: null, expected a map"},
      {R"("q1")", R"(error: invalid type: string "q1", expected a map)"},
  });
}

// The null is taken by the optional before either kind of answer is tried; a bare answer rejects
// the same null. An empty object does not count as no input and is an error.
TEST(TimelineCardReceiptInput, NullMeansNoInput) {
  check_cases<std::optional<TimelineAskUserAnswerValue>>({
      {"null", "null"},
      {R"({"answers":["approve"]})", R"({"answers":["approve"]})"},
      {R"({"fields":{"reason":"late"}})", R"({"fields":{"reason":"late"}})"},
      {"{}", kNoMatch},
  });
}

// An unset mode leaves its key out, whereas unset answers, assignee and display name are written
// as null.
TEST(TimelineAskUser, QuestionsAnswersAndMode) {
  using ask_user_question::Choice;
  using ask_user_question::Form;
  TimelineAskUser bare;
  TimelineAskUser full;
  // Each question starts with a "type" key that comes from the alternative it holds. A choice
  // without options and a form without fields write empty lists, not null. The four empty braces
  // of the mail field are placeholder, options, description and default value, written as null,
  // [], null and null.
  full.questions = {
      Choice{"q1", "Which?", "Pick", false, {}},
      Choice{"q2", "Which ones?", "", true, {{"A", std::nullopt}, {"B", "second"}}},
      Form{"q3", "Details", "Form", {}},
      Form{"q4",
           "Contact",
           "Who",
           {{"mail", "Mail", TimelineFormFieldType::Email, true, {}, {}, {}, {}}}},
  };
  // Deliberately out of order: q2, q10, q1 must come out as q1, q10, q2, and the fields z, a as a,
  // z. The chosen options B, A are a list and must keep their order.
  full.answers = TimelineAskUserAnswers{{"q2", ask_user_answer::Choice{{"B", "A"}}},
                                        {"q10", ask_user_answer::Form{{{"z", "1"}, {"a", "2"}}}},
                                        {"q1", ask_user_answer::Choice{}}};
  full.mode = TimelineAskUserMode::Async;
  full.assignee = "@a:x";
  full.assignee_display_name = "Ann";
  TimelineAskUser blocking;
  blocking.mode = TimelineAskUserMode::Blocking;
  // A present but empty map, written as {}, in contrast to the unset answers of the bare record,
  // which give null.
  blocking.answers = TimelineAskUserAnswers{};
  // The records are serialized while this table is initialized, so they must be filled completely
  // above this point.
  const std::pair<std::string, std::string_view> cases[] = {
      {to_json(std::optional<TimelineAskUser>{}), "null"},
      {to_json(bare),
       R"({"questions":[],"answers":null,"assignee":null,"assigneeDisplayName":null})"},
      {to_json(blocking), R"({"questions":[],"answers":{},"mode":"blocking","assignee":null,)"
                          R"("assigneeDisplayName":null})"},
      {to_json(full),
       R"({"questions":[{"type":"choice","id":"q1","question":"Which?","header":"Pick",)"
       R"("multiSelect":false,"options":[]},{"type":"choice","id":"q2",)"
       R"("question":"Which ones?","header":"","multiSelect":true,"options":[{"label":"A",)"
       R"("description":null},{"label":"B","description":"second"}]},{"type":"form","id":"q3",)"
       R"("question":"Details","header":"Form","fields":[]},{"type":"form","id":"q4",)"
       R"("question":"Contact","header":"Who","fields":[{"name":"mail","label":"Mail",)"
       R"("fieldType":"email","required":true,"placeholder":null,"options":[],)"
       R"("description":null,"defaultValue":null}]}],"answers":{"q1":{"answers":[]},)"
       R"("q10":{"fields":{"a":"2","z":"1"}},"q2":{"answers":["B","A"]}},"mode":"async",)"
       R"("assignee":"@a:x","assigneeDisplayName":"Ann"})"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// Sets the members by name after default construction, so it does not depend on their order in the
// struct.
TimelineAskUserAnswer answer_message(std::string question, TimelineAskUserAnswers answers) {
  TimelineAskUserAnswer a;
  a.question_event_id = std::move(question);
  a.answers = std::move(answers);
  return a;
}

// The card identifier is fixed, so the receipts in the expected texts differ only by the
// arguments. The input is an optional, so a caller can pass nullopt or one of the answer kinds
// directly.
TimelineCardReceipt receipt(std::string action, std::optional<TimelineAskUserAnswerValue> input,
                            std::string idempotency_key) {
  TimelineCardReceipt r;
  r.card_event_id = "$card";
  r.action_id = std::move(action);
  r.input = std::move(input);
  r.idempotency_key = std::move(idempotency_key);
  return r;
}

// An answer message maps question identifiers to answers, while a receipt carries a single answer
// with no question key around it. An empty form is still written as {"fields":{}}, which keeps its
// kind visible, and a receipt without input keeps the key as null.
TEST(TimelineAskUserAnswer, AnswerMessageAndCardReceipt) {
  const std::pair<std::string, std::string_view> cases[] = {
      {to_json(std::optional<TimelineAskUserAnswer>{}), "null"},
      {to_json(answer_message("$q", {})), R"({"questionEventId":"$q","answers":{}})"},
      {to_json(answer_message(
           "$q", {{"q2", ask_user_answer::Form{}}, {"q1", ask_user_answer::Choice{{"yes"}}}})),
       R"({"questionEventId":"$q","answers":{"q1":{"answers":["yes"]},"q2":{"fields":{}}}})"},
      {to_json(receipt("approve", std::nullopt, "idem-1")),
       R"({"cardEventId":"$card","actionId":"approve","input":null,"idempotencyKey":"idem-1"})"},
      {to_json(receipt("submit", ask_user_answer::Form{{{"b", "2"}, {"a", "1"}}}, "idem-2")),
       R"({"cardEventId":"$card","actionId":"submit","input":{"fields":{"a":"1","b":"2"}},)"
       R"("idempotencyKey":"idem-2"})"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace matrix_core
