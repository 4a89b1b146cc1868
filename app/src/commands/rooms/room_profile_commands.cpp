#include "room_profile_commands.hpp"

#include "app/commands/core/core_call.hpp"
#include "app/ipc/command_table.hpp"
#include "app/ipc/error_object.hpp"
#include "app/ipc_codecs/requests.hpp"
#include "matrix_core/accounts/room_profile.hpp"

namespace app::commands {

std::string avatar_bytes(const ipc::AvatarUploadDto& avatar) {
  return std::string(avatar.bytes.begin(), avatar.bytes.end());
}

base::Task<ipc::Reply<void>> matrix_set_room_name(std::shared_ptr<ipc::Call> call,
                                                  profile_contract::SetRoomNameRequest request) {
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  auto rename = matrix_core::accounts::set_room_name(active->core, active->active,
                                                     std::move(request.room_id),
                                                     std::move(request.name));
  co_return core_reply(co_await std::move(rename));
}

base::Task<ipc::Reply<void>> matrix_set_room_avatar(std::shared_ptr<ipc::Call> call,
                                                    profile_contract::SetRoomAvatarRequest request) {
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  auto set = matrix_core::accounts::set_room_avatar(
      active->core, active->active, std::move(request.room_id), std::move(request.avatar.bytes),
      std::move(request.avatar.mime_type));
  co_return core_reply(co_await std::move(set));
}

}  // namespace app::commands
