#include "matrix_core/client/agent_replies/agent_replies.hpp"

#include "base/text/text.hpp"
#include "matrix_core/client/message_facade/message_facade.hpp"
#include "matrix_core/message_content/agent_replies.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core::client {
namespace {

// Parts joined by a separator no identifier holds. The thread is not part of the key: a prompt
// answered in its thread and again in the main timeline is answered twice.
std::string join_key(const AnswerPlace& place, std::string_view kind,
                     std::initializer_list<std::string_view> ids) {
  std::string key = place.account + '\x1f' + place.room_id + '\x1f' + std::string(kind);
  for (auto id : ids) key += '\x1f' + std::string(base::text::trim(id));
  return key;
}

template <class Content>
using ThreadBuild = std::expected<std::string, CoreError> (*)(std::string_view, const Content&);
template <class Content>
using MainBuild = std::expected<std::string, CoreError> (*)(const Content&);

template <class Content>
base::Task<CoreResult<std::string>> send_answer(MatrixCore core,
                                                std::shared_ptr<AgentAnswerLedger> ledger,
                                                std::string room_id,
                                                std::optional<std::string> thread_root,
                                                Content content, MainBuild<Content> main,
                                                ThreadBuild<Content> thread) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  AnswerPlace place{.account = active->client->user_id().value_or(""), .room_id = room_id};
  std::string key = answer_key(place, content);
  auto send = [core, room_id, thread_root, content, main,
               thread]() -> base::Task<CoreResult<std::string>> {
    RawContentBuilder build = [content, main, thread](const std::optional<std::string>& root) {
      return root ? thread(*root, content) : main(content);
    };
    return send_built_message(core, room_id, thread_root, std::move(build));
  };
  auto once = ledger->send_once(std::move(key), std::move(send));
  co_return co_await std::move(once);
}

}  // namespace

std::string answer_key(const AnswerPlace& place, const ToolApprovalMessageContentDto& answer) {
  return join_key(place, "tool_approval", {answer.tool_event_id, answer.approve_id});
}

std::string answer_key(const AnswerPlace& place, const CardReceiptMessageContentDto& answer) {
  return join_key(place, "card_receipt", {answer.card_event_id, answer.idempotency_key});
}

std::string answer_key(const AnswerPlace& place, const AskUserAnswerMessageContentDto& answer) {
  return join_key(place, "ask_user_answer", {answer.question_event_id});
}

base::Task<CoreResult<std::string>> AgentAnswerLedger::send_once(
    std::string key, std::function<base::Task<CoreResult<std::string>>()> send) {
  auto guard = co_await mutex_.lock();
  if (auto it = sent_.find(key); it != sent_.end()) co_return it->second;
  auto sending = send();
  auto sent = co_await std::move(sending);
  if (!sent) co_return sent;
  sent_.emplace(key, *sent);
  order_.push_back(std::move(key));
  while (order_.size() > capacity_) {
    sent_.erase(order_.front());
    order_.pop_front();
  }
  co_return sent;
}

base::Task<CoreResult<std::string>> send_tool_approval_message(
    MatrixCore core, std::shared_ptr<AgentAnswerLedger> ledger, std::string room_id,
    std::optional<std::string> thread_root, ToolApprovalMessageContentDto content) {
  return send_answer<ToolApprovalMessageContentDto>(
      std::move(core), std::move(ledger), std::move(room_id), std::move(thread_root),
      std::move(content), &message_content::build_timeline_tool_approval_message_content,
      &message_content::build_thread_timeline_tool_approval_message_content);
}

base::Task<CoreResult<std::string>> send_card_receipt_message(
    MatrixCore core, std::shared_ptr<AgentAnswerLedger> ledger, std::string room_id,
    std::optional<std::string> thread_root, CardReceiptMessageContentDto content) {
  return send_answer<CardReceiptMessageContentDto>(
      std::move(core), std::move(ledger), std::move(room_id), std::move(thread_root),
      std::move(content), &message_content::build_timeline_card_receipt_message_content,
      &message_content::build_thread_timeline_card_receipt_message_content);
}

base::Task<CoreResult<std::string>> send_ask_user_answer_message(
    MatrixCore core, std::shared_ptr<AgentAnswerLedger> ledger, std::string room_id,
    std::optional<std::string> thread_root, AskUserAnswerMessageContentDto content) {
  return send_answer<AskUserAnswerMessageContentDto>(
      std::move(core), std::move(ledger), std::move(room_id), std::move(thread_root),
      std::move(content), &message_content::build_timeline_ask_user_answer_message_content,
      &message_content::build_thread_timeline_ask_user_answer_message_content);
}

}  // namespace matrix_core::client
