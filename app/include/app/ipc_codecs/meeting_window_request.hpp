#pragma once
// The request of `open_meeting_window`, an object tagged by its "mode": the meeting home page,
// the user's meetings, the join-by-code page, a new meeting (from a room with invitees, or
// outside any room), or a given join link. Unknown keys are ignored.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/ipc_codecs/requests.hpp"
#include "base/json/codec.hpp"
#include "base/json/enums.hpp"

namespace app::ipc {

enum class MeetingCreationSource { Room, OutsideRoom };

struct OpenMeetingHome {};
struct OpenMeetingMyMeetings {};
struct OpenMeetingJoinHome {};
struct OpenMeetingCreate {
  MeetingCreationSource source = MeetingCreationSource::OutsideRoom;
  std::optional<std::string> room_id;
  std::vector<std::string> invitee_user_ids;
  std::vector<MeetingInviteeSelection> invitees;
  std::optional<std::string> workspace_id;
};
struct OpenMeetingJoin {
  std::string join_url;
  std::optional<std::string> room_id;
};

using OpenMeetingWindowRequest = std::variant<OpenMeetingHome, OpenMeetingMyMeetings,
                                              OpenMeetingJoinHome, OpenMeetingCreate, OpenMeetingJoin>;

}  // namespace app::ipc

namespace base::json {

template <>
struct Codec<app::ipc::MeetingCreationSource> : UnitEnum<app::ipc::MeetingCreationSource> {
  using E = app::ipc::MeetingCreationSource;
  static constexpr std::string_view name = "MeetingCreationSource";
  static constexpr std::array texts = {text(E::Room, "room"), text(E::OutsideRoom, "outside_room")};
};
extern template struct UnitEnum<app::ipc::MeetingCreationSource>;

template <>
struct Codec<app::ipc::OpenMeetingHome> : Record<app::ipc::OpenMeetingHome> {
  static constexpr std::string_view name = "OpenMeetingHome";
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
struct Codec<app::ipc::OpenMeetingWindowRequest> : TaggedEnum<app::ipc::OpenMeetingWindowRequest> {
  static constexpr std::string_view name = "OpenMeetingWindowRequest";
  static constexpr std::string_view tag = "mode";
  static constexpr std::array<std::string_view, 5> texts = {"home", "my_meetings", "join_home", "create",
                                                            "join"};
};
extern template struct TaggedEnum<app::ipc::OpenMeetingWindowRequest>;

}  // namespace base::json
