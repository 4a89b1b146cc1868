// The platform's own workspace files, read over its file API with the platform session: one
// request of the explorer (list, search, metadata, preview, content, download) resolved against
// the workspace's roots, sent, a symbolic link followed once when the platform cannot serve it,
// and every failure turned into a small JSON error body with an HTTP-like status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/runtime/task.hpp"
#include "matrix_core/bridge_workspace/workspace_requests.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/platform_api/platform_client.hpp"
#include "matrix_core/platform_api/workspace_files.hpp"

namespace matrix_core::client::workspace_files_direct {

// The largest file body read for a preview, the content or a download.
inline constexpr std::uint64_t kMaxFileBytes = 536'870'912;

// A root folder and the execution environment it belongs to (none for the primary root).
struct WorkspaceRoot {
  std::string root;
  std::optional<std::string> execution_environment_id;
};

// How the file facade asks for a workspace's primary root.
class WorkspaceFileLookup {
 public:
  virtual ~WorkspaceFileLookup() = default;
  virtual base::Task<platform_api::PlatformResult<std::string>> primary_root() const = 0;
};

// The primary root over the platform API, for one workspace.
class DirectWorkspaceFileLookup final : public WorkspaceFileLookup {
 public:
  DirectWorkspaceFileLookup(const platform_api::PlatformClient& api,
                            platform_api::PlatformAccess access, std::string workspace_id)
      : api_(&api), access_(std::move(access)), workspace_id_(std::move(workspace_id)) {}

  // fetch_workspace_primary_root for the workspace.
  base::Task<platform_api::PlatformResult<std::string>> primary_root() const override;

 private:
  const platform_api::PlatformClient* api_;
  platform_api::PlatformAccess access_;
  std::string workspace_id_;
};

// GET "api/v1/workspaces/{id}": workspace_primary_root of the answer.
base::Task<platform_api::PlatformResult<std::string>> fetch_workspace_primary_root(
    const platform_api::PlatformClient& api, platform_api::PlatformAccess access,
    std::string workspace_id);
// The candidate with this id (byte for byte) among the first 100 execution bindings: its local
// path; none when the first candidate with the id has none.
base::Task<platform_api::PlatformResult<std::optional<WorkspaceRoot>>>
fetch_execution_binding_local_path(const platform_api::PlatformClient& api,
                                   platform_api::PlatformAccess access, std::string workspace_id,
                                   std::string environment_id);
// The root the conversation runs in, from its status; none without a conversation (nothing is
// sent then).
base::Task<platform_api::PlatformResult<std::optional<WorkspaceRoot>>>
fetch_conversation_execution_root(const platform_api::PlatformClient& api,
                                  platform_api::PlatformAccess access, std::string workspace_id,
                                  std::optional<std::string> conversation_id);

// The status of a conversation read into its root (see the lookup above); pure.
std::optional<WorkspaceRoot> conversation_execution_root(const base::json::Value& status);

struct DirectFileResponse {
  ReadonlyWorkspaceFileRequest request;
  platform_api::PlatformRawResponse response;
};

// One request of the explorer for a platform workspace, run inside with_platform_access (a 401
// leads to one new token and one more run). `max_bytes` lowers the body limit of the file
// actions. Failures: Matrix "[{status}] {json}" (for example 404 and {"error":"not_found"}), or
// the bare text of a transport failure.
base::Task<CoreResult<DirectFileResponse>> direct_readonly_file_request(
    const platform_api::PlatformClient& api, std::string platform, std::string workspace_id,
    std::string action, std::string path, std::optional<std::string> keyword,
    bridge_workspace::BridgeWorkspaceRequestContext context,
    std::optional<std::uint64_t> max_bytes = std::nullopt);

}  // namespace matrix_core::client::workspace_files_direct
