// The one-time copy of the signed-in user's avatar from the upstream platform to the Matrix
// profile: asks the homeserver's service where the upstream avatar lives, fetches it under the
// rules of avatar_download.hpp, uploads it to the media repository and sets it as the profile's
// avatar. It never replaces an avatar the profile already has, and the outcome is kept in the
// account's avatar-sync.json, so that it runs until it is done and then never again.
#pragma once

#include "base/runtime/task.hpp"
#include "matrix_core/client/avatar_sync/avatar_download.hpp"
#include "matrix_core/error/core_error.hpp"

namespace matrix_core {
class MatrixCore;
}

namespace matrix_core::client::avatar_sync {

// Works on the active account. Every ending that is not a failure (done already, an avatar
// already there, no avatar upstream, no avatar service) is success; a failure is recorded in the
// state (the third ends the retries) and returned.
base::Task<CoreResult<void>> maybe_sync_tovra_avatar_on_startup(MatrixCore core);

}  // namespace matrix_core::client::avatar_sync
