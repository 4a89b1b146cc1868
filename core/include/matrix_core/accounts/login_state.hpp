// Who is signed in, as the front end shows it: built from the live client of the active account,
// with the avatar picture kept in the account's media store so that it can be shown from disk,
// and the freshly read profile copied into the account's registry record.
#pragma once

#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"

namespace matrix_core::accounts {

// The avatar thumbnail that is cached: scaled to 96 x 96, not animated.
media_store::MediaFormat avatar_cache_format();

// The signed-out state: no session, every other field absent.
LoginStateDto signed_out_login_state();

// The state of the active account, or the signed-out state when none is active.
base::Task<CoreResult<LoginStateDto>> login_state(MatrixCore core);
// The state of one active client; fails when the active account changed meanwhile.
base::Task<CoreResult<LoginStateDto>> login_state_for_client(MatrixCore core, ActiveClient active);

// Fails with "active account changed during the operation" when the client state no longer holds
// the handle's client and generation.
base::Task<CoreResult<void>> ensure_active_account_unchanged(MatrixCore core, ActiveClient active);

}  // namespace matrix_core::accounts
