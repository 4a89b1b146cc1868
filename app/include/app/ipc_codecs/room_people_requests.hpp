/*
 * Gives each request a typed struct and a codec table that maps its JSON keys to members, so a
 * command works with members instead of raw JSON. The group room request and its alias policy are
 * declared in matrix_core and only receive their codecs here, so code that reads them as JSON has
 * to include this header. Fields marked defaulted may be left out and then keep the member's
 * default. The tables settle shape only; whether ids exist or a change is permitted is not checked
 * at this level.
 */
#pragma once
// Record arguments of the room and people commands: starting a direct chat, creating a group
// room, changing a member's role, removing a member and inviting users. Only read by the back end.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/dto/group_room_request.hpp"
#include "matrix_core/dto/room_summary.hpp"

namespace app::ipc {

struct StartDirectChatRequest {
  std::string user_id;
};

struct MemberRoleRequest {
  std::string room_id;
  std::string user_id;
  // Signed, so levels below zero can be carried too.
  std::int64_t power_level = 0;
};

enum class ExpectedMembership { Join, Invite };

struct MemberRemovalRequest {
  std::string room_id;
  std::string user_id;
  // Join applies only to a request built in C++. The codec does not mark this field as defaulted,
  // so a JSON caller has to name the membership it expects.
  ExpectedMembership expected_membership = ExpectedMembership::Join;
};

struct InviteRoomUsersRequest {
  std::string room_id;
  std::vector<std::string> user_ids;
  bool allow_direct_room_conversion = false;
};

// The six optional texts let a request carry a room id without workspace details, for example
// together with remove set to true.
struct SetRoomBridgeWorkspaceRequest {
  std::string room_id;
  std::optional<std::string> workspace_id;
  std::optional<std::string> workspace_name;
  std::optional<std::string> bridge_provider;
  std::optional<std::string> tunnel_id;
  std::optional<std::string> source_type;
  std::optional<std::string> source_id;
  bool remove = false;
};

}  // namespace app::ipc

namespace base::json {

template <>
struct Codec<app::ipc::SetRoomBridgeWorkspaceRequest>
    : Record<app::ipc::SetRoomBridgeWorkspaceRequest> {
  using R = app::ipc::SetRoomBridgeWorkspaceRequest;
  static constexpr std::string_view name = "SetRoomBridgeWorkspaceRequest";
  // Of these fields only remove is marked defaulted: a request that leaves it out reads as false,
  // so removal has to be asked for explicitly.
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("workspaceId", &R::workspace_id),
      field("workspaceName", &R::workspace_name),
      field("bridgeProvider", &R::bridge_provider),
      field("tunnelId", &R::tunnel_id),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
      field("remove", &R::remove, defaulted),
  };
};
extern template struct Record<app::ipc::SetRoomBridgeWorkspaceRequest>;

template <>
struct Codec<app::ipc::StartDirectChatRequest> : Record<app::ipc::StartDirectChatRequest> {
  using R = app::ipc::StartDirectChatRequest;
  static constexpr std::string_view name = "StartDirectChatRequest";
  // Even with a single member the argument stays an object, {"userId":"..."}, not a bare string.
  static constexpr auto fields = Fields{field("userId", &R::user_id)};
};
extern template struct Record<app::ipc::StartDirectChatRequest>;

// Stands before the group room codec, whose request holds this policy, so that the specialization
// is declared before it could be needed.
template <>
struct Codec<matrix_core::WorkspaceAliasPolicy> : UnitEnum<matrix_core::WorkspaceAliasPolicy> {
  using E = matrix_core::WorkspaceAliasPolicy;
  static constexpr std::string_view name = "WorkspaceAliasPolicy";
  // None is a policy with its own text, "none"; it is not the same as a null or absent value.
  static constexpr std::array texts = {text(E::Reuse, "reuse"), text(E::Reclaim, "reclaim"),
                                       text(E::None, "none")};
};
extern template struct UnitEnum<matrix_core::WorkspaceAliasPolicy>;

template <>
struct Codec<matrix_core::GroupRoomRequest> : Record<matrix_core::GroupRoomRequest> {
  using R = matrix_core::GroupRoomRequest;
  // Differs from the C++ type's name, GroupRoomRequest, so a search for one will not find the
  // other.
  static constexpr std::string_view name = "CreateGroupRoomRequest";
  // Only invitees is marked defaulted, so a room can be requested without naming anyone to invite.
  static constexpr auto fields = Fields{
      field("name", &R::name),
      field("topic", &R::topic),
      field("invitees", &R::invitees, defaulted),
      field("encrypted", &R::encrypted),
      field("workspace", &R::workspace),
      field("workspaceAliasPolicy", &R::workspace_alias_policy),
  };
};
extern template struct Record<matrix_core::GroupRoomRequest>;

template <>
struct Codec<app::ipc::MemberRoleRequest> : Record<app::ipc::MemberRoleRequest> {
  using R = app::ipc::MemberRoleRequest;
  static constexpr std::string_view name = "MemberRoleRequest";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("userId", &R::user_id),
      field("powerLevel", &R::power_level),
  };
};
extern template struct Record<app::ipc::MemberRoleRequest>;

template <>
struct Codec<app::ipc::ExpectedMembership> : UnitEnum<app::ipc::ExpectedMembership> {
  using E = app::ipc::ExpectedMembership;
  static constexpr std::string_view name = "ExpectedMembership";
  // Just these two memberships have a text, so a request cannot express any other expected state.
  static constexpr std::array texts = {text(E::Join, "join"), text(E::Invite, "invite")};
};
extern template struct UnitEnum<app::ipc::ExpectedMembership>;

template <>
struct Codec<app::ipc::MemberRemovalRequest> : Record<app::ipc::MemberRemovalRequest> {
  using R = app::ipc::MemberRemovalRequest;
  static constexpr std::string_view name = "MemberRemovalRequest";
  // Room and user are both strings, so swapping their member pointers would still compile and
  // would mix up the two ids.
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("userId", &R::user_id),
      field("expectedMembership", &R::expected_membership),
  };
};
extern template struct Record<app::ipc::MemberRemovalRequest>;

template <>
struct Codec<app::ipc::InviteRoomUsersRequest> : Record<app::ipc::InviteRoomUsersRequest> {
  using R = app::ipc::InviteRoomUsersRequest;
  static constexpr std::string_view name = "InviteRoomUsersRequest";
  // {"roomId":"r"} alone is a complete request: it reads with an empty user_ids and
  // allow_direct_room_conversion false. The code that handles it therefore has to cope with an
  // empty list, and converting a direct room needs an explicit true.
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("userIds", &R::user_ids, defaulted),
      field("allowDirectRoomConversion", &R::allow_direct_room_conversion, defaulted),
  };
};
extern template struct Record<app::ipc::InviteRoomUsersRequest>;

}  // namespace base::json
