#pragma once
// Record arguments of the room schedule, avatar, meeting invitee and tool-call detail commands.
// Only read by the back end (the tool-call payload also goes back to its window as it came).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "base/json/value.hpp"

namespace app::ipc {

// Pause, resume or cancel of a room schedule at the revision the caller last saw.
struct RoomScheduleActionRequest {
  std::string request_id;
  std::string room_id;
  std::string schedule_id;
  std::uint64_t expected_revision = 0;
};

// A schedule, a proposal, or (resource id "capabilities") the room's schedule capabilities.
struct RoomScheduleResourceRequest {
  std::string request_id;
  std::string room_id;
  std::string resource_id;
};

// Confirmation or dismissal of a schedule proposal with the digest the caller last saw.
struct RoomScheduleConfirmProposalRequest {
  std::string request_id;
  std::string room_id;
  std::string proposal_id;
  std::string expected_proposal_digest;
};

// An avatar image to upload: its bytes, MIME type and an optional file name.
struct AvatarUploadDto {
  std::vector<std::uint8_t> bytes;
  std::string mime_type;
  std::optional<std::string> filename;
};

// One user picked in the meeting invitee picker.
struct MeetingInviteeSelection {
  std::string user_id;
  std::string display_name;

  friend bool operator==(const MeetingInviteeSelection&, const MeetingInviteeSelection&) = default;
};

// What the tool-call detail window shows; input, output and error are kept as they came.
struct ToolCallDetailPayload {
  std::string session_id;
  std::uint64_t revision = 0;
  std::string name;
  std::string status;
  base::json::Value input;
  base::json::Value output;
  base::json::Value error;
};

}  // namespace app::ipc

namespace base::json {

template <>
struct Codec<app::ipc::RoomScheduleActionRequest> : Record<app::ipc::RoomScheduleActionRequest> {
  using R = app::ipc::RoomScheduleActionRequest;
  static constexpr std::string_view name = "RoomScheduleActionRequest";
  static constexpr auto fields = Fields{
      field("requestId", &R::request_id),
      field("roomId", &R::room_id),
      field("scheduleId", &R::schedule_id),
      field("expectedRevision", &R::expected_revision),
  };
};
extern template struct Record<app::ipc::RoomScheduleActionRequest>;

template <>
struct Codec<app::ipc::RoomScheduleResourceRequest>
    : Record<app::ipc::RoomScheduleResourceRequest> {
  using R = app::ipc::RoomScheduleResourceRequest;
  static constexpr std::string_view name = "RoomScheduleResourceRequest";
  static constexpr auto fields = Fields{
      field("requestId", &R::request_id),
      field("roomId", &R::room_id),
      field("resourceId", &R::resource_id),
  };
};
extern template struct Record<app::ipc::RoomScheduleResourceRequest>;

template <>
struct Codec<app::ipc::RoomScheduleConfirmProposalRequest>
    : Record<app::ipc::RoomScheduleConfirmProposalRequest> {
  using R = app::ipc::RoomScheduleConfirmProposalRequest;
  static constexpr std::string_view name = "RoomScheduleConfirmProposalRequest";
  static constexpr auto fields = Fields{
      field("requestId", &R::request_id),
      field("roomId", &R::room_id),
      field("proposalId", &R::proposal_id),
      field("expectedProposalDigest", &R::expected_proposal_digest),
  };
};
extern template struct Record<app::ipc::RoomScheduleConfirmProposalRequest>;

template <>
struct Codec<app::ipc::AvatarUploadDto> : Record<app::ipc::AvatarUploadDto> {
  using R = app::ipc::AvatarUploadDto;
  static constexpr std::string_view name = "AvatarUploadDto";
  static constexpr auto fields = Fields{
      field("bytes", &R::bytes),
      field("mimeType", &R::mime_type),
      field("filename", &R::filename),
  };
};
extern template struct Record<app::ipc::AvatarUploadDto>;

template <>
struct Codec<app::ipc::MeetingInviteeSelection> : Record<app::ipc::MeetingInviteeSelection> {
  using R = app::ipc::MeetingInviteeSelection;
  static constexpr std::string_view name = "MeetingInviteeSelection";
  static constexpr auto fields = Fields{
      field("userId", &R::user_id),
      field("displayName", &R::display_name),
  };
};
extern template struct Record<app::ipc::MeetingInviteeSelection>;

template <>
struct Codec<app::ipc::ToolCallDetailPayload> : Record<app::ipc::ToolCallDetailPayload> {
  using R = app::ipc::ToolCallDetailPayload;
  static constexpr std::string_view name = "ToolCallDetailPayload";
  static constexpr auto fields = Fields{
      field("sessionId", &R::session_id),
      field("revision", &R::revision),
      field("name", &R::name),
      field("status", &R::status),
      field("input", &R::input),
      field("output", &R::output),
      field("error", &R::error),
  };
};
extern template struct Record<app::ipc::ToolCallDetailPayload>;

}  // namespace base::json
