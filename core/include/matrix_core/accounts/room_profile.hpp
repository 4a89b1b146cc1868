// The profile of a joined room of the active account: its name and its avatar. Each operation
// checks its input, sends the room's state event and, while the same account is still active,
// shows the change in the room list at once (the sync confirms it later).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/error/core_error.hpp"

namespace matrix_core::accounts {

// The name is trimmed and may not be empty ("room name is required").
base::Task<CoreResult<void>> set_room_name(MatrixCore core, ActiveClient active,
                                           std::string room_id, std::string name);

// The picture (1 to 10 MiB of an image type) is uploaded and becomes the room's avatar; the room
// list shows its cached file, or the content URI when it cannot be fetched.
base::Task<CoreResult<void>> set_room_avatar(MatrixCore core, ActiveClient active,
                                             std::string room_id, std::vector<std::uint8_t> bytes,
                                             std::string mime_type);

}  // namespace matrix_core::accounts
