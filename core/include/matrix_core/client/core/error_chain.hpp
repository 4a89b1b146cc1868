// How the core reads an error of the Matrix client library: the display texts of its chain of
// causes, the sync status it stands for, and whether it means the homeserver no longer accepts the
// account's session.
#pragma once

#include <string>
#include <vector>

#include "matrix_core/client/event_sink/event_sink.hpp"
#include "mxc/types/error.hpp"

namespace matrix_core {

// The display texts of the error and its causes, at most 16, then "error chain truncated".
std::vector<std::string> error_chain(const mxc::Error& error);
// The chain as a log field: in square brackets, each text quoted, separated by commas.
std::string error_chain_field(const mxc::Error& error);

// Offline for a time-out, a failure to connect or a text that names a network failure; else Error.
SyncStatus sync_status_for_error(const mxc::Error& error);

// The homeserver refused the token refresh (401/403 with M_FORBIDDEN or M_UNKNOWN_TOKEN, or the
// authorisation server's invalid_grant), or it refused the access token and there is no refresh
// token to get another: either way only signing in again helps.
bool is_invalid_session(const mxc::Error& error);

}  // namespace matrix_core
