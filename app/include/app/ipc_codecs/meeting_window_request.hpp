/*
 * Describes the requests as plain structs with codec tables, and joins five of them into one
 * variant whose alternative is picked by a text in the object itself. Once decoded, the held
 * alternative is the mode, so a handler visits the variant and does not compare texts. The
 * position in the variant links an alternative to its text, which ties the order of the two lists
 * together. Member types and the `defaulted` flag decide which keys a sender may leave out.
 */
#pragma once
// The requests of the meeting window's commands. `open_meeting_window` takes an object tagged by
// its "mode": the meeting home page, the user's meetings, the join-by-code page, a new meeting
// (from a room with invitees, or outside any room), or a given join link. Unknown keys are
// ignored.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/ipc_codecs/requests.hpp"
#include "base/json/codec.hpp"
#include "base/json/enums.hpp"

namespace app::ipc {

// These values travel as the texts in the codec below, not as numbers, so reordering them does not
// change the JSON.
enum class MeetingCreationSource { Room, OutsideRoom };

// The three empty structs must stay distinct types: they carry no data, and the type alone tells
// the modes apart.
struct OpenMeetingHome {};
struct OpenMeetingMyMeetings {};
struct OpenMeetingJoinHome {};
struct OpenMeetingCreate {
  // This initializer serves objects built in C++. The `source` row is not `defaulted`, so a
  // request has to name its source.
  MeetingCreationSource source = MeetingCreationSource::OutsideRoom;
  std::optional<std::string> room_id;
  // Both invitee lists are empty when their keys are missing, so a handler cannot tell a key left
  // out from an empty list.
  std::vector<std::string> invitee_user_ids;
  std::vector<MeetingInviteeSelection> invitees;
  std::optional<std::string> workspace_id;
};
struct OpenMeetingJoin {
  // The link is the one key a join needs besides the mode: {"mode": "join", "joinUrl": "u"} leaves
  // `room_id` absent.
  std::string join_url;
  std::optional<std::string> room_id;
};

using OpenMeetingWindowRequest = std::variant<OpenMeetingHome, OpenMeetingMyMeetings,
                                              OpenMeetingJoinHome, OpenMeetingCreate, OpenMeetingJoin>;

// The request of `send_meeting_invitation`: the meeting open in the meeting window, announced in
// its room to these users.
struct SendMeetingInvitationRequest {
  std::string room_id;
  std::vector<std::string> invitee_user_ids;
  std::string code;
  std::string join_url;
};

// The request of `open_room_meeting_invitee_picker`.
struct RoomMeetingPickerRequest {
  std::string room_id;
  // Absent when the key is missing or null.
  std::optional<std::string> workspace_id;
};

}  // namespace app::ipc

namespace base::json {

template <>
struct Codec<app::ipc::MeetingCreationSource> : UnitEnum<app::ipc::MeetingCreationSource> {
  using E = app::ipc::MeetingCreationSource;
  static constexpr std::string_view name = "MeetingCreationSource";
  // The contract type built from this list is "room" | "outside_room", and ts_mismatch compares a
  // text with these entries exactly.
  static constexpr std::array texts = {text(E::Room, "room"), text(E::OutsideRoom, "outside_room")};
};
extern template struct UnitEnum<app::ipc::MeetingCreationSource>;

template <>
struct Codec<app::ipc::OpenMeetingHome> : Record<app::ipc::OpenMeetingHome> {
  static constexpr std::string_view name = "OpenMeetingHome";
  // With no rows, the contract spells this record `Record<never, never>`; the mode is added by the
  // tagged enumeration around it.
  static constexpr auto fields = Fields{};
};
extern template struct Record<app::ipc::OpenMeetingHome>;

template <>
struct Codec<app::ipc::OpenMeetingMyMeetings> : Record<app::ipc::OpenMeetingMyMeetings> {
  static constexpr std::string_view name = "OpenMeetingMyMeetings";
  static constexpr auto fields = Fields{};
};
extern template struct Record<app::ipc::OpenMeetingMyMeetings>;

template <>
struct Codec<app::ipc::OpenMeetingJoinHome> : Record<app::ipc::OpenMeetingJoinHome> {
  static constexpr std::string_view name = "OpenMeetingJoinHome";
  static constexpr auto fields = Fields{};
};
extern template struct Record<app::ipc::OpenMeetingJoinHome>;

template <>
struct Codec<app::ipc::OpenMeetingCreate> : Record<app::ipc::OpenMeetingCreate> {
  using R = app::ipc::OpenMeetingCreate;
  static constexpr std::string_view name = "OpenMeetingCreate";
  // As an argument this becomes `source: MeetingCreationSource`, `roomId?: string | null` and
  // `inviteeUserIds?: readonly string[]`. The optional members need no flag to be left out, while
  // the two lists need `defaulted`.
  static constexpr auto fields = Fields{
      field("source", &R::source),
      field("roomId", &R::room_id),
      field("inviteeUserIds", &R::invitee_user_ids, defaulted),
      field("invitees", &R::invitees, defaulted),
      field("workspaceId", &R::workspace_id),
  };
};
extern template struct Record<app::ipc::OpenMeetingCreate>;

template <>
struct Codec<app::ipc::OpenMeetingJoin> : Record<app::ipc::OpenMeetingJoin> {
  using R = app::ipc::OpenMeetingJoin;
  static constexpr std::string_view name = "OpenMeetingJoin";
  static constexpr auto fields = Fields{
      field("joinUrl", &R::join_url),
      field("roomId", &R::room_id),
  };
};
extern template struct Record<app::ipc::OpenMeetingJoin>;

template <>
struct Codec<app::ipc::SendMeetingInvitationRequest> : Record<app::ipc::SendMeetingInvitationRequest> {
  using R = app::ipc::SendMeetingInvitationRequest;
  static constexpr std::string_view name = "SendMeetingInvitationRequest";
  // Nothing is `defaulted` here, so `inviteeUserIds` must be sent even when it is empty, unlike
  // the key of the same name in OpenMeetingCreate.
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("inviteeUserIds", &R::invitee_user_ids),
      field("code", &R::code),
      field("joinUrl", &R::join_url),
  };
};
extern template struct Record<app::ipc::SendMeetingInvitationRequest>;

template <>
struct Codec<app::ipc::RoomMeetingPickerRequest> : Record<app::ipc::RoomMeetingPickerRequest> {
  using R = app::ipc::RoomMeetingPickerRequest;
  static constexpr std::string_view name = "RoomMeetingPickerRequest";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("workspaceId", &R::workspace_id),
  };
};
extern template struct Record<app::ipc::RoomMeetingPickerRequest>;

template <>
struct Codec<app::ipc::OpenMeetingWindowRequest> : TaggedEnum<app::ipc::OpenMeetingWindowRequest> {
  static constexpr std::string_view name = "OpenMeetingWindowRequest";
  // No alternative may have a field called "mode", since the tag shares the object with the
  // record's own keys.
  static constexpr std::string_view tag = "mode";
  // The order must match the variant's: "create" is at index 3, as is OpenMeetingCreate. Swapping
  // two entries would still compile but pair a mode with the wrong record. There are as many texts
  // as alternatives, so none is left to take an unlisted mode, and ts_mismatch reports "foo" as an
  // unknown tag.
  static constexpr std::array<std::string_view, 5> texts = {"home", "my_meetings", "join_home", "create",
                                                            "join"};
};
extern template struct TaggedEnum<app::ipc::OpenMeetingWindowRequest>;

}  // namespace base::json
