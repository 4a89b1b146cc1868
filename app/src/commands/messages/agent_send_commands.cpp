/*
 * Sends three kinds of agent reply, tool approvals, card receipts and answers to questions, into a
 * room or a thread. One coroutine template does the work for all of them: it obtains the core,
 * takes the thread root if the request type has one, awaits the core's send and finishes in the
 * shared answer_send. The variable templates fix content, core function and analytics kind, and
 * registration supplies the room or thread request.
 */
#include "app/commands/messages/agent_send_commands.hpp"

#include <chrono>

#include "app/commands/core/app_state.hpp"
#include "app/commands/core/core_call.hpp"
#include "app/commands/messages/message_send_contract.hpp"
#include "matrix_core/client/agent_replies/agent_replies.hpp"
#include "message_send_answer.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using namespace message_send_contract;
namespace client = matrix_core::client;

// The common signature of the core's three sends. Since the template parameter has this type, a
// core function with other parameters or another result is rejected at compile time.
template <class Content>
using AnswerSend = base::Task<matrix_core::CoreResult<std::string>> (*)(matrix_core::MatrixCore,
                                                                        std::string,
                                                                        std::optional<std::string>,
                                                                        Content);

// Sends the answer into the room or the thread of the request.
template <template <class> class Request, class Content, AnswerSend<Content> Send, const char* Kind>
base::Task<ipc::Reply<std::string>> send_answer(std::shared_ptr<Call> call,
                                                Request<Content> request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  const auto since = std::chrono::steady_clock::now();
  std::optional<std::string> root;
  // Tested at compile time on the request type: one without the member leaves root empty, and the
  // move below is not even instantiated for it. Renaming the member would therefore silently turn
  // thread replies into room replies.
  if constexpr (requires { request.thread_root_event_id; }) {
    root = std::move(request.thread_root_event_id);
  }
  auto send = Send(*core, std::move(request.room_id), std::move(root), std::move(request.content));
  auto sent = co_await std::move(send);
  co_return answer_send(*call, Kind, since, std::move(sent));
}

// The kinds passed to analytics; they need static storage to serve as template arguments.
constexpr char kToolApproval[] = "tool_approval";
constexpr char kCardReceipt[] = "card_receipt";
constexpr char kAskUserAnswer[] = "ask_user_answer";

template <template <class> class Request>
constexpr auto send_tool_approval =
    send_answer<Request, ToolApprovalContent, &client::send_tool_approval_message, kToolApproval>;
template <template <class> class Request>
constexpr auto send_card_receipt =
    send_answer<Request, CardReceiptContent, &client::send_card_receipt_message, kCardReceipt>;
template <template <class> class Request>
constexpr auto send_ask_user_answer = send_answer<Request, AskUserAnswerContent,
                                                  &client::send_ask_user_answer_message,
                                                  kAskUserAnswer>;

}  // namespace

void register_agent_send_commands(ipc::CommandTable& table) {
  table.add(kSendToolApproval, send_tool_approval<RoomSendRequest>);
  table.add(kSendThreadToolApproval, send_tool_approval<ThreadSendRequest>);
  table.add(kSendCardReceipt, send_card_receipt<RoomSendRequest>);
  table.add(kSendThreadCardReceipt, send_card_receipt<ThreadSendRequest>);
  table.add(kSendAskUserAnswer, send_ask_user_answer<RoomSendRequest>);
  table.add(kSendThreadAskUserAnswer, send_ask_user_answer<ThreadSendRequest>);
}

}  // namespace app::commands
