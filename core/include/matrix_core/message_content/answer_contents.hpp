// The custom objects that the user's replies to an agent carry in an "m.text" message: the answers
// to an ask-user question form ("tamsi.ask_user_question_answers") and the press of a card action
// with its input ("tamsi.card_receipt"). They are built into JSON values, whose objects keep their
// members in key byte order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json/value.hpp"
#include "matrix_core/dto/ask_user.hpp"

namespace matrix_core {

inline constexpr std::string_view kAskUserQuestionAnswersKey = "tamsi.ask_user_question_answers";
inline constexpr std::string_view kCardReceiptKey = "tamsi.card_receipt";

// {"answers": [...]} for a choice, {"fields": {...}} for a form.
base::json::Value ask_user_answer_value_to_value(const TimelineAskUserAnswerValue& value);

// One member per answered question; an empty map gives an empty object.
base::json::Value ask_user_answers_to_value(const TimelineAskUserAnswers& answers);

// The value of "tamsi.ask_user_question_answers" and of "tamsi.card_receipt", each text written
// exactly as given (the content builders refuse blank ones before); a card receipt without input
// carries "input" as null.
base::json::Value build_ask_user_answers_object(std::string_view question_event_id,
                                                const TimelineAskUserAnswers& answers);
base::json::Value build_card_receipt_object(std::string_view card_event_id,
                                            std::string_view action_id,
                                            const std::optional<TimelineAskUserAnswerValue>& input,
                                            std::string_view idempotency_key);

}  // namespace matrix_core
