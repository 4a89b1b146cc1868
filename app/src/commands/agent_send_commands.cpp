/*
 * Sends a user's answers to agent prompts: tool approvals, card receipts and replies to questions,
 * each to a room or to a thread. One coroutine template serves all six commands; its parameters
 * choose the content type, the core function, the label and whether a thread root is read. Each
 * call goes from arguments to application state to core, stops at the first failure, and ends in
 * answer_send, which forms the outcome. The sends share the ledger kept in AppState.
 */
#include "app/commands/agent_send_commands.hpp"

#include <chrono>

#include "app/commands/app_state.hpp"
#include "app/ipc_codecs/message_send.hpp"
#include "core_call.hpp"
#include "matrix_core/client/agent_replies/agent_replies.hpp"
#include "message_send_answer.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Outcome;
namespace client = matrix_core::client;

// The signature the core's send functions must have to be used as a template argument; the
// optional string is the thread root.
template <class Content>
using AnswerSend = base::Task<matrix_core::CoreResult<std::string>> (*)(
    matrix_core::MatrixCore, std::shared_ptr<client::AgentAnswerLedger>, std::string,
    std::optional<std::string>, Content);

// Reads the room, the thread root of the thread commands and the content, and sends the answer
// through the application's ledger of answered prompts.
template <bool Thread, class Content, AnswerSend<Content> Send, const char* Kind>
base::Task<Outcome> send_answer(std::shared_ptr<Call> call) {
  // Arguments are read before any state is touched, so a malformed call is answered without
  // reaching the core.
  auto room_id = call->args.required<std::string>("roomId");
  if (!room_id) co_return ipc::fail_text(room_id.error());
  std::optional<std::string> root;
  // Decided at compile time: the room commands never look at threadRootEventId, and root stays
  // empty for them even if the caller supplies one.
  if constexpr (Thread) {
    auto given = call->args.required<std::string>("threadRootEventId");
    if (!given) co_return ipc::fail_text(given.error());
    root = std::move(*given);
  }
  auto content = call->args.required<Content>("content");
  if (!content) co_return ipc::fail_text(content.error());
  auto state = call->state<AppState>();
  if (!state) co_return ipc::fail_text(state.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // Taken after the arguments are parsed, so the span handed to answer_send covers the send and
  // not the decoding.
  const auto since = std::chrono::steady_clock::now();
  auto send = Send(*core, (*state)->agent_answers, std::move(*room_id), std::move(root),
                   std::move(*content));
  auto sent = co_await std::move(send);
  // Gets the result whether the send succeeded or failed; a core error is not returned early here.
  co_return answer_send(*call, Kind, since, sent);
}

// Named arrays because a string literal cannot be a template argument, while an object with static
// storage can.
constexpr char kToolApproval[] = "tool_approval";
constexpr char kCardReceipt[] = "card_receipt";
constexpr char kAskUserAnswer[] = "ask_user_answer";

// Leaves only the room or thread choice open, so content type, core function and label are paired
// in one place.
template <bool Thread>
constexpr auto send_tool_approval = send_answer<Thread, matrix_core::ToolApprovalMessageContentDto,
                                                &client::send_tool_approval_message, kToolApproval>;
template <bool Thread>
constexpr auto send_card_receipt = send_answer<Thread, matrix_core::CardReceiptMessageContentDto,
                                               &client::send_card_receipt_message, kCardReceipt>;
template <bool Thread>
constexpr auto send_ask_user_answer =
    send_answer<Thread, matrix_core::AskUserAnswerMessageContentDto,
                &client::send_ask_user_answer_message, kAskUserAnswer>;

}  // namespace

// The false variant sends to the room, the true one to a thread. A swapped flag would still
// compile, as both have the same function type.
void register_agent_send_commands(ipc::CommandTable& table) {
  table.add_async("matrix_send_tool_approval_message", send_tool_approval<false>);
  table.add_async("matrix_send_thread_tool_approval_message", send_tool_approval<true>);
  table.add_async("matrix_send_card_receipt_message", send_card_receipt<false>);
  table.add_async("matrix_send_thread_card_receipt_message", send_card_receipt<true>);
  table.add_async("matrix_send_ask_user_answer_message", send_ask_user_answer<false>);
  table.add_async("matrix_send_thread_ask_user_answer_message", send_ask_user_answer<true>);
}

}  // namespace app::commands
