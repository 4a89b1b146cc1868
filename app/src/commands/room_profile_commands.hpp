#pragma once
// The profile commands of a joined room (its name and its avatar), registered with the other
// profile commands; defined in room_profile_commands.cpp.

#include <memory>

#include "app/ipc/command_table.hpp"
#include "base/runtime/task.hpp"

namespace app::commands {

base::Task<ipc::Outcome> matrix_set_room_name(std::shared_ptr<ipc::Call> call);
base::Task<ipc::Outcome> matrix_set_room_avatar(std::shared_ptr<ipc::Call> call);

}  // namespace app::commands
