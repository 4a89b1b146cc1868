/*
 * Sends three kinds of structured reply to a room or a thread: tool approvals, card receipts and
 * answers to a user question. Each public function pairs its content type with two builders, one
 * for the main timeline and one for a thread, and passes them to one shared template. That
 * template wraps them in a callback for send_built_message, which does the sending.
 */
#include "matrix_core/client/agent_replies/agent_replies.hpp"

#include "matrix_core/client/message_facade/message_facade.hpp"
#include "matrix_core/message_content/agent_replies.hpp"

namespace matrix_core::client {
namespace {

// A plain function pointer, so a builder must match this signature exactly, with the thread root
// as its first argument.
template <class Content>
using ThreadBuild = std::expected<std::string, CoreError> (*)(std::string_view, const Content&);
template <class Content>
using MainBuild = std::expected<std::string, CoreError> (*)(const Content&);

// The content is built under the send lock, after the room lookup, into the thread when there is
// a root.
template <class Content>
base::Task<CoreResult<std::string>> send_answer(MatrixCore core, std::string room_id,
                                                std::optional<std::string> thread_root,
                                                Content content, MainBuild<Content> main,
                                                ThreadBuild<Content> thread) {
  // The callback owns the content, because it runs later, inside send_built_message. It must use
  // the root it is given: `thread_root` itself is moved away in the call below.
  RawContentBuilder build = [content = std::move(content), main,
                             thread](const std::optional<std::string>& root) {
    return root ? thread(*root, content) : main(content);
  };
  auto sending = send_built_message(std::move(core), std::move(room_id), std::move(thread_root),
                                    std::move(build));
  co_return co_await std::move(sending);
}

}  // namespace

// Not a coroutine itself: it returns the task from send_answer, which takes its arguments by
// value, so nothing in that task refers back to this call's parameters.
base::Task<CoreResult<std::string>> send_tool_approval_message(
    MatrixCore core, std::string room_id, std::optional<std::string> thread_root,
    ToolApprovalMessageContentDto content) {
  return send_answer<ToolApprovalMessageContentDto>(
      std::move(core), std::move(room_id), std::move(thread_root), std::move(content),
      &message_content::build_timeline_tool_approval_message_content,
      &message_content::build_thread_timeline_tool_approval_message_content);
}

base::Task<CoreResult<std::string>> send_card_receipt_message(
    MatrixCore core, std::string room_id, std::optional<std::string> thread_root,
    CardReceiptMessageContentDto content) {
  // The timeline builder comes first and the thread builder second; their differing signatures
  // make a swap fail to compile.
  return send_answer<CardReceiptMessageContentDto>(
      std::move(core), std::move(room_id), std::move(thread_root), std::move(content),
      &message_content::build_timeline_card_receipt_message_content,
      &message_content::build_thread_timeline_card_receipt_message_content);
}

base::Task<CoreResult<std::string>> send_ask_user_answer_message(
    MatrixCore core, std::string room_id, std::optional<std::string> thread_root,
    AskUserAnswerMessageContentDto content) {
  return send_answer<AskUserAnswerMessageContentDto>(
      std::move(core), std::move(room_id), std::move(thread_root), std::move(content),
      &message_content::build_timeline_ask_user_answer_message_content,
      &message_content::build_thread_timeline_ask_user_answer_message_content);
}

}  // namespace matrix_core::client
