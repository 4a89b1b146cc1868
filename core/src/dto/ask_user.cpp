// The codecs declared in matrix_core/dto/ask_user.hpp, generated once, here (see docs/json.md).
#include "matrix_core/dto/ask_user.hpp"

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
