// The codecs declared in matrix_core/dto/ask_user.hpp, generated once, here (see docs/json.md).
#include "matrix_core/dto/ask_user.hpp"

// Choice and Form exist in both ask_user_question and ask_user_answer as distinct types, so each
// pair needs its own codecs, with the namespace spelled out.
template struct base::json::Record<matrix_core::ask_user_question::Choice>;
template struct base::json::Record<matrix_core::ask_user_question::Form>;
template struct base::json::TaggedEnum<matrix_core::TimelineAskUserQuestion>;
template struct base::json::Record<matrix_core::ask_user_answer::Choice>;
template struct base::json::Record<matrix_core::ask_user_answer::Form>;
template struct base::json::UntaggedEnum<matrix_core::TimelineAskUserAnswerValue>;
template struct base::json::UnitEnum<matrix_core::TimelineAskUserMode>;
template struct base::json::Record<matrix_core::TimelineAskUser>;
template struct base::json::Record<matrix_core::TimelineAskUserAnswer>;
template struct base::json::Record<matrix_core::TimelineCardReceipt>;

// Copy, move and destruction of the records that hold variants (see the header).
namespace matrix_core {

// Defaulting outside the class makes these members user-provided: their code is generated at this
// point, and the type is not trivially copyable even if its fields are.
TimelineAskUser::TimelineAskUser() = default;
// A field that cannot be copied turns this line into a compile error, rather than silently
// deleting the copy constructor.
TimelineAskUser::TimelineAskUser(const TimelineAskUser&) = default;
// The noexcept lets std::vector move elements when it grows instead of copying them; an exception
// from a field's move would end in std::terminate.
TimelineAskUser::TimelineAskUser(TimelineAskUser&&) noexcept = default;
TimelineAskUser& TimelineAskUser::operator=(const TimelineAskUser&) = default;
TimelineAskUser& TimelineAskUser::operator=(TimelineAskUser&&) noexcept = default;
TimelineAskUser::~TimelineAskUser() = default;

// Removing one of these six while the class still declares it shows up as a link error in the code
// that uses it.
TimelineAskUserAnswer::TimelineAskUserAnswer() = default;
TimelineAskUserAnswer::TimelineAskUserAnswer(const TimelineAskUserAnswer&) = default;
TimelineAskUserAnswer::TimelineAskUserAnswer(TimelineAskUserAnswer&&) noexcept = default;
TimelineAskUserAnswer& TimelineAskUserAnswer::operator=(const TimelineAskUserAnswer&) = default;
TimelineAskUserAnswer& TimelineAskUserAnswer::operator=(TimelineAskUserAnswer&&) noexcept = default;
TimelineAskUserAnswer::~TimelineAskUserAnswer() = default;

TimelineCardReceipt::TimelineCardReceipt() = default;
TimelineCardReceipt::TimelineCardReceipt(const TimelineCardReceipt&) = default;
TimelineCardReceipt::TimelineCardReceipt(TimelineCardReceipt&&) noexcept = default;
TimelineCardReceipt& TimelineCardReceipt::operator=(const TimelineCardReceipt&) = default;
TimelineCardReceipt& TimelineCardReceipt::operator=(TimelineCardReceipt&&) noexcept = default;
TimelineCardReceipt::~TimelineCardReceipt() = default;

}  // namespace matrix_core
