// What the compose, media and answer commands ask to send. Plain records; the builders of
// message_content check them. The IPC layer reads them from the front end's arguments
// (app/ipc_codecs/message_send.hpp), the text message through a record of its own.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "matrix_core/dto/ask_user.hpp"
#include "matrix_core/dto/mentions.hpp"
#include "matrix_core/dto/references.hpp"
#include "matrix_core/dto/timeline_content.hpp"

namespace matrix_core {

struct TextMessageContentDto {
  std::string msgtype = "m.text";
  std::string body;
  std::optional<std::string> formatted_body;
  bool markdown = false;
  std::optional<MessageMentionsDto> mentions;
  std::optional<MessageReplyToDto> reply_to;
  std::vector<std::string> attachment_references;
  std::optional<FileReferenceDto> file_reference;
  std::optional<MeetingInviteDto> meeting;
  std::optional<std::string> fork_from;
  std::optional<TaskReferenceDto> task_reference;
};

struct ImageMessageContentDto {
  std::string filename;
  std::string mime_type;
  std::vector<std::uint8_t> bytes;
  std::optional<std::uint64_t> width;
  std::optional<std::uint64_t> height;
};

struct FileMessageContentDto {
  std::string filename;
  std::string mime_type;
  std::vector<std::uint8_t> bytes;
  std::optional<std::vector<std::uint8_t>> thumbnail_bytes;
  std::optional<std::string> thumbnail_mime_type;
  std::optional<std::uint64_t> thumbnail_width;
  std::optional<std::uint64_t> thumbnail_height;
  std::optional<std::uint64_t> video_width;
  std::optional<std::uint64_t> video_height;
  std::optional<std::uint64_t> video_duration_ms;
};

struct CardReceiptMessageContentDto {
  std::string msgtype = "m.text";
  std::string body;
  std::optional<std::string> formatted_body;
  std::optional<MessageMentionsDto> mentions;
  std::string card_event_id;
  std::string action_id;
  std::optional<TimelineAskUserAnswerValue> input;
  std::string idempotency_key;
};

struct ToolApprovalMessageContentDto {
  std::string msgtype = "m.text";
  std::string body;
  std::optional<std::string> formatted_body;
  std::optional<MessageMentionsDto> mentions;
  std::string tool_event_id;
  std::optional<std::string> tool_call_id;
  std::string approve_id;
  bool approved = false;
  std::optional<std::string> reason;
};

struct AskUserAnswerMessageContentDto {
  std::string msgtype = "m.text";
  std::string body;
  std::optional<std::string> formatted_body;
  std::optional<MessageMentionsDto> mentions;
  std::string question_event_id;
  TimelineAskUserAnswers answers;
};

}  // namespace matrix_core
