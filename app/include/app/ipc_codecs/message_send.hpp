#pragma once
// The `content` argument of the message send commands: one request record per kind of message
// the front end composes (text, file, image, card receipt, tool approval, ask-user answer). Only
// read by the back end; written back only in tests.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/dto/ask_user.hpp"
#include "matrix_core/dto/mentions.hpp"
#include "matrix_core/dto/references.hpp"
#include "matrix_core/dto/timeline_content.hpp"

namespace app::ipc {

inline constexpr std::string_view kDefaultMsgtype = "m.text";

struct TextMessageContentDto {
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

struct FileMessageContentDto {
  std::string filename;
  std::string mime_type;
  std::vector<std::uint8_t> bytes;
  std::optional<std::uint64_t> video_width;
  std::optional<std::uint64_t> video_height;
  std::optional<std::uint64_t> video_duration_ms;
  std::optional<std::vector<std::uint8_t>> thumbnail_bytes;
  std::optional<std::string> thumbnail_mime_type;
  std::optional<std::uint64_t> thumbnail_width;
  std::optional<std::uint64_t> thumbnail_height;
};

struct ImageMessageContentDto {
  std::string filename;
  std::string mime_type;
  std::vector<std::uint8_t> bytes;
  std::optional<std::uint64_t> width;
  std::optional<std::uint64_t> height;
};

struct CardReceiptMessageContentDto {
  std::string msgtype{kDefaultMsgtype};
  std::string body;
  std::optional<std::string> formatted_body;
  std::optional<matrix_core::MessageMentionsDto> mentions;
  std::string card_event_id;
  std::string action_id;
  std::optional<matrix_core::TimelineAskUserAnswerValue> input;
  std::string idempotency_key;
};

struct ToolApprovalMessageContentDto {
  std::string msgtype{kDefaultMsgtype};
  std::string body;
  std::optional<std::string> formatted_body;
  std::optional<matrix_core::MessageMentionsDto> mentions;
  std::string tool_event_id;
  std::optional<std::string> tool_call_id;
  std::string approve_id;
  bool approved = false;
  std::optional<std::string> reason;
};

struct AskUserAnswerMessageContentDto {
  std::string msgtype{kDefaultMsgtype};
  std::string body;
  std::optional<std::string> formatted_body;
  std::optional<matrix_core::MessageMentionsDto> mentions;
  std::string question_event_id;
  matrix_core::TimelineAskUserAnswers answers;
};

}  // namespace app::ipc

namespace base::json {

// Optional keys with no positional default are plain optionals: the array form must carry them.
template <>
struct Codec<app::ipc::TextMessageContentDto> : Record<app::ipc::TextMessageContentDto> {
  using R = app::ipc::TextMessageContentDto;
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
extern template struct Record<app::ipc::TextMessageContentDto>;

template <>
struct Codec<app::ipc::FileMessageContentDto> : Record<app::ipc::FileMessageContentDto> {
  using R = app::ipc::FileMessageContentDto;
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
extern template struct Record<app::ipc::FileMessageContentDto>;

template <>
struct Codec<app::ipc::ImageMessageContentDto> : Record<app::ipc::ImageMessageContentDto> {
  using R = app::ipc::ImageMessageContentDto;
  static constexpr std::string_view name = "ImageMessageContentDto";
  static constexpr auto fields = Fields{
      field("filename", &R::filename), field("mimeType", &R::mime_type), field("bytes", &R::bytes),
      field("width", &R::width),       field("height", &R::height),
  };
};
extern template struct Record<app::ipc::ImageMessageContentDto>;

template <>
struct Codec<app::ipc::CardReceiptMessageContentDto>
    : Record<app::ipc::CardReceiptMessageContentDto> {
  using R = app::ipc::CardReceiptMessageContentDto;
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
extern template struct Record<app::ipc::CardReceiptMessageContentDto>;

template <>
struct Codec<app::ipc::ToolApprovalMessageContentDto>
    : Record<app::ipc::ToolApprovalMessageContentDto> {
  using R = app::ipc::ToolApprovalMessageContentDto;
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
extern template struct Record<app::ipc::ToolApprovalMessageContentDto>;

template <>
struct Codec<app::ipc::AskUserAnswerMessageContentDto>
    : Record<app::ipc::AskUserAnswerMessageContentDto> {
  using R = app::ipc::AskUserAnswerMessageContentDto;
  static constexpr std::string_view name = "AskUserAnswerMessageContentDto";
  static constexpr auto fields = Fields{
      field("msgtype", &R::msgtype, defaulted),        field("body", &R::body),
      field("formattedBody", &R::formatted_body),      field("mentions", &R::mentions),
      field("questionEventId", &R::question_event_id), field("answers", &R::answers),
  };
};
extern template struct Record<app::ipc::AskUserAnswerMessageContentDto>;

}  // namespace base::json
