// The error of a failed transfer of a bridge workspace file.
#pragma once

#include <string_view>

#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/error/core_error.hpp"

namespace matrix_core::client::bridge_facade {

// A transfer that ran out of time becomes WorkspaceFileTransferTimedOut, logged as a warning
// with the error and the action; any other failure Matrix "{label}: {cause}".
CoreError bridge_workspace_file_request_error(std::string_view label, AuthedSendError failure);

}  // namespace matrix_core::client::bridge_facade
