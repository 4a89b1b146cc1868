/*
 * Turns ask-user answers and card receipts into the JSON objects that are attached to messages.
 * ask_user_answer_value_to_value converts one answer and serves both uses:
 * ask_user_answers_to_value calls it for each question, and build_card_receipt_object calls it for
 * the optional input. Nothing is validated, so callers must check ids and emptiness beforehand.
 */
#include "matrix_core/message_content/answer_contents.hpp"

#include <string>
#include <variant>


namespace matrix_core {

using base::json::Value;

// The key tells a reader which form was given: choices "a" and "b" become {"answers":["a","b"]},
// while a form becomes {"fields":{...}}.
Value ask_user_answer_value_to_value(const TimelineAskUserAnswerValue& value) {
  Value out = Value::empty_object();
  if (const auto* choice = std::get_if<ask_user_answer::Choice>(&value)) {
    Value answers = Value::array({});
    for (const auto& a : choice->answers) answers.push_back(Value(a));
    out.set("answers", std::move(answers));
  } else {
    // Relies on Form being the only other alternative; std::get throws if the variant holds
    // something else.
    const auto& form = std::get<ask_user_answer::Form>(value);
    Value fields = Value::empty_object();
    for (const auto& [key, text] : form.fields) fields.set(key, Value(text));
    out.set("fields", std::move(fields));
  }
  return out;
}

Value ask_user_answers_to_value(const TimelineAskUserAnswers& answers) {
  Value out = Value::empty_object();
  for (const auto& [question, answer] : answers) {
    out.set(question, ask_user_answer_value_to_value(answer));
  }
  return out;
}

Value build_ask_user_answers_object(std::string_view question_event_id,
                                    const TimelineAskUserAnswers& answers) {
  Value out = Value::empty_object();
  out.set("question_event_id", Value(std::string(question_event_id)));
  out.set("answers", ask_user_answers_to_value(answers));
  return out;
}

Value build_card_receipt_object(std::string_view card_event_id, std::string_view action_id,
                                const std::optional<TimelineAskUserAnswerValue>& input,
                                std::string_view idempotency_key) {
  Value out = Value::empty_object();
  out.set("card_event_id", Value(std::string(card_event_id)));
  out.set("action_id", Value(std::string(action_id)));
  // The key is written even without input, so a receipt has the same four keys in both cases.
  out.set("input", input ? ask_user_answer_value_to_value(*input) : Value());
  out.set("idempotency_key", Value(std::string(idempotency_key)));
  return out;
}

}  // namespace matrix_core
