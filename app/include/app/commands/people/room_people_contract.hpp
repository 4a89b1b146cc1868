#pragma once
// The typed contract of the room members' commands: the member list and the room's
// capabilities, changing a member's role, removing members, inviting users, and the users
// sharing a room with the account.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/timeline/timeline_contract.hpp"
#include "app/ipc/typed_command.hpp"
#include "app/ipc_codecs/room_people_requests.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/client/rooms_people/rooms_people.hpp"
#include "matrix_core/dto/room_member.hpp"

namespace app::commands::room_people_contract {

using timeline_contract::RoomRequest;
struct UpdateRoomMemberRoleRequest {
  ipc::MemberRoleRequest request;
};
struct RemoveRoomMemberRequest {
  ipc::MemberRemovalRequest request;
};
struct InviteRoomUsersRequest {
  ipc::InviteRoomUsersRequest request;
};
struct ListSharedRoomUsersRequest {
  std::vector<std::string> user_ids;
};
struct StartDirectChatCall {
  ipc::StartDirectChatRequest request;
};
struct LocalpartRequest {
  std::string localpart;
};
struct CreateGroupRoomCall {
  matrix_core::GroupRoomRequest request;
};

inline constexpr ipc::TypedCommand<RoomRequest, std::vector<matrix_core::RoomMember>>
    kGetRoomMembers{"matrix_get_room_members"};
inline constexpr ipc::TypedCommand<RoomRequest, matrix_core::rooms_people::RoomCapabilities>
    kGetRoomCapabilities{"matrix_get_room_capabilities"};
inline constexpr ipc::TypedCommand<UpdateRoomMemberRoleRequest, void> kUpdateRoomMemberRole{
    "matrix_update_room_member_role"};
inline constexpr ipc::TypedCommand<RemoveRoomMemberRequest, void> kRemoveRoomMember{
    "matrix_remove_room_member"};
inline constexpr ipc::TypedCommand<InviteRoomUsersRequest, void> kInviteRoomUsers{
    "matrix_invite_room_users"};
inline constexpr ipc::TypedCommand<ListSharedRoomUsersRequest, std::vector<std::string>>
    kListSharedRoomUsers{"matrix_list_shared_room_users"};
// The commands that open a room answer its id.
inline constexpr ipc::TypedCommand<StartDirectChatCall, std::string> kStartDirectChat{
    "matrix_start_direct_chat"};
inline constexpr ipc::TypedCommand<LocalpartRequest, std::string> kStartDirectChatByLocalpart{
    "matrix_start_direct_chat_by_localpart"};
inline constexpr ipc::TypedCommand<LocalpartRequest, std::string> kCreateDirectChatByLocalpart{
    "matrix_create_direct_chat_by_localpart"};
inline constexpr ipc::TypedCommand<CreateGroupRoomCall, std::string> kCreateGroupRoom{
    "matrix_create_group_room"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kGetRoomMembers);
  visit(kGetRoomCapabilities);
  visit(kUpdateRoomMemberRole);
  visit(kRemoveRoomMember);
  visit(kInviteRoomUsers);
  visit(kListSharedRoomUsers);
  visit(kStartDirectChat);
  visit(kStartDirectChatByLocalpart);
  visit(kCreateDirectChatByLocalpart);
  visit(kCreateGroupRoom);
}

}  // namespace app::commands::room_people_contract

template <>
struct base::json::Codec<matrix_core::rooms_people::RoomCapabilities>
    : base::json::Record<matrix_core::rooms_people::RoomCapabilities> {
  using R = matrix_core::rooms_people::RoomCapabilities;
  static constexpr std::string_view name = "RoomCapabilities";
  static constexpr auto fields = Fields{
      field("canInvite", &R::can_invite),
      field("canMentionRoom", &R::can_mention_room),
      field("canSetRoomName", &R::can_set_room_name),
      field("canSetRoomAvatar", &R::can_set_room_avatar),
      field("canManageMemberRoles", &R::can_manage_member_roles),
      field("canKickMembers", &R::can_kick_members),
  };
};
extern template struct base::json::Record<matrix_core::rooms_people::RoomCapabilities>;

template <>
struct base::json::Codec<app::commands::room_people_contract::UpdateRoomMemberRoleRequest>
    : base::json::Record<app::commands::room_people_contract::UpdateRoomMemberRoleRequest> {
  using R = app::commands::room_people_contract::UpdateRoomMemberRoleRequest;
  static constexpr std::string_view name = "UpdateRoomMemberRoleRequest";
  static constexpr auto fields = Fields{field("request", &R::request)};
};
extern template struct base::json::Record<app::commands::room_people_contract::UpdateRoomMemberRoleRequest>;

template <>
struct base::json::Codec<app::commands::room_people_contract::RemoveRoomMemberRequest>
    : base::json::Record<app::commands::room_people_contract::RemoveRoomMemberRequest> {
  using R = app::commands::room_people_contract::RemoveRoomMemberRequest;
  static constexpr std::string_view name = "RemoveRoomMemberRequest";
  static constexpr auto fields = Fields{field("request", &R::request)};
};
extern template struct base::json::Record<app::commands::room_people_contract::RemoveRoomMemberRequest>;

template <>
struct base::json::Codec<app::commands::room_people_contract::InviteRoomUsersRequest>
    : base::json::Record<app::commands::room_people_contract::InviteRoomUsersRequest> {
  using R = app::commands::room_people_contract::InviteRoomUsersRequest;
  static constexpr std::string_view name = "InviteRoomUsersCall";
  static constexpr auto fields = Fields{field("request", &R::request)};
};
extern template struct base::json::Record<app::commands::room_people_contract::InviteRoomUsersRequest>;

template <>
struct base::json::Codec<app::commands::room_people_contract::ListSharedRoomUsersRequest>
    : base::json::Record<app::commands::room_people_contract::ListSharedRoomUsersRequest> {
  using R = app::commands::room_people_contract::ListSharedRoomUsersRequest;
  static constexpr std::string_view name = "ListSharedRoomUsersRequest";
  static constexpr auto fields = Fields{field("userIds", &R::user_ids)};
};
extern template struct base::json::Record<app::commands::room_people_contract::ListSharedRoomUsersRequest>;

template <>
struct base::json::Codec<app::commands::room_people_contract::StartDirectChatCall>
    : base::json::Record<app::commands::room_people_contract::StartDirectChatCall> {
  using R = app::commands::room_people_contract::StartDirectChatCall;
  static constexpr std::string_view name = "StartDirectChatCall";
  static constexpr auto fields = Fields{field("request", &R::request)};
};
extern template struct base::json::Record<app::commands::room_people_contract::StartDirectChatCall>;

template <>
struct base::json::Codec<app::commands::room_people_contract::LocalpartRequest>
    : base::json::Record<app::commands::room_people_contract::LocalpartRequest> {
  using R = app::commands::room_people_contract::LocalpartRequest;
  static constexpr std::string_view name = "LocalpartRequest";
  static constexpr auto fields = Fields{field("localpart", &R::localpart)};
};
extern template struct base::json::Record<app::commands::room_people_contract::LocalpartRequest>;

template <>
struct base::json::Codec<app::commands::room_people_contract::CreateGroupRoomCall>
    : base::json::Record<app::commands::room_people_contract::CreateGroupRoomCall> {
  using R = app::commands::room_people_contract::CreateGroupRoomCall;
  static constexpr std::string_view name = "CreateGroupRoomCall";
  static constexpr auto fields = Fields{field("request", &R::request)};
};
extern template struct base::json::Record<app::commands::room_people_contract::CreateGroupRoomCall>;
