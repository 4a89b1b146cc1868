// Bringing an account's client into service and taking it out again. Starting makes the client
// the core's active client (closing a client it supersedes), gives the account a task supervisor
// and starts its sync loop and the persistence of its session changes. Deactivating stops all of
// that, raises the client generation so that handles taken earlier go stale, and empties the read
// model.
#pragma once

#include <memory>
#include <string_view>

#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"

namespace matrix_core::accounts {

// Makes `client` the active client: builds its UI services on a new task supervisor while the
// previous account still runs, then takes the previous client, services and tasks out, stops
// them, closes the previous client's stores and installs the new client with its sync loop and
// session-change persistence. Activations run one at a time.
base::Task<CoreResult<void>> activate_client(MatrixCore core,
                                             session::ClientSession client_session,
                                             std::shared_ptr<mxc::Client> client);

// Takes the account task supervisor out of its slot and shuts it down.
void stop_account_tasks(const MatrixCore& core);

// What the deactivation does with the active client it takes out.
enum class ActiveClientDisposal { Close, Logout };

// The deactivation sequence: the account's tasks stop, the client generation goes up, the sync
// and session tasks are aborted, the active client is closed with `reason` (or logged out), a
// pending login's client is closed, and the read model starts empty.
base::Task<void> deactivate(MatrixCore core, ActiveClientDisposal disposal,
                            std::string_view reason);

// Deactivation on the way to another account: the session stays valid at the homeserver.
base::Task<void> deactivate_active_account(MatrixCore core);

}  // namespace matrix_core::accounts
