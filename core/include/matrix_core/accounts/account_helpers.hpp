// Letting go of a Matrix client: closing its stores so that their database connections are
// released, ending its session at the server, or both for a client that is thrown away. None of
// them touches the registry, the session files or the read model: their callers do.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/runtime/task.hpp"
#include "matrix_core/account/account_store.hpp"
#include "matrix_core/client/core/client_stores.hpp"
#include "matrix_core/error/core_error.hpp"

namespace mxc {
class Client;
}  // namespace mxc

namespace matrix_core::accounts {

// Ends the client's session at the server: the Matrix logout for a native session, the OAuth
// revocation for an OAuth one. A token the server no longer knows counts as success.
base::Task<CoreResult<void>> revoke_client_session(std::shared_ptr<mxc::Client> client);

// Revokes (a failure is only logged) and then closes the stores.
base::Task<void> best_effort_logout_client(std::shared_ptr<mxc::Client> client);

// The login state shown before the client has fetched the current profile: the saved name and
// avatar of the account's record, when there is one, and no e-mail address.
LoginStateDto cached_login_state_from_account(
    bool has_session, std::string user_id, std::string homeserver,
    const std::optional<account::AccountSummary>& account);

}  // namespace matrix_core::accounts
