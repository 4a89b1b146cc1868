// Letting go of a Matrix client: closing its stores so that their database connections are
// released, ending its session at the server, or both for a client that is thrown away. None of
// them touches the registry, the session files or the read model: their callers do.
#pragma once

#include <memory>
#include <string_view>

#include "base/runtime/task.hpp"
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

}  // namespace matrix_core::accounts
