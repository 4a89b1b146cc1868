/*
 * Instantiates the codecs for message contents and converts the arguments of a text message into
 * the core's request.
 */
#include "app/ipc_codecs/message_send.hpp"

#include <utility>

// The codecs declared in message_send.hpp, generated once, here.
template struct base::json::Record<app::ipc::TextMessageContentArgsDto>;
template struct base::json::Record<matrix_core::FileMessageContentDto>;
template struct base::json::Record<matrix_core::ImageMessageContentDto>;
template struct base::json::Record<matrix_core::CardReceiptMessageContentDto>;
template struct base::json::Record<matrix_core::ToolApprovalMessageContentDto>;
template struct base::json::Record<matrix_core::AskUserAnswerMessageContentDto>;

namespace app::ipc {

// Takes the arguments by value so that their strings and lists can be moved rather than copied.
// Fields are carried over by hand: one added to both types but not here would keep its default in
// the request without any error.
matrix_core::TextMessageContentDto to_core_request(TextMessageContentArgsDto args) {
  matrix_core::TextMessageContentDto request;
  request.msgtype = std::move(args.msgtype);
  request.body = std::move(args.body);
  request.formatted_body = std::move(args.formatted_body);
  request.markdown = args.markdown;
  request.mentions = std::move(args.mentions);
  request.reply_to = std::move(args.reply_to);
  request.attachment_references = std::move(args.attachment_references);
  request.file_reference = std::move(args.file_reference);
  request.meeting = std::move(args.meeting);
  // The arguments wrap the event id in an object, and the request takes just the id.
  if (args.fork_from) request.fork_from = std::move(args.fork_from->event_id);
  request.task_reference = std::move(args.task_reference);
  return request;
}

}  // namespace app::ipc
