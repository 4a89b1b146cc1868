/*
 * Fixes at compile time which request each message command takes, which answer it gives, and which
 * JSON keys the request's members have. Two request templates, one for a room and one for a
 * thread, are crossed with six content types, which gives the twelve sends; edit, redaction, retry
 * and removal each have a record of their own. A command constant binds a command name to its
 * request and answer types, and the visitor hands out all the constants in one pass. The `Codec`
 * specializations at the end must be visible wherever a request is converted, which is why they
 * share a header with the records. The header keeps no mutable state.
 */
#pragma once
// The typed contract of the commands that send, change and remove messages: the composer's sends
// (text, images and files) and the agent cards' answers (tool approvals, card receipts, ask-user
// answers), each into a room or a thread, the edit of an own message, the redaction of a message,
// and the retry or removal of one that failed to send. A send answers the item id of the
// message's local echo.

#include <optional>
#include <string>
#include <string_view>

#include "app/ipc/typed_command.hpp"
#include "app/ipc_codecs/message_send.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/message_content/requests.hpp"

namespace app::commands::message_send_contract {

// A message of `Content` for the room's main timeline.
template <class Content>
struct RoomSendRequest {
  // The destination stays apart from the content, so `Content` is all that varies and one codec
  // template can serve every kind of message.
  std::string room_id;
  Content content;
};
// A message of `Content` for the thread of `thread_root_event_id`.
template <class Content>
struct ThreadSendRequest {
  std::string room_id;
  // Required here, unlike in the edit and removal records: a message for the main timeline uses
  // `RoomSendRequest`, so no empty id has to stand for "no thread". Matrix identifies a thread by
  // the event id of its root message.
  std::string thread_root_event_id;
  Content content;
};

// The names of each content's two request records.
template <class Content>
struct SendRequestNames;
// The primary template is declared but not defined, so a content type without a specialization
// stops compiling as soon as its codec's `name` is used. A new content therefore needs its pair of
// names here before it can be sent.
template <>
struct SendRequestNames<ipc::TextMessageContentArgsDto> {
  static constexpr std::string_view room = "SendTextRequest";
  static constexpr std::string_view thread = "SendThreadTextRequest";
};
template <>
struct SendRequestNames<matrix_core::ImageMessageContentDto> {
  static constexpr std::string_view room = "SendImageRequest";
  static constexpr std::string_view thread = "SendThreadImageRequest";
};
template <>
struct SendRequestNames<matrix_core::FileMessageContentDto> {
  static constexpr std::string_view room = "SendFileRequest";
  static constexpr std::string_view thread = "SendThreadFileRequest";
};
template <>
struct SendRequestNames<matrix_core::AskUserAnswerMessageContentDto> {
  static constexpr std::string_view room = "SendAskUserAnswerRequest";
  static constexpr std::string_view thread = "SendThreadAskUserAnswerRequest";
};
template <>
struct SendRequestNames<matrix_core::CardReceiptMessageContentDto> {
  static constexpr std::string_view room = "SendCardReceiptRequest";
  static constexpr std::string_view thread = "SendThreadCardReceiptRequest";
};
template <>
struct SendRequestNames<matrix_core::ToolApprovalMessageContentDto> {
  static constexpr std::string_view room = "SendToolApprovalRequest";
  static constexpr std::string_view thread = "SendThreadToolApprovalRequest";
};

// The edit of an own text message, in the main timeline or in the thread of
// `thread_root_event_id`.
struct EditTextRequest {
  std::string room_id;
  std::string event_id;
  // `std::nullopt` stands for the main timeline. One record covers both places, where the sends
  // have two, so whoever handles an edit has to look at this member to know which timeline the
  // message is in.
  std::optional<std::string> thread_root_event_id;
  // The same type a text send carries, so the edit brings a complete text content; the record has
  // no member that describes a partial change.
  ipc::TextMessageContentArgsDto content;
};
// The event id comes from the homeserver, so this record suits messages that have one. A message
// whose send failed is addressed by its item id instead, through `DeleteFailedRequest`.
struct RedactRequest {
  std::string room_id;
  std::string event_id;
};
// A local echo whose send failed, by its item id.
struct RetryRequest {
  std::string room_id;
  // The string that the send command answered for this echo. The caller has to keep it, as a
  // message that failed to send has no event id to be found by.
  std::string item_id;
};
// Unlike a retry, the removal also says which timeline holds the echo: no root id for the main
// timeline, the root's event id for a thread.
struct DeleteFailedRequest {
  std::string room_id;
  std::optional<std::string> thread_root_event_id;
  std::string item_id;
};

using TextContent = ipc::TextMessageContentArgsDto;
using ImageContent = matrix_core::ImageMessageContentDto;
using FileContent = matrix_core::FileMessageContentDto;
using AskUserAnswerContent = matrix_core::AskUserAnswerMessageContentDto;
using CardReceiptContent = matrix_core::CardReceiptMessageContentDto;
using ToolApprovalContent = matrix_core::ToolApprovalMessageContentDto;

// Each send answers the local echo's item id.
inline constexpr ipc::TypedCommand<RoomSendRequest<TextContent>, std::string> kSendText{
    "matrix_send_text_message"};
// `RoomSendRequest<TextContent>` does not convert to `ThreadSendRequest<TextContent>`, so a
// handler written for the one cannot be given the other, although both carry the same content.
inline constexpr ipc::TypedCommand<ThreadSendRequest<TextContent>, std::string> kSendThreadText{
    "matrix_send_thread_text_message"};
inline constexpr ipc::TypedCommand<RoomSendRequest<ImageContent>, std::string> kSendImage{
    "matrix_send_image_message"};
inline constexpr ipc::TypedCommand<ThreadSendRequest<ImageContent>, std::string> kSendThreadImage{
    "matrix_send_thread_image_message"};
inline constexpr ipc::TypedCommand<RoomSendRequest<FileContent>, std::string> kSendFile{
    "matrix_send_file_message"};
inline constexpr ipc::TypedCommand<ThreadSendRequest<FileContent>, std::string> kSendThreadFile{
    "matrix_send_thread_file_message"};
inline constexpr ipc::TypedCommand<RoomSendRequest<AskUserAnswerContent>, std::string>
    kSendAskUserAnswer{"matrix_send_ask_user_answer_message"};
inline constexpr ipc::TypedCommand<ThreadSendRequest<AskUserAnswerContent>, std::string>
    kSendThreadAskUserAnswer{"matrix_send_thread_ask_user_answer_message"};
inline constexpr ipc::TypedCommand<RoomSendRequest<CardReceiptContent>, std::string>
    kSendCardReceipt{"matrix_send_card_receipt_message"};
inline constexpr ipc::TypedCommand<ThreadSendRequest<CardReceiptContent>, std::string>
    kSendThreadCardReceipt{"matrix_send_thread_card_receipt_message"};
inline constexpr ipc::TypedCommand<RoomSendRequest<ToolApprovalContent>, std::string>
    kSendToolApproval{"matrix_send_tool_approval_message"};
inline constexpr ipc::TypedCommand<ThreadSendRequest<ToolApprovalContent>, std::string>
    kSendThreadToolApproval{"matrix_send_thread_tool_approval_message"};
// The edited message's event id.
inline constexpr ipc::TypedCommand<EditTextRequest, std::string> kEditText{
    "matrix_edit_text_message"};
// The redaction, the retry and the removal have `void` as their answer. In particular, a retry
// gives the caller no new item id.
inline constexpr ipc::TypedCommand<RedactRequest, void> kRedact{"matrix_redact_timeline_message"};
inline constexpr ipc::TypedCommand<RetryRequest, void> kRetry{"matrix_retry_timeline_message"};
inline constexpr ipc::TypedCommand<DeleteFailedRequest, void> kDeleteFailed{
    "matrix_delete_failed_timeline_message"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  // No two of the sixteen commands share a request type, so every constant has a different type
  // and `visit` must accept them all, as a generic lambda does. It is called as an lvalue and not
  // forwarded, because an rvalue callable could be used up by the first call. A command declared
  // above but not listed here is passed over without a compile error.
  visit(kSendText);
  visit(kSendThreadText);
  visit(kSendImage);
  visit(kSendThreadImage);
  visit(kSendFile);
  visit(kSendThreadFile);
  visit(kSendAskUserAnswer);
  visit(kSendThreadAskUserAnswer);
  visit(kSendCardReceipt);
  visit(kSendThreadCardReceipt);
  visit(kSendToolApproval);
  visit(kSendThreadToolApproval);
  visit(kEditText);
  visit(kRedact);
  visit(kRetry);
  visit(kDeleteFailed);
}

}  // namespace app::commands::message_send_contract

namespace base::json {

// One partial specialization serves the room record of every content. The base is named with the
// request's own type and is instantiated while this class is still incomplete, so it can use
// `name` and `fields` only in code instantiated later, such as the bodies of its functions.
template <class Content>
struct Codec<app::commands::message_send_contract::RoomSendRequest<Content>>
    : Record<app::commands::message_send_contract::RoomSendRequest<Content>> {
  using R = app::commands::message_send_contract::RoomSendRequest<Content>;
  // Looked up by the content's type: for `matrix_core::ImageMessageContentDto` it is
  // "SendImageRequest", and the thread codec below gets "SendThreadImageRequest" from the same
  // specialization.
  static constexpr std::string_view name =
      app::commands::message_send_contract::SendRequestNames<Content>::room;
  // The keys are camelCase and the members snake_case, so each pair is spelled out. A room id "!a"
  // appears as "roomId": "!a", with the message nested under "content" and not spread beside it.
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("content", &R::content),
  };
};

template <class Content>
struct Codec<app::commands::message_send_contract::ThreadSendRequest<Content>>
    : Record<app::commands::message_send_contract::ThreadSendRequest<Content>> {
  using R = app::commands::message_send_contract::ThreadSendRequest<Content>;
  static constexpr std::string_view name =
      app::commands::message_send_contract::SendRequestNames<Content>::thread;
  // `room_id` and `thread_root_event_id` have the same type, so exchanging their keys would still
  // compile and put each id into the wrong member.
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("threadRootEventId", &R::thread_root_event_id),
      field("content", &R::content),
  };
};

// An explicit instantiation declaration keeps the files that include this header from
// instantiating the record's non-inline functions themselves. Each one needs exactly one matching
// definition, without `extern`, in a source file of the program; otherwise the link fails on those
// functions. A type added here has to be added there too.
extern template struct Record<
    app::commands::message_send_contract::RoomSendRequest<app::ipc::TextMessageContentArgsDto>>;
extern template struct Record<
    app::commands::message_send_contract::ThreadSendRequest<app::ipc::TextMessageContentArgsDto>>;
extern template struct Record<
    app::commands::message_send_contract::RoomSendRequest<matrix_core::ImageMessageContentDto>>;
extern template struct Record<
    app::commands::message_send_contract::ThreadSendRequest<matrix_core::ImageMessageContentDto>>;
extern template struct Record<
    app::commands::message_send_contract::RoomSendRequest<matrix_core::FileMessageContentDto>>;
extern template struct Record<
    app::commands::message_send_contract::ThreadSendRequest<matrix_core::FileMessageContentDto>>;
extern template struct Record<app::commands::message_send_contract::RoomSendRequest<
    matrix_core::AskUserAnswerMessageContentDto>>;
extern template struct Record<app::commands::message_send_contract::ThreadSendRequest<
    matrix_core::AskUserAnswerMessageContentDto>>;
extern template struct Record<app::commands::message_send_contract::RoomSendRequest<
    matrix_core::CardReceiptMessageContentDto>>;
extern template struct Record<app::commands::message_send_contract::ThreadSendRequest<
    matrix_core::CardReceiptMessageContentDto>>;
extern template struct Record<app::commands::message_send_contract::RoomSendRequest<
    matrix_core::ToolApprovalMessageContentDto>>;
extern template struct Record<app::commands::message_send_contract::ThreadSendRequest<
    matrix_core::ToolApprovalMessageContentDto>>;

// A full specialization, since this record is no template. It must be declared before anything
// makes the compiler instantiate the codec for this type, or the program is ill-formed.
template <>
struct Codec<app::commands::message_send_contract::EditTextRequest>
    : Record<app::commands::message_send_contract::EditTextRequest> {
  using R = app::commands::message_send_contract::EditTextRequest;
  static constexpr std::string_view name = "EditTextRequest";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("eventId", &R::event_id),
      field("threadRootEventId", &R::thread_root_event_id),
      field("content", &R::content),
  };
};
extern template struct Record<app::commands::message_send_contract::EditTextRequest>;

template <>
struct Codec<app::commands::message_send_contract::RedactRequest>
    : Record<app::commands::message_send_contract::RedactRequest> {
  using R = app::commands::message_send_contract::RedactRequest;
  static constexpr std::string_view name = "RedactRequest";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("eventId", &R::event_id),
  };
};
extern template struct Record<app::commands::message_send_contract::RedactRequest>;

template <>
struct Codec<app::commands::message_send_contract::RetryRequest>
    : Record<app::commands::message_send_contract::RetryRequest> {
  using R = app::commands::message_send_contract::RetryRequest;
  static constexpr std::string_view name = "RetryRequest";
  // "itemId" here and "eventId" in the redaction are both plain strings in C++, so only the key
  // tells a caller which kind of id is expected.
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("itemId", &R::item_id),
  };
};
extern template struct Record<app::commands::message_send_contract::RetryRequest>;

template <>
struct Codec<app::commands::message_send_contract::DeleteFailedRequest>
    : Record<app::commands::message_send_contract::DeleteFailedRequest> {
  using R = app::commands::message_send_contract::DeleteFailedRequest;
  static constexpr std::string_view name = "DeleteFailedRequest";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("threadRootEventId", &R::thread_root_event_id),
      field("itemId", &R::item_id),
  };
};
extern template struct Record<app::commands::message_send_contract::DeleteFailedRequest>;

}  // namespace base::json
