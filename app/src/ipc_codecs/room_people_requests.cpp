/*
 * Instantiates the JSON codecs for direct chats, group rooms, member changes and invitations. The
 * types come from both the app and the core, and two of them are enums.
 */
#include "app/ipc_codecs/room_people_requests.hpp"

template struct base::json::Record<app::ipc::StartDirectChatRequest>;
template struct base::json::UnitEnum<matrix_core::WorkspaceAliasPolicy>;
template struct base::json::Record<matrix_core::GroupRoomRequest>;
template struct base::json::Record<app::ipc::MemberRoleRequest>;
template struct base::json::UnitEnum<app::ipc::ExpectedMembership>;
template struct base::json::Record<app::ipc::MemberRemovalRequest>;
template struct base::json::Record<app::ipc::InviteRoomUsersRequest>;
template struct base::json::Record<app::ipc::SetRoomBridgeWorkspaceRequest>;
