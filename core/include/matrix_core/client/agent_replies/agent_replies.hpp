// The user's answers to what agents post in a room or a thread: a tool call's approval or
// refusal, the press of a card action and the answers to an ask-user question. Each is a text
// message with the answer's custom object, queued like any text message.
//
// A prompt is answered once: the ledger remembers which prompts the account has answered in this
// run of the application, so that a second click, or a call repeated after the first timed out,
// answers with the item id of the first answer instead of sending another. A tool approval is
// known by its tool event and approve id, a card press by its card event and idempotency key, a
// question by its event; the account and the room belong to every key, the thread the answer
// goes to does not.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/runtime/semaphore.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/message_content/requests.hpp"

namespace matrix_core::client {

// Whose answer it is and in which room.
struct AnswerPlace {
  std::string account;
  std::string room_id;
};

std::string answer_key(const AnswerPlace& place, const ToolApprovalMessageContentDto& answer);
std::string answer_key(const AnswerPlace& place, const CardReceiptMessageContentDto& answer);
std::string answer_key(const AnswerPlace& place, const AskUserAnswerMessageContentDto& answer);

class AgentAnswerLedger {
 public:
  // The most answers remembered; the oldest is forgotten first.
  explicit AgentAnswerLedger(std::size_t capacity = 4096) : capacity_(capacity) {}

  // The item id of the answer queued under `key` before, else what `send` gives; a successful
  // send is remembered. Answers are sent one at a time, so that two sends of one answer never
  // both pass the look-up.
  base::Task<CoreResult<std::string>> send_once(
      std::string key, std::function<base::Task<CoreResult<std::string>>()> send);

  std::size_t size() const { return sent_.size(); }

 private:
  std::size_t capacity_;
  base::AsyncMutex mutex_;
  std::deque<std::string> order_;
  std::map<std::string, std::string> sent_;
};

// The local echo's item id of the answer (or of the first answer to the same prompt).
base::Task<CoreResult<std::string>> send_tool_approval_message(
    MatrixCore core, std::shared_ptr<AgentAnswerLedger> ledger, std::string room_id,
    std::optional<std::string> thread_root, ToolApprovalMessageContentDto content);
base::Task<CoreResult<std::string>> send_card_receipt_message(
    MatrixCore core, std::shared_ptr<AgentAnswerLedger> ledger, std::string room_id,
    std::optional<std::string> thread_root, CardReceiptMessageContentDto content);
base::Task<CoreResult<std::string>> send_ask_user_answer_message(
    MatrixCore core, std::shared_ptr<AgentAnswerLedger> ledger, std::string room_id,
    std::optional<std::string> thread_root, AskUserAnswerMessageContentDto content);

}  // namespace matrix_core::client
