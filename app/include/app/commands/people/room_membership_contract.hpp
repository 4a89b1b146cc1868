/*
 * Defines the command strings and JSON requests for joining, leaving and dissolving rooms and for
 * their bridge workspaces. Apart from the bridge command, they all share one request holding a
 * room id, so the command string alone tells what is done to the room. The codecs at the end give
 * the JSON keys for both request types.
 */
#pragma once
// The typed contract of a room's membership commands: answering an invitation (accepting,
// rejecting, ignoring it), leaving, previewing and dissolving a group room, and binding or
// unbinding the room's bridge workspaces.

#include <string>

#include "app/ipc/typed_command.hpp"
#include "app/ipc_codecs/room_people_requests.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/dto/people_pages.hpp"

namespace app::commands::room_membership_contract {

struct RoomIdRequest {
  std::string room_id;
};
// Wraps a request declared in `room_people_requests.hpp`, so its fields are changed there and not
// here.
struct SetRoomBridgeWorkspaceCall {
  ipc::SetRoomBridgeWorkspaceRequest request;
};

// Accept, ignore, reject and leave have the same C++ type, so mixing up two of these constants
// compiles and sends the wrong action.
inline constexpr ipc::TypedCommand<RoomIdRequest, void> kAcceptRoomInvitation{
    "matrix_accept_room_invitation"};
inline constexpr ipc::TypedCommand<RoomIdRequest, void> kIgnoreRoomInvitation{
    "matrix_ignore_room_invitation"};
inline constexpr ipc::TypedCommand<RoomIdRequest, void> kRejectRoomInvitation{
    "matrix_reject_room_invitation"};
inline constexpr ipc::TypedCommand<RoomIdRequest, void> kLeaveRoom{"matrix_leave_room"};
// Takes the same request as `kDissolveRoom` but has its own answer type. Nothing in these types
// makes a caller preview before dissolving.
inline constexpr ipc::TypedCommand<RoomIdRequest, matrix_core::RoomDissolvePreview>
    kPreviewRoomDissolve{"matrix_preview_room_dissolve"};
inline constexpr ipc::TypedCommand<RoomIdRequest, matrix_core::RoomDissolveOutcome> kDissolveRoom{
    "matrix_dissolve_room"};
inline constexpr ipc::TypedCommand<SetRoomBridgeWorkspaceCall, void> kSetRoomBridgeWorkspace{
    "matrix_set_room_bridge_workspace"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  // `visit` receives constants of differing types and must accept each of them; a new command
  // needs its own line here to be reached.
  visit(kAcceptRoomInvitation);
  visit(kIgnoreRoomInvitation);
  visit(kRejectRoomInvitation);
  visit(kLeaveRoom);
  visit(kPreviewRoomDissolve);
  visit(kDissolveRoom);
  visit(kSetRoomBridgeWorkspace);
}

}  // namespace app::commands::room_membership_contract

namespace base::json {

template <>
struct Codec<app::commands::room_membership_contract::RoomIdRequest>
    : Record<app::commands::room_membership_contract::RoomIdRequest> {
  using R = app::commands::room_membership_contract::RoomIdRequest;
  static constexpr std::string_view name = "RoomIdRequest";
  static constexpr auto fields = Fields{field("roomId", &R::room_id)};
};
extern template struct Record<app::commands::room_membership_contract::RoomIdRequest>;

template <>
struct Codec<app::commands::room_membership_contract::SetRoomBridgeWorkspaceCall>
    : Record<app::commands::room_membership_contract::SetRoomBridgeWorkspaceCall> {
  using R = app::commands::room_membership_contract::SetRoomBridgeWorkspaceCall;
  static constexpr std::string_view name = "SetRoomBridgeWorkspaceCall";
  // The bridge fields are nested as `{"request": {...}}`, unlike `roomId` above, which sits at the
  // top level.
  static constexpr auto fields = Fields{field("request", &R::request)};
};
extern template struct Record<app::commands::room_membership_contract::SetRoomBridgeWorkspaceCall>;

}  // namespace base::json
