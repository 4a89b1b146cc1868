// Readers of an agent's questions ("tamsi.ask_user"): questions, their options and form fields
// (lists are all or nothing), answer values and answer maps, and the user's answers message
// ("tamsi.ask_user_question_answers"), which is never shown as a message of its own.
#pragma once

#include <optional>

#include "base/json/value.hpp"
#include "matrix_core/dto/ask_user.hpp"

namespace matrix_core::mapping {

using base::json::Value;

std::optional<TimelineAskUserQuestion> ask_user_question_from_value(const Value& element,
                                                                    bool& failed);
std::optional<TimelineChoiceOption> ask_user_option_from_value(const Value& element);
std::optional<TimelineFormField> ask_user_form_field_from_value(const Value& element);
// All elements, or none when one is invalid.
std::optional<std::vector<TimelineChoiceOption>> ask_user_options(const Value& array);
std::optional<std::vector<TimelineFormField>> ask_user_form_fields(const Value& array);
std::optional<std::vector<TimelineAskUserQuestion>> ask_user_questions(const Value& array);

std::optional<TimelineAskUserAnswerValue> ask_user_answer_value_from_value(const Value& value);
std::optional<TimelineAskUserAnswers> ask_user_answers_from_value(const Value* value);
std::optional<TimelineAskUserAnswer> ask_user_question_answers_from_content(const Value* content);

// The question card of an agent message; `sender` and its display name fill the assignee's name.
std::optional<TimelineAskUser> ask_user_from_content(
    const Value* content, std::string_view sender,
    const std::optional<std::string>& sender_display_name);

}  // namespace matrix_core::mapping
