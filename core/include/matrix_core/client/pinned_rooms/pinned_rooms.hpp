// The rooms the user pinned to the top of the room list, kept in the account's global account
// data "tamsi.pinned_rooms" so that every device of the account shows the same ones. Nothing is
// cached here: every read asks the homeserver.
#pragma once

#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/pinned.hpp"
#include "matrix_core/error/core_error.hpp"

namespace matrix_core::client {

// Writes the normalised list (normalize_pinned_rooms) to the signed-in account. A refused write
// is Matrix "set pinned rooms: ..." and leaves the stored list as it was.
base::Task<CoreResult<void>> store_pinned_rooms(MatrixCore core, PinnedRoomsContent content);

// The signed-in account's list, normalised; {orderVersion 0, no rooms} when it has none. A list
// stored in an order older than version 2 is written back once in the current order; when that
// write fails it is only logged, the stored list keeps its old version and the next read tries
// again. A stored content that does not read is an error, never an empty list.
base::Task<CoreResult<PinnedRoomsContent>> get_pinned_rooms(MatrixCore core);

}  // namespace matrix_core::client
