#pragma once
// The profile commands of a joined room (its name and its avatar), registered with the other
// profile commands, and what both kinds share; defined in room_profile_commands.cpp.

#include <memory>
#include <string>

#include "app/commands/rooms/profile_contract.hpp"
#include "app/ipc/command_table.hpp"
#include "base/runtime/task.hpp"

namespace app::commands {

// The uploaded picture's bytes as the upload request takes them.
std::string avatar_bytes(const ipc::AvatarUploadDto& avatar);

base::Task<ipc::Reply<void>> matrix_set_room_name(std::shared_ptr<ipc::Call> call,
                                                  profile_contract::SetRoomNameRequest request);
base::Task<ipc::Reply<void>> matrix_set_room_avatar(std::shared_ptr<ipc::Call> call,
                                                    profile_contract::SetRoomAvatarRequest request);

}  // namespace app::commands
