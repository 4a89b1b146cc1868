#pragma once
// The typed contract of the profile commands (the signed-in user's display name and avatar, a
// joined room's name and avatar), of the room's raw state and of the room's message search.

#include <optional>
#include <string>
#include <vector>

#include "app/commands/timeline/timeline_contract.hpp"
#include "app/ipc/typed_command.hpp"
#include "app/ipc_codecs/account_results.hpp"
#include "app/ipc_codecs/requests.hpp"
#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "matrix_core/account/account_store.hpp"
#include "matrix_core/client/ui_facade/message_search.hpp"

namespace app::commands::profile_contract {

// No name, or one of only spaces, clears the display name.
struct SetDisplayNameRequest {
  std::optional<std::string> display_name;
};
struct AvatarRequest {
  ipc::AvatarUploadDto avatar;
};
struct SetRoomNameRequest {
  std::string room_id;
  std::string name;
};
struct SetRoomAvatarRequest {
  std::string room_id;
  ipc::AvatarUploadDto avatar;
};
struct SearchRoomMessagesRequest {
  matrix_core::message_search::RoomMessageSearchRequest request;
};

// The user's commands answer the login state rebuilt after the change.
inline constexpr ipc::TypedCommand<SetDisplayNameRequest, matrix_core::LoginStateDto>
    kSetDisplayName{"matrix_set_display_name"};
inline constexpr ipc::TypedCommand<AvatarRequest, matrix_core::LoginStateDto> kSetAvatar{
    "matrix_set_avatar"};
inline constexpr ipc::TypedCommand<SetRoomNameRequest, void> kSetRoomName{"matrix_set_room_name"};
inline constexpr ipc::TypedCommand<SetRoomAvatarRequest, void> kSetRoomAvatar{
    "matrix_set_room_avatar"};
// Every state event of the room as the homeserver sent it.
inline constexpr ipc::TypedCommand<timeline_contract::RoomRequest, std::vector<base::json::Value>>
    kGetRoomStateData{"matrix_get_room_state_data"};
inline constexpr ipc::TypedCommand<SearchRoomMessagesRequest,
                                   matrix_core::message_search::RoomMessageSearchPage>
    kSearchRoomMessages{"matrix_search_room_messages"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kSetDisplayName);
  visit(kSetAvatar);
  visit(kSetRoomName);
  visit(kSetRoomAvatar);
  visit(kGetRoomStateData);
  visit(kSearchRoomMessages);
}

}  // namespace app::commands::profile_contract

namespace base::json {

template <>
struct Codec<app::commands::profile_contract::SetDisplayNameRequest>
    : Record<app::commands::profile_contract::SetDisplayNameRequest> {
  using R = app::commands::profile_contract::SetDisplayNameRequest;
  static constexpr std::string_view name = "SetDisplayNameRequest";
  static constexpr auto fields = Fields{field("displayName", &R::display_name)};
};
extern template struct Record<app::commands::profile_contract::SetDisplayNameRequest>;

template <>
struct Codec<app::commands::profile_contract::AvatarRequest>
    : Record<app::commands::profile_contract::AvatarRequest> {
  using R = app::commands::profile_contract::AvatarRequest;
  static constexpr std::string_view name = "AvatarRequest";
  static constexpr auto fields = Fields{field("avatar", &R::avatar)};
};
extern template struct Record<app::commands::profile_contract::AvatarRequest>;

template <>
struct Codec<app::commands::profile_contract::SetRoomNameRequest>
    : Record<app::commands::profile_contract::SetRoomNameRequest> {
  using R = app::commands::profile_contract::SetRoomNameRequest;
  static constexpr std::string_view name = "SetRoomNameRequest";
  static constexpr auto fields = Fields{field("roomId", &R::room_id), field("name", &R::name)};
};
extern template struct Record<app::commands::profile_contract::SetRoomNameRequest>;

template <>
struct Codec<app::commands::profile_contract::SetRoomAvatarRequest>
    : Record<app::commands::profile_contract::SetRoomAvatarRequest> {
  using R = app::commands::profile_contract::SetRoomAvatarRequest;
  static constexpr std::string_view name = "SetRoomAvatarRequest";
  static constexpr auto fields = Fields{field("roomId", &R::room_id), field("avatar", &R::avatar)};
};
extern template struct Record<app::commands::profile_contract::SetRoomAvatarRequest>;

template <>
struct Codec<app::commands::profile_contract::SearchRoomMessagesRequest>
    : Record<app::commands::profile_contract::SearchRoomMessagesRequest> {
  using R = app::commands::profile_contract::SearchRoomMessagesRequest;
  static constexpr std::string_view name = "SearchRoomMessagesRequest";
  static constexpr auto fields = Fields{field("request", &R::request)};
};
extern template struct Record<app::commands::profile_contract::SearchRoomMessagesRequest>;

}  // namespace base::json
