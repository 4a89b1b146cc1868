// Questions an agent puts to a person, the person's answers, and the receipt of an action taken
// on a bot card. The answers map and the answer value are also read from command arguments.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/dto/bot_card.hpp"

namespace matrix_core {

namespace ask_user_question {
struct Choice {
  std::string id;
  std::string question;
  std::string header;
  bool multi_select = false;
  std::vector<TimelineChoiceOption> options;
};
struct Form {
  std::string id;
  std::string question;
  std::string header;
  std::vector<TimelineFormField> fields;
};
}  // namespace ask_user_question

using TimelineAskUserQuestion = std::variant<ask_user_question::Choice, ask_user_question::Form>;

// One answer; no tag is written, the single key tells the kinds apart.
namespace ask_user_answer {
struct Choice {
  std::vector<std::string> answers;
};
struct Form {
  std::map<std::string, std::string> fields;
};
}  // namespace ask_user_answer

using TimelineAskUserAnswerValue = std::variant<ask_user_answer::Choice, ask_user_answer::Form>;

// Question identifier to answer, written in key byte order.
using TimelineAskUserAnswers = std::map<std::string, TimelineAskUserAnswerValue>;

enum class TimelineAskUserMode { Blocking, Async };

// Copy, move and destruction are defined once in ask_user.cpp (its question and answer variants),
// not in every file that handles one.
struct TimelineAskUser {
  TimelineAskUser();
  TimelineAskUser(const TimelineAskUser&);
  TimelineAskUser(TimelineAskUser&&) noexcept;
  TimelineAskUser& operator=(const TimelineAskUser&);
  TimelineAskUser& operator=(TimelineAskUser&&) noexcept;
  ~TimelineAskUser();

  std::vector<TimelineAskUserQuestion> questions;
  std::optional<TimelineAskUserAnswers> answers;
  std::optional<TimelineAskUserMode> mode;
  std::optional<std::string> assignee;
  std::optional<std::string> assignee_display_name;
};

// Copy, move and destruction are defined once in ask_user.cpp (its answer variants), not in every
// file that handles one.
struct TimelineAskUserAnswer {
  TimelineAskUserAnswer();
  TimelineAskUserAnswer(const TimelineAskUserAnswer&);
  TimelineAskUserAnswer(TimelineAskUserAnswer&&) noexcept;
  TimelineAskUserAnswer& operator=(const TimelineAskUserAnswer&);
  TimelineAskUserAnswer& operator=(TimelineAskUserAnswer&&) noexcept;
  ~TimelineAskUserAnswer();

  std::string question_event_id;
  TimelineAskUserAnswers answers;
};

// Copy, move and destruction are defined once in ask_user.cpp (its answer variant), not in every
// file that handles one.
struct TimelineCardReceipt {
  TimelineCardReceipt();
  TimelineCardReceipt(const TimelineCardReceipt&);
  TimelineCardReceipt(TimelineCardReceipt&&) noexcept;
  TimelineCardReceipt& operator=(const TimelineCardReceipt&);
  TimelineCardReceipt& operator=(TimelineCardReceipt&&) noexcept;
  ~TimelineCardReceipt();

  std::string card_event_id;
  std::string action_id;
  // Absent when the action took no input.
  std::optional<TimelineAskUserAnswerValue> input;
  std::string idempotency_key;
};

}  // namespace matrix_core

namespace base::json {

template <>
struct Codec<matrix_core::ask_user_question::Choice>
    : Record<matrix_core::ask_user_question::Choice> {
  using R = matrix_core::ask_user_question::Choice;
  static constexpr std::string_view name = "AskUserQuestionChoice";
  static constexpr auto fields = Fields{
      field("id", &R::id),           field("question", &R::question),
      field("header", &R::header),   field("multiSelect", &R::multi_select),
      field("options", &R::options),
  };
};
extern template struct Record<matrix_core::ask_user_question::Choice>;
template <>
struct Codec<matrix_core::ask_user_question::Form> : Record<matrix_core::ask_user_question::Form> {
  using R = matrix_core::ask_user_question::Form;
  static constexpr std::string_view name = "AskUserQuestionForm";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("question", &R::question),
      field("header", &R::header),
      field("fields", &R::fields),
  };
};
extern template struct Record<matrix_core::ask_user_question::Form>;
template <>
struct Codec<matrix_core::TimelineAskUserQuestion>
    : TaggedEnum<matrix_core::TimelineAskUserQuestion> {
  static constexpr std::string_view name = "TimelineAskUserQuestion";
  static constexpr std::string_view tag = "type";
  static constexpr std::array<std::string_view, 2> texts = {"choice", "form"};
};
extern template struct TaggedEnum<matrix_core::TimelineAskUserQuestion>;

template <>
struct Codec<matrix_core::ask_user_answer::Choice> : Record<matrix_core::ask_user_answer::Choice> {
  static constexpr std::string_view name = "AskUserAnswerChoice";
  static constexpr auto fields =
      Fields{field("answers", &matrix_core::ask_user_answer::Choice::answers)};
};
extern template struct Record<matrix_core::ask_user_answer::Choice>;
template <>
struct Codec<matrix_core::ask_user_answer::Form> : Record<matrix_core::ask_user_answer::Form> {
  static constexpr std::string_view name = "AskUserAnswerForm";
  static constexpr auto fields =
      Fields{field("fields", &matrix_core::ask_user_answer::Form::fields)};
};
extern template struct Record<matrix_core::ask_user_answer::Form>;
template <>
struct Codec<matrix_core::TimelineAskUserAnswerValue>
    : UntaggedEnum<matrix_core::TimelineAskUserAnswerValue> {
  static constexpr std::string_view name = "TimelineAskUserAnswerValue";
  // Neither kind has an array form.
  static constexpr std::array<bool, 2> objects_only = {true, true};
};
extern template struct UntaggedEnum<matrix_core::TimelineAskUserAnswerValue>;

template <>
struct Codec<matrix_core::TimelineAskUserMode> : UnitEnum<matrix_core::TimelineAskUserMode> {
  using E = matrix_core::TimelineAskUserMode;
  static constexpr std::string_view name = "TimelineAskUserMode";
  static constexpr std::array texts = {text(E::Blocking, "blocking"), text(E::Async, "async")};
};
extern template struct UnitEnum<matrix_core::TimelineAskUserMode>;

template <>
struct Codec<matrix_core::TimelineAskUser> : Record<matrix_core::TimelineAskUser> {
  using R = matrix_core::TimelineAskUser;
  static constexpr std::string_view name = "TimelineAskUser";
  static constexpr auto fields = Fields{
      field("questions", &R::questions),
      field("answers", &R::answers),
      field("mode", &R::mode, omit_when_absent),
      field("assignee", &R::assignee),
      field("assigneeDisplayName", &R::assignee_display_name),
  };
};
extern template struct Record<matrix_core::TimelineAskUser>;

template <>
struct Codec<matrix_core::TimelineAskUserAnswer> : Record<matrix_core::TimelineAskUserAnswer> {
  using R = matrix_core::TimelineAskUserAnswer;
  static constexpr std::string_view name = "TimelineAskUserAnswer";
  static constexpr auto fields = Fields{
      field("questionEventId", &R::question_event_id),
      field("answers", &R::answers),
  };
};
extern template struct Record<matrix_core::TimelineAskUserAnswer>;

template <>
struct Codec<matrix_core::TimelineCardReceipt> : Record<matrix_core::TimelineCardReceipt> {
  using R = matrix_core::TimelineCardReceipt;
  static constexpr std::string_view name = "TimelineCardReceipt";
  static constexpr auto fields = Fields{
      field("cardEventId", &R::card_event_id),
      field("actionId", &R::action_id),
      field("input", &R::input),
      field("idempotencyKey", &R::idempotency_key),
  };
};
extern template struct Record<matrix_core::TimelineCardReceipt>;

}  // namespace base::json
