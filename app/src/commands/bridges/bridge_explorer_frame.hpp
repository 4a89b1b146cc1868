#pragma once
// What the bridge explorer commands share: the workspace a command acts on, read from its
// arguments, and one request to the bridge service sent through the signed-in account's
// homeserver with its answer checked.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "app/ipc/command_table.hpp"
#include "base/runtime/task.hpp"
#include "app/commands/bridges/bridge_explorer_contract.hpp"
#include "app/commands/core/core_call.hpp"
#include "matrix_core/bridge_workspace/workspace_requests.hpp"
#include "matrix_core/platform_api/direct_file_request.hpp"

namespace app::commands::bridge_explorer {

using namespace bridge_explorer_contract;

// The leading provider and workspace id and the request context.
struct BridgeWorkspaceContext {
  std::string provider;
  std::string workspace_id;
  matrix_core::bridge_workspace::BridgeWorkspaceRequestContext context;
};

// Reads `provider` and `workspaceId` (required strings); the seven context keys are read by
// read_context, after the command's own arguments.
std::expected<BridgeWorkspaceContext, std::string> read_workspace(const ipc::Call& call);
std::expected<void, std::string> read_context(const ipc::Call& call, BridgeWorkspaceContext& args);

// Provider, workspace id, `path` (a required string) and the context, in that order.
struct PathCall {
  BridgeWorkspaceContext workspace;
  std::string path;
};
std::expected<PathCall, std::string> read_path_call(const ipc::Call& call);

// The GET of `action` for the call's path: a files endpoint of the workspace, or with `external`
// the bridge's endpoint for a file outside the workspace's tree.
matrix_core::CoreResult<matrix_core::AuthedCustomRequest> file_request(const PathCall& call,
                                                                       std::string_view action,
                                                                       bool external);

// The workspace and context of a request record.
template <class R>
BridgeWorkspaceContext workspace_of(R& request) {
  BridgeWorkspaceContext out;
  out.provider = std::move(request.provider);
  out.workspace_id = std::move(request.workspace_id);
  auto& c = out.context;
  c.room_id = std::move(request.room_id);
  c.source_type = std::move(request.source_type);
  c.source_id = std::move(request.source_id);
  c.tunnel_id = std::move(request.tunnel_id);
  if constexpr (requires { request.source; }) {
    c.conversation_id = std::move(request.conversation_id);
    c.source = std::move(request.source);
    c.execution_environment_id = std::move(request.execution_environment_id);
  }
  return out;
}
inline PathCall path_call_of(PathRequest request) {
  std::string path = std::move(request.path);
  return PathCall{workspace_of(request), std::move(path)};
}

// A sourceType of exactly "wexel" or "tovra" names the platform's own file API.
bool takes_direct_route(const BridgeWorkspaceContext& args);

// One request of the explorer to the platform's own file API of a platform workspace ("list",
// "search", "metadata", "preview", "content", "download"), with the core's platform session.
// `max_bytes` lowers the body limit of the file actions; a body past it fails with `over_limit`
// when one is given.
base::Task<
    std::expected<matrix_core::client::workspace_files_direct::DirectFileResponse, std::string>>
read_direct(const matrix_core::MatrixCore& core, BridgeWorkspaceContext workspace,
            std::string action, std::string path, std::optional<std::string> keyword = std::nullopt,
            std::optional<std::uint64_t> max_bytes = std::nullopt,
            std::optional<matrix_core::CoreError> over_limit = std::nullopt);

// An answer of the explorer's sends: the status, the body and, for a file sent through the Matrix
// client, the Content-Type that came with it (kept only as visible text).
struct ExplorerAnswer {
  std::uint16_t status = 0;
  std::string body;
  std::optional<std::string> content_type;
};

// Sends the request with the account's access token; the answer when the status is a success.
// Failures, as the IPC error object: `over_limit` (else Matrix "{label}: {cause}") for a body past
// `max_body`, Matrix "{label}: {cause}" for a send failure or a body cut off, and
// "{label}: the server returned an error: [{status}] {body}" for another status.
// A file transfer (the content, download and preview labels) goes through the Matrix client's
// own send instead, without a second attempt: a time-out is WorkspaceFileTransferTimedOut, any
// other failure, an error answer included, Matrix "{label}: {the client's text}".
base::Task<std::expected<ExplorerAnswer, std::string>> send(
    const ActiveCall& active, matrix_core::AuthedCustomRequest request, std::string label,
    std::uint64_t max_body, std::optional<std::chrono::milliseconds> timeout = std::nullopt,
    std::optional<matrix_core::CoreError> over_limit = std::nullopt);

// How one file endpoint is read.
struct FileRead {
  std::string endpoint;
  // A file outside the workspace's tree, always read through the bridge.
  bool external = false;
  std::string label;
  std::uint64_t max_body = 0;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<matrix_core::CoreError> over_limit;
  // The body limit on the bridge route when it differs from `max_body`.
  std::optional<std::uint64_t> bridge_max_body;
};

// The call's file: from the platform's own file API for a platform workspace (the endpoint names
// the action), else from the bridge: the active client taken, the request built (its refusals
// answered) and sent.
base::Task<std::expected<ExplorerAnswer, std::string>> read_file(std::shared_ptr<ipc::Call> call,
                                                                 PathCall args, FileRead read);

}  // namespace app::commands::bridge_explorer

