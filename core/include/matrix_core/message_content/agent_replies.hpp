// The user's answers to what agents post: the press of a card action ("tamsi.card_receipt"), a
// tool call's approval or refusal ("tamsi.tool_approval") and the answers to ask-user questions
// ("tamsi.ask_user_question_answers"), each an "m.text" message with the answer's custom object.
// Thread variants carry the thread relation with is_falling_back true.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/json/value.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/message_content/requests.hpp"

namespace matrix_core::message_content {

std::expected<base::json::Value, CoreError> build_card_receipt_message_content(
    const CardReceiptMessageContentDto& request);
std::expected<base::json::Value, CoreError> build_tool_approval_message_content(
    const ToolApprovalMessageContentDto& request);
std::expected<base::json::Value, CoreError> build_ask_user_answer_message_content(
    const AskUserAnswerMessageContentDto& request);

std::expected<std::string, CoreError> build_timeline_card_receipt_message_content(
    const CardReceiptMessageContentDto& request);
std::expected<std::string, CoreError> build_timeline_tool_approval_message_content(
    const ToolApprovalMessageContentDto& request);
std::expected<std::string, CoreError> build_timeline_ask_user_answer_message_content(
    const AskUserAnswerMessageContentDto& request);

std::expected<std::string, CoreError> build_thread_timeline_card_receipt_message_content(
    std::string_view thread_root_event_id, const CardReceiptMessageContentDto& request);
std::expected<std::string, CoreError> build_thread_timeline_tool_approval_message_content(
    std::string_view thread_root_event_id, const ToolApprovalMessageContentDto& request);
std::expected<std::string, CoreError> build_thread_timeline_ask_user_answer_message_content(
    std::string_view thread_root_event_id, const AskUserAnswerMessageContentDto& request);

}  // namespace matrix_core::message_content
