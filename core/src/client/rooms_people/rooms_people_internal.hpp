#pragma once
// What the files of the rooms and people operations share.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/runtime/semaphore.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/room_summary.hpp"
#include "matrix_core/error/core_error.hpp"
#include "mxc/base/power_levels.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/types/ids.hpp"

namespace mxc {
class Client;
}

namespace matrix_core::ui_services {
struct UiServices;
}

namespace matrix_core::rooms_people {

// The client lock, held while the guard lives, with the account's UI services; NotLoggedIn
// when none run.
struct LockedServices {
  MatrixCore::InnerGuard guard;
  std::shared_ptr<ui_services::UiServices> services;
};
base::Task<CoreResult<LockedServices>> lock_services(MatrixCore core);

// The lock of one room's operations for the account of sync generation `generation`: loading
// its members, changing its bound workspaces. Alive while someone holds it.
std::shared_ptr<base::AsyncMutex> room_operation_lock(std::uint64_t generation,
                                                      const std::string& room_id);

// The room id; InvalidArgument "room id: {}" otherwise (an empty text lacks its sigil).
CoreResult<mxc::RoomId> parse_room_id(std::string_view room_id);

// The room's power levels as the client stores them, else as the homeserver has them;
// Matrix "room power levels: {}" when they cannot be read.
base::Task<CoreResult<mxc::PowerLevels>> room_power_levels(std::shared_ptr<mxc::Client> client,
                                                           mxc::RoomInfo room);

// A member whose level is 100 or more, or a privileged creator.
bool is_administrator(const mxc::PowerLevels& levels, std::string_view user_id);

// Leaves a joined room under the client lock (the caller holds it) through
// `UiServices::leave_room`; the last administrator may not leave while other members remain. A dissolution, which has just
// removed everyone else and checked it, leaves without that check.
enum class LastAdministratorCheck : std::uint8_t { Apply, Skip };
base::Task<CoreResult<void>> leave_room_locked(
    MatrixCore core, ui_services::UiServices& services, std::string room_id,
    LastAdministratorCheck check = LastAdministratorCheck::Apply);
// The workspace bindings the read model shows for the room: its list, else its single binding;
// none for a room the read model does not know.
std::vector<RoomWorkspace> read_model_workspaces(const MatrixCore& core,
                                                 const std::string& room_id);

// After a leave, with the client lock released: the shared-room lookup is built again and the
// room and its members are announced.
void finish_room_leave(MatrixCore core, const std::string& room_id);

// Creates the room at the homeserver. Once the homeserver made it, the room is the answer even
// when this device's store could not take it (it must never be made again); the store's trouble
// is logged and the next sync the store can write brings the room.
base::Task<CoreResult<std::string>> create_room_once(std::shared_ptr<mxc::Client> client,
                                                     base::json::Value body, std::string_view what);

// A joined direct room of three or more active members loses its direct marker and becomes a
// group in the account state; true when it did.
base::Task<CoreResult<bool>> clear_stale_direct_room_marker(MatrixCore core,
                                                            std::shared_ptr<mxc::Client> client,
                                                            std::string room_id);
// The same after an invitation was accepted, under the direct chat locks; the known direct chats
// that point at a room that became a group are forgotten. Failures are logged.
base::Task<void> clear_stale_direct_room_marker_after_join(MatrixCore core,
                                                           std::shared_ptr<mxc::Client> client,
                                                           std::string room_id);

// Grants (PUT) or withdraws (DELETE) the bridge's authorisation of the workspace for the room.
base::Task<CoreResult<void>> bridge_workspace_room_request(std::shared_ptr<mxc::Client> client,
                                                           std::string room_id,
                                                           RoomWorkspace binding, bool grant);

}  // namespace matrix_core::rooms_people
