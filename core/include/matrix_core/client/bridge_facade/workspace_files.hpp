// A workspace file's text or bytes for the file explorer, and a local file uploaded into a
// workspace folder. A context whose source type is exactly "wexel" or "tovra" reads the file
// straight from that platform; any other goes to the bridge provider's service behind the
// homeserver, through the Matrix client library's own send (one attempt, 600 seconds, the
// library's renewal of an expired token).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/runtime/task.hpp"
#include "base/runtime/watch.hpp"
#include "matrix_core/bridge_workspace/workspace_lists.hpp"
#include "matrix_core/bridge_workspace/workspace_requests.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/error/core_error.hpp"

namespace matrix_core {

// A fetched workspace file: its bytes and the content type that came with them.
struct BridgeWorkspaceFileBytes {
  std::string bytes;
  std::optional<std::string> content_type;
};

// How much of a file is taken in: the largest body on the platform route and on the bridge
// route, and the error of a body past the caller's own limit in place of the route's own.
struct WorkspaceFileReadLimits {
  std::uint64_t direct_max_bytes;
  std::uint64_t bridge_max_bytes;
  std::optional<CoreError> over_limit;
};

// The platform route's own limit (512 MiB) and the bridge's limit of a text answer (32 MiB).
WorkspaceFileReadLimits default_content_limits();
// 512 MiB on both routes.
WorkspaceFileReadLimits default_download_limits();

// The file as text: Matrix "workspace file content is not utf-8: {}" on the platform route and
// "bridge workspace content is not utf-8: {}" on the bridge route when it is not UTF-8.
base::Task<CoreResult<std::string>> get_bridge_workspace_file_content(
    MatrixCore core, std::string provider, std::string workspace_id, std::string path,
    bridge_workspace::BridgeWorkspaceRequestContext context,
    WorkspaceFileReadLimits limits = default_content_limits());

// The file's bytes and the answer's content type.
base::Task<CoreResult<BridgeWorkspaceFileBytes>> download_bridge_workspace_file(
    MatrixCore core, std::string provider, std::string workspace_id, std::string path,
    bridge_workspace::BridgeWorkspaceRequestContext context,
    WorkspaceFileReadLimits limits = default_download_limits());

// Called with (uploaded bytes, total bytes) as the file goes out.
using UploadProgressCallback = std::function<void(std::uint64_t uploaded, std::uint64_t total)>;

// One POST of the file's bytes, unchanged and streamed, to the bridge's upload endpoint, with one
// renewal of a refused access token. Setting `cancelled` (or dropping its sender) abandons the
// send: WorkspaceUploadCancelled.
base::Task<CoreResult<bridge_workspace::BridgeWorkspaceUploadResult>> upload_bridge_workspace_file(
    MatrixCore core, std::string provider, std::string workspace_id, std::string directory_path,
    std::string file_name, std::filesystem::path local_path, bool auto_extract,
    bool strip_first_directory, bridge_workspace::BridgeWorkspaceRequestContext context,
    base::watch::Receiver<bool> cancelled, UploadProgressCallback progress);

}  // namespace matrix_core
