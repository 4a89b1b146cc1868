// Bringing the active account's stored session back: the account's stores are opened, the stored
// login is restored into a new client, the client goes into service and the login state comes
// back. A stored session that cannot be used ends in the signed-out state with a warning and
// deletes nothing; only failures of the core's own machinery are errors.
#pragma once

#include <cstdint>

#include "base/runtime/task.hpp"
#include "matrix_core/account/account_store.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/session/session.hpp"
#include "mxc/store/state_store.hpp"

namespace mxc {
class Client;
struct Error;
}  // namespace mxc

namespace matrix_core::accounts {

enum class SessionRestoreMode : std::uint8_t { Full = 0, Cached = 1 };

base::Task<CoreResult<LoginStateDto>> restore_session_with_mode(MatrixCore core,
                                                                SessionRestoreMode mode);

// The login state of the active client after a restore: from the server (Full) or from the
// saved account record (Cached).
base::Task<CoreResult<LoginStateDto>> restored_login_state(MatrixCore core,
                                                           SessionRestoreMode mode);

// Builds a client on the account's stores for `homeserver`, with automatic token refresh.
base::Task<std::expected<std::shared_ptr<mxc::Client>, mxc::Error>> build_account_client(
    MatrixCore core, std::string homeserver, std::filesystem::path folder,
    mxc::store::StoreSecret secret);

// Restores a stored native or OAuth session into the client; the text of the warning to log is
// returned beside the library's error, so callers can report either.
struct RestoreFailure {
  std::string_view warning;
  std::string error;
};
base::Task<std::expected<void, RestoreFailure>> restore_stored_login(
    MatrixCore core, std::shared_ptr<mxc::Client> client, session::StoredSession stored,
    std::filesystem::path folder, bool install_callbacks);

}  // namespace matrix_core::accounts
