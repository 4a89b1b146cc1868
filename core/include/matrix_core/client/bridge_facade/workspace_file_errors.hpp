// The error of a failed transfer of a bridge workspace file.
#pragma once

#include <string_view>

#include "matrix_core/error/core_error.hpp"

namespace mxc {
struct Error;
}

namespace matrix_core::client::bridge_facade {

// A transfer that ran out of time (the HTTP client's time-out, not an error answer) becomes
// WorkspaceFileTransferTimedOut, logged as a warning with the error and the action; any other
// failure of the Matrix client's send Matrix "{label}: {the client's text}".
CoreError bridge_workspace_file_request_error(std::string_view label, const mxc::Error& failure);

}  // namespace matrix_core::client::bridge_facade
