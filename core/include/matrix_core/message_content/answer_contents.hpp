// The custom objects that the user's replies to an agent carry in an "m.text" message: the answers
// to an ask-user question form ("tamsi.ask_user_question_answers") and the press of a card action
// with its input ("tamsi.card_receipt"). They are built into JSON values, whose objects keep their
// members in key byte order.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/value.hpp"
#include "matrix_core/dto/ask_user.hpp"
#include "matrix_core/error/core_error.hpp"

namespace matrix_core {

inline constexpr std::string_view kAskUserQuestionAnswersKey = "tamsi.ask_user_question_answers";
inline constexpr std::string_view kCardReceiptKey = "tamsi.card_receipt";

// {"answers": [...]} for a choice, {"fields": {...}} for a form.
base::json::Value ask_user_answer_value_to_value(const TimelineAskUserAnswerValue& value);

// One member per answered question; an empty map gives an empty object.
base::json::Value ask_user_answers_to_value(const TimelineAskUserAnswers& answers);

// The value of "tamsi.ask_user_question_answers". The question's event identifier is trimmed and
// must be an event identifier ("question event id is required" / "question event id is invalid");
// the answers must not be empty ("answers are required"). The trimmed identifier is written.
std::expected<base::json::Value, CoreError> build_ask_user_answers_object(
    std::string_view question_event_id, const TimelineAskUserAnswers& answers);

// The value of "tamsi.card_receipt": the card's event identifier (trimmed and checked like the
// question's), the action identifier and the idempotency key (trimmed, not blank), and the input,
// null when there is none. The trimmed texts are written.
std::expected<base::json::Value, CoreError> build_card_receipt_object(
    std::string_view card_event_id, std::string_view action_id,
    const std::optional<TimelineAskUserAnswerValue>& input, std::string_view idempotency_key);

}  // namespace matrix_core
