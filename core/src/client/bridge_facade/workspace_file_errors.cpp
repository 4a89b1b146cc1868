#include "matrix_core/client/bridge_facade/workspace_file_errors.hpp"

#include <fmt/format.h>

#include "base/log/log.hpp"

namespace matrix_core::client::bridge_facade {

CoreError bridge_workspace_file_request_error(std::string_view label, AuthedSendError failure) {
  if (failure.timed_out) {
    base::log::warn("matrix_core::client::bridge_facade",
                    "bridge workspace file transfer timed out",
                    {{"error", failure.cause}, {"action", label}});
    return CoreError(CoreError::Kind::WorkspaceFileTransferTimedOut);
  }
  return CoreError::matrix(fmt::format("{}: {}", label, failure.cause));
}

}  // namespace matrix_core::client::bridge_facade
