// Muting a room of the signed-in account: the room's notification mode in the account's push
// rules on the homeserver, mirrored into the muted flag of the room's list item.
#pragma once

#include <string>

#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/error/core_error.hpp"

namespace matrix_core::client {

// Muting adds the room's override rule that notifies of nothing; unmuting removes the room's own
// rules when they mute it (and, when the account mutes everything by default, makes the room
// notify of all messages). Then the read model's item is updated and the front end is told the
// room changed, also when its flag was already set. InvalidArgument "room id: ..." for an
// identifier that is not a room's, RoomNotFound for a room the client does not know, Matrix "set
// room notification mode: ..." when the rules cannot be changed, Other "active account changed
// during the operation" when another account became active meanwhile (the rules stay changed).
base::Task<CoreResult<void>> set_room_muted(MatrixCore core, std::string room_id, bool muted);

}  // namespace matrix_core::client
