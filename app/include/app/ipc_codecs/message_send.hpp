#pragma once
// The `content` argument of the message send commands: one request record per kind of message
// the front end composes (text, file, image, card receipt, tool approval, ask-user answer). Only
// read by the back end; written back only in tests.
//
// Five of them are read straight into the core's request records (message_content/requests.hpp).
// The text record differs in one field: the front end names the forked message by a reply-to
// record, the core by its event id, so it has a record of its own here and a conversion.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/dto/mentions.hpp"
#include "matrix_core/dto/references.hpp"
#include "matrix_core/message_content/requests.hpp"

namespace app::ipc {

inline constexpr std::string_view kDefaultMsgtype = "m.text";

// The text message as the front end sends it.
struct TextMessageContentArgsDto {
  std::string msgtype{kDefaultMsgtype};
  std::string body;
  std::optional<std::string> formatted_body;
  bool markdown = false;
  std::optional<matrix_core::MessageMentionsDto> mentions;
  std::optional<matrix_core::MessageReplyToDto> reply_to;
  std::optional<matrix_core::MessageReplyToDto> fork_from;
  std::optional<matrix_core::FileReferenceDto> file_reference;
  std::optional<matrix_core::TaskReferenceDto> task_reference;
  std::optional<matrix_core::MeetingInviteDto> meeting;
  std::vector<std::string> attachment_references;
};

// The core's request for the same message: every field as given, the fork by its event id.
matrix_core::TextMessageContentDto to_core_request(TextMessageContentArgsDto args);

}  // namespace app::ipc

namespace base::json {

// Optional keys with no positional default are plain optionals: the array form must carry them.
template <>
struct Codec<app::ipc::TextMessageContentArgsDto> : Record<app::ipc::TextMessageContentArgsDto> {
  using R = app::ipc::TextMessageContentArgsDto;
  static constexpr std::string_view name = "TextMessageContentDto";
  static constexpr auto fields = Fields{
      field("msgtype", &R::msgtype, defaulted),
      field("body", &R::body),
      field("formattedBody", &R::formatted_body, defaulted),
      field("markdown", &R::markdown, defaulted),
      field("mentions", &R::mentions, defaulted),
      field("replyTo", &R::reply_to, defaulted),
      field("forkFrom", &R::fork_from, defaulted),
      field("fileReference", &R::file_reference, defaulted),
      field("taskReference", &R::task_reference, defaulted),
      field("meeting", &R::meeting, defaulted),
      field("attachmentReferences", &R::attachment_references, defaulted),
  };
};
extern template struct Record<app::ipc::TextMessageContentArgsDto>;

template <>
struct Codec<matrix_core::FileMessageContentDto> : Record<matrix_core::FileMessageContentDto> {
  using R = matrix_core::FileMessageContentDto;
  static constexpr std::string_view name = "FileMessageContentDto";
  static constexpr auto fields = Fields{
      field("filename", &R::filename),
      field("mimeType", &R::mime_type),
      field("bytes", &R::bytes),
      field("videoWidth", &R::video_width, defaulted),
      field("videoHeight", &R::video_height, defaulted),
      field("videoDurationMs", &R::video_duration_ms, defaulted),
      field("thumbnailBytes", &R::thumbnail_bytes, defaulted),
      field("thumbnailMimeType", &R::thumbnail_mime_type, defaulted),
      field("thumbnailWidth", &R::thumbnail_width, defaulted),
      field("thumbnailHeight", &R::thumbnail_height, defaulted),
  };
};
extern template struct Record<matrix_core::FileMessageContentDto>;

template <>
struct Codec<matrix_core::ImageMessageContentDto> : Record<matrix_core::ImageMessageContentDto> {
  using R = matrix_core::ImageMessageContentDto;
  static constexpr std::string_view name = "ImageMessageContentDto";
  static constexpr auto fields = Fields{
      field("filename", &R::filename), field("mimeType", &R::mime_type), field("bytes", &R::bytes),
      field("width", &R::width),       field("height", &R::height),
  };
};
extern template struct Record<matrix_core::ImageMessageContentDto>;

template <>
struct Codec<matrix_core::CardReceiptMessageContentDto>
    : Record<matrix_core::CardReceiptMessageContentDto> {
  using R = matrix_core::CardReceiptMessageContentDto;
  static constexpr std::string_view name = "CardReceiptMessageContentDto";
  static constexpr auto fields = Fields{
      field("msgtype", &R::msgtype, defaulted),
      field("body", &R::body),
      field("formattedBody", &R::formatted_body),
      field("mentions", &R::mentions),
      field("cardEventId", &R::card_event_id),
      field("actionId", &R::action_id),
      field("input", &R::input),
      field("idempotencyKey", &R::idempotency_key),
  };
};
extern template struct Record<matrix_core::CardReceiptMessageContentDto>;

template <>
struct Codec<matrix_core::ToolApprovalMessageContentDto>
    : Record<matrix_core::ToolApprovalMessageContentDto> {
  using R = matrix_core::ToolApprovalMessageContentDto;
  static constexpr std::string_view name = "ToolApprovalMessageContentDto";
  static constexpr auto fields = Fields{
      field("msgtype", &R::msgtype, defaulted),
      field("body", &R::body),
      field("formattedBody", &R::formatted_body),
      field("mentions", &R::mentions),
      field("toolEventId", &R::tool_event_id),
      field("toolCallId", &R::tool_call_id),
      field("approveId", &R::approve_id),
      field("approved", &R::approved),
      field("reason", &R::reason),
  };
};
extern template struct Record<matrix_core::ToolApprovalMessageContentDto>;

template <>
struct Codec<matrix_core::AskUserAnswerMessageContentDto>
    : Record<matrix_core::AskUserAnswerMessageContentDto> {
  using R = matrix_core::AskUserAnswerMessageContentDto;
  static constexpr std::string_view name = "AskUserAnswerMessageContentDto";
  static constexpr auto fields = Fields{
      field("msgtype", &R::msgtype, defaulted),        field("body", &R::body),
      field("formattedBody", &R::formatted_body),      field("mentions", &R::mentions),
      field("questionEventId", &R::question_event_id), field("answers", &R::answers),
  };
};
extern template struct Record<matrix_core::AskUserAnswerMessageContentDto>;

}  // namespace base::json
