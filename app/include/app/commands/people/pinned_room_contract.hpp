/*
 * Defines the command strings, request types and JSON keys for reading and replacing the pinned
 * rooms and for muting a room. The constants, the `visit` list and the codecs must be kept in step
 * when a command is added.
 */
#pragma once
// The typed contract of the pinned rooms' and room muting's commands.

#include <string>

#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/dto/pinned.hpp"

namespace app::commands::pinned_room_contract {

// Carries the full content rather than one room to add or drop, so a caller edits the list it has
// read and sends all of it.
struct SetPinnedRoomsRequest {
  matrix_core::PinnedRoomsContent content;
};
struct SetRoomMutedRequest {
  std::string room_id;
  // The target state, not a toggle; a request built with just a room id asks for unmuting.
  bool muted = false;
};

inline constexpr ipc::TypedCommand<ipc::NoArgs, matrix_core::PinnedRoomsContent> kGetPinnedRooms{
    "matrix_get_pinned_rooms"};
// Answers nothing, so the stored list has to be read back with `kGetPinnedRooms`.
inline constexpr ipc::TypedCommand<SetPinnedRoomsRequest, void> kSetPinnedRooms{
    "matrix_set_pinned_rooms"};
inline constexpr ipc::TypedCommand<SetRoomMutedRequest, void> kSetRoomMuted{
    "matrix_set_room_muted"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kGetPinnedRooms);
  visit(kSetPinnedRooms);
  visit(kSetRoomMuted);
}

}  // namespace app::commands::pinned_room_contract

template <>
struct base::json::Codec<app::commands::pinned_room_contract::SetPinnedRoomsRequest>
    : base::json::Record<app::commands::pinned_room_contract::SetPinnedRoomsRequest> {
  using R = app::commands::pinned_room_contract::SetPinnedRoomsRequest;
  static constexpr std::string_view name = "SetPinnedRoomsRequest";
  // The read command answers this content bare, while here it sits under `content`.
  static constexpr auto fields = Fields{field("content", &R::content)};
};
extern template struct base::json::Record<app::commands::pinned_room_contract::SetPinnedRoomsRequest>;

template <>
struct base::json::Codec<app::commands::pinned_room_contract::SetRoomMutedRequest>
    : base::json::Record<app::commands::pinned_room_contract::SetRoomMutedRequest> {
  using R = app::commands::pinned_room_contract::SetRoomMutedRequest;
  static constexpr std::string_view name = "SetRoomMutedRequest";
  // `{"roomId": "!a:b", "muted": true}` corresponds to `room_id == "!a:b"` and `muted == true`.
  static constexpr auto fields = Fields{field("roomId", &R::room_id), field("muted", &R::muted)};
};
extern template struct base::json::Record<app::commands::pinned_room_contract::SetRoomMutedRequest>;
