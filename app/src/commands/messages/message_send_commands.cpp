/*
 * Runs the message commands on typed requests: a handler receives its request record ready made,
 * obtains the core, moves the fields into a message facade call and turns the result into a reply.
 * The request type decides between room and thread through the thread_root overloads. Sends finish
 * in answer_send, which the agent reply commands use too and which records analytics; edit,
 * redact, delete and retry go directly to core_reply. The Record instantiations at the end also
 * cover requests with agent reply contents.
 */
#include "app/commands/messages/message_send_commands.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "app/commands/messages/message_send_contract.hpp"
#include "app/ipc_codecs/message_send.hpp"
#include "base/log/log.hpp"
#include "app/commands/core/core_call.hpp"
#include "message_send_answer.hpp"
#include "matrix_core/client/message_facade/message_facade.hpp"
#include "app/commands/account/session_commands_parts.hpp"

namespace app::commands {

// Takes the result by value so that it can be moved into the reply. That move has to come last,
// because analytics reads the success state and the error from the same object.
ipc::Reply<std::string> answer_send(ipc::Call& call, std::string_view kind,
                                   std::chrono::steady_clock::time_point since,
                                   matrix_core::CoreResult<std::string> result) {
  if (auto analytics = session_parts::analytics_of(call.app)) {
    if (result) {
      auto elapsed = std::chrono::steady_clock::now() - since;
      // The span includes the wait for the core's send. It is kept from going below zero: a start
      // 2 ms ahead of now counts as 0.
      analytics->track_message_succeeded(kind, std::max(elapsed, decltype(elapsed)::zero()));
    } else {
      analytics->track_message_failed(result.error());
    }
  }
  return core_reply(std::move(result));
}

namespace {

using ipc::Call;
using namespace message_send_contract;
template <class T>
using Reply = ipc::Reply<T>;

// The thread root of a request: none for the room's main timeline.
template <class Content>
std::optional<std::string> thread_root(RoomSendRequest<Content>&) {
  return std::nullopt;
}
template <class Content>
std::optional<std::string> thread_root(ThreadSendRequest<Content>& request) {
  // Moves the id out of the request, so call this once per request and do not read the field
  // afterwards.
  return std::move(request.thread_root_event_id);
}

// One body for room and thread, `Request` being the complete type, such as
// ThreadSendRequest<TextContent>. The coroutine holds both parameters by value, so they outlast
// its suspension.
template <class Request>
base::Task<Reply<std::string>> send_text(std::shared_ptr<Call> call, Request request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // Taken after the core was obtained: a call that fails above returns without an analytics
  // record.
  const auto since = std::chrono::steady_clock::now();
  auto root = thread_root(request);
  auto content = ipc::to_core_request(std::move(request.content));
  // The core has separate text functions for room and thread, so the choice is made here, by
  // whether a root is present. The conditional evaluates one branch, so room_id and content are
  // moved from just once.
  auto send = root ? matrix_core::client::send_thread_text_message(
                         *core, std::move(request.room_id), std::move(*root), std::move(content))
                   : matrix_core::client::send_text_message(*core, std::move(request.room_id),
                                                            std::move(content));
  auto sent = co_await std::move(send);
  co_return answer_send(*call, "text", since, std::move(sent));
}

// The attachment sends, `Send` being the core's send of the content record.
template <class Request, auto Send, const char* Kind>
base::Task<Reply<std::string>> send_attachment(std::shared_ptr<Call> call, Request request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  const auto since = std::chrono::steady_clock::now();
  auto root = thread_root(request);
  // The root travels as an optional, empty for a room request, so no branch is needed as in
  // send_text.
  auto send = Send(*core, std::move(request.room_id), std::move(root), std::move(request.content));
  auto sent = co_await std::move(send);
  co_return answer_send(*call, Kind, since, std::move(sent));
}

constexpr char kImage[] = "image";
constexpr char kFile[] = "file";
// Takes the request template itself and fills in the content type, so
// send_image<ThreadSendRequest> works on ThreadSendRequest<ImageContent>.
template <template <class> class Request>
constexpr auto send_image =
    send_attachment<Request<ImageContent>, &matrix_core::client::send_image_message, kImage>;
template <template <class> class Request>
constexpr auto send_file =
    send_attachment<Request<FileContent>, &matrix_core::client::send_file_message, kFile>;

// Replies with a string as the sends do, but bypasses answer_send, so an edit is not counted as a
// sent message.
base::Task<Reply<std::string>> matrix_edit_text_message(std::shared_ptr<Call> call,
                                                        EditTextRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto edit = matrix_core::client::edit_text_message(
      *core, std::move(request.room_id), std::move(request.thread_root_event_id),
      std::move(request.event_id), ipc::to_core_request(std::move(request.content)));
  co_return core_reply(co_await std::move(edit));
}

// Reply<void> means that success carries no value; a failure still carries the error.
base::Task<Reply<void>> matrix_redact_timeline_message(std::shared_ptr<Call> call,
                                                       RedactRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto redact = matrix_core::client::redact_timeline_message(*core, std::move(request.room_id),
                                                             std::move(request.event_id));
  co_return core_reply(co_await std::move(redact));
}

// Passes the thread root along with the item id, whereas the retry below needs only room and item
// id.
base::Task<Reply<void>> matrix_delete_failed_timeline_message(std::shared_ptr<Call> call,
                                                              DeleteFailedRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto remove = matrix_core::client::delete_failed_timeline_message(
      *core, std::move(request.room_id), std::move(request.thread_root_event_id),
      std::move(request.item_id));
  co_return core_reply(co_await std::move(remove));
}

base::Task<Reply<void>> matrix_retry_timeline_message(std::shared_ptr<Call> call,
                                                      RetryRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto retry = matrix_core::client::retry_timeline_message(*core, std::move(request.room_id),
                                                           std::move(request.item_id));
  co_return core_reply(co_await std::move(retry));
}

}  // namespace

// Text handlers are given the complete request type, image and file handlers just the request
// template. A thread command must get ThreadSendRequest, as the type alone decides where the
// message goes.
void register_message_send_commands(ipc::CommandTable& table) {
  table.add(kSendText, send_text<RoomSendRequest<TextContent>>);
  table.add(kSendThreadText, send_text<ThreadSendRequest<TextContent>>);
  table.add(kSendImage, send_image<RoomSendRequest>);
  table.add(kSendThreadImage, send_image<ThreadSendRequest>);
  table.add(kSendFile, send_file<RoomSendRequest>);
  table.add(kSendThreadFile, send_file<ThreadSendRequest>);
  table.add(kEditText, matrix_edit_text_message);
  table.add(kRedact, matrix_redact_timeline_message);
  table.add(kDeleteFailed, matrix_delete_failed_timeline_message);
  table.add(kRetry, matrix_retry_timeline_message);
}

}  // namespace app::commands

namespace message_send = app::commands::message_send_contract;
// Explicit instantiation definitions, which compile the members of Record for these requests in
// this translation unit. They stand after app::commands is closed because such a definition must
// lie in a namespace that encloses the template's own, here the global one.
template struct base::json::Record<message_send::RoomSendRequest<message_send::TextContent>>;
template struct base::json::Record<message_send::ThreadSendRequest<message_send::TextContent>>;
template struct base::json::Record<message_send::RoomSendRequest<message_send::ImageContent>>;
template struct base::json::Record<message_send::ThreadSendRequest<message_send::ImageContent>>;
template struct base::json::Record<message_send::RoomSendRequest<message_send::FileContent>>;
template struct base::json::Record<message_send::ThreadSendRequest<message_send::FileContent>>;
// From here on come the contents sent by the agent reply commands, again in a room and a thread
// form.
template struct base::json::Record<message_send::RoomSendRequest<message_send::AskUserAnswerContent>>;
template struct base::json::Record<
    message_send::ThreadSendRequest<message_send::AskUserAnswerContent>>;
template struct base::json::Record<message_send::RoomSendRequest<message_send::CardReceiptContent>>;
template struct base::json::Record<
    message_send::ThreadSendRequest<message_send::CardReceiptContent>>;
template struct base::json::Record<message_send::RoomSendRequest<message_send::ToolApprovalContent>>;
template struct base::json::Record<
    message_send::ThreadSendRequest<message_send::ToolApprovalContent>>;
// These requests are plain types without a content parameter, so one instantiation per request is
// enough.
template struct base::json::Record<app::commands::message_send_contract::EditTextRequest>;
template struct base::json::Record<app::commands::message_send_contract::RedactRequest>;
template struct base::json::Record<app::commands::message_send_contract::RetryRequest>;
template struct base::json::Record<app::commands::message_send_contract::DeleteFailedRequest>;
