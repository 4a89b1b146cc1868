#include "matrix_core/message_content/answer_contents.hpp"

#include <string>
#include <variant>

#include "base/text/text.hpp"

namespace matrix_core {

namespace {

using base::json::Value;

// A Matrix event identifier: "$" and an opaque part of printable characters without spaces, at
// most 255 bytes in all.
bool is_event_id(std::string_view id) {
  if (id.size() < 2 || id.size() > 255 || id.front() != '$') return false;
  for (char c : id) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return false;
  }
  return true;
}

std::expected<std::string, CoreError> checked_event_id(std::string_view raw,
                                                       std::string_view label) {
  auto id = base::text::trim(raw);
  if (id.empty()) {
    return std::unexpected(CoreError::invalid_argument(std::string(label) + " is required"));
  }
  if (!is_event_id(id)) {
    return std::unexpected(CoreError::invalid_argument(std::string(label) + " is invalid"));
  }
  return std::string(id);
}

std::expected<std::string, CoreError> required_text(std::string_view raw, std::string_view label) {
  auto text = base::text::trim(raw);
  if (text.empty()) {
    return std::unexpected(CoreError::invalid_argument(std::string(label) + " is required"));
  }
  return std::string(text);
}

}  // namespace

Value ask_user_answer_value_to_value(const TimelineAskUserAnswerValue& value) {
  Value out = Value::empty_object();
  if (const auto* choice = std::get_if<ask_user_answer::Choice>(&value)) {
    Value answers = Value::array({});
    for (const auto& a : choice->answers) answers.push_back(Value(a));
    out.set("answers", std::move(answers));
  } else {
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

std::expected<Value, CoreError> build_ask_user_answers_object(
    std::string_view question_event_id, const TimelineAskUserAnswers& answers) {
  auto id = checked_event_id(question_event_id, "question event id");
  if (!id) return std::unexpected(id.error());
  if (answers.empty()) return std::unexpected(CoreError::invalid_argument("answers are required"));
  Value out = Value::empty_object();
  out.set("question_event_id", Value(std::move(*id)));
  out.set("answers", ask_user_answers_to_value(answers));
  return out;
}

std::expected<Value, CoreError> build_card_receipt_object(
    std::string_view card_event_id, std::string_view action_id,
    const std::optional<TimelineAskUserAnswerValue>& input, std::string_view idempotency_key) {
  auto card = checked_event_id(card_event_id, "card event id");
  if (!card) return std::unexpected(card.error());
  auto action = required_text(action_id, "action id");
  if (!action) return std::unexpected(action.error());
  auto key = required_text(idempotency_key, "idempotency key");
  if (!key) return std::unexpected(key.error());
  Value out = Value::empty_object();
  out.set("card_event_id", Value(std::move(*card)));
  out.set("action_id", Value(std::move(*action)));
  out.set("input", input ? ask_user_answer_value_to_value(*input) : Value());
  out.set("idempotency_key", Value(std::move(*key)));
  return out;
}

}  // namespace matrix_core
