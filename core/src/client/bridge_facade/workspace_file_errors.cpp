/*
 * Turns a failed bridge file request into the caller's error: a timeout is logged under its label
 * and becomes a dedicated kind, while anything else becomes a Matrix error reading "label:
 * message".
 */
#include "matrix_core/client/bridge_facade/workspace_file_errors.hpp"

#include <fmt/format.h>

#include "base/log/log.hpp"
#include "mxc/types/error.hpp"

namespace matrix_core::client::bridge_facade {

CoreError bridge_workspace_file_request_error(std::string_view label, const mxc::Error& failure) {
  std::string text = failure.full_message();
  if (failure.is_timeout()) {
    base::log::warn("matrix_core::client::bridge_facade",
                    "bridge workspace file transfer timed out",
                    {{"error", text}, {"action", label}});
    return CoreError(CoreError::Kind::WorkspaceFileTransferTimedOut);
  }
  return CoreError::matrix(fmt::format("{}: {}", label, text));
}

}  // namespace matrix_core::client::bridge_facade
