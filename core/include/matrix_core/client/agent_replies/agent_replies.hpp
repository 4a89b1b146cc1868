// The user's answers to what agents post in a room or a thread: a tool call's approval or
// refusal, the press of a card action and the answers to an ask-user question. Each is a text
// message with the answer's custom object, queued like any text message; each call queues its
// own message.
#pragma once

#include <optional>
#include <string>

#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/message_content/requests.hpp"

namespace matrix_core::client {

// The local echo's item id of the answer.
base::Task<CoreResult<std::string>> send_tool_approval_message(
    MatrixCore core, std::string room_id, std::optional<std::string> thread_root,
    ToolApprovalMessageContentDto content);
base::Task<CoreResult<std::string>> send_card_receipt_message(
    MatrixCore core, std::string room_id, std::optional<std::string> thread_root,
    CardReceiptMessageContentDto content);
base::Task<CoreResult<std::string>> send_ask_user_answer_message(
    MatrixCore core, std::string room_id, std::optional<std::string> thread_root,
    AskUserAnswerMessageContentDto content);

}  // namespace matrix_core::client
