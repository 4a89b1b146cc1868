// A platform workspace's files, read straight from the platform's file API, read-only. Paths
// from the explorer are relative to one of the workspace's two roots ("PRIMARY", the workspace's
// own folder; "EXECUTION", the folder of an execution environment bound to it) or absolute paths
// on the machine that runs the workspace. The pure half: the absolute-path test, making a path
// relative to a root, resolving a link target inside the workspace, the checked requests and
// their query pairs, the JSON error bodies of file failures, and the readers of the platform's
// listings and metadata. Nothing here does I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json/value.hpp"
#include "matrix_core/bridge_workspace/explorer_answers.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/platform_api/platform_client.hpp"

namespace matrix_core::client::workspace_files_direct {

using platform_api::PlatformApiFailure;

inline constexpr std::string_view kPrimaryRoot = "PRIMARY";
inline constexpr std::string_view kExecutionRoot = "EXECUTION";
// The longest path (in characters) and the most components an absolute request may have.
inline constexpr std::size_t kMaxPathCharacters = 4096;
inline constexpr std::size_t kMaxAbsoluteComponents = 64;

// One checked file request. `path` is as the caller gave it: workspace-relative, or absolute
// for a request of the absolute form.
struct ReadonlyWorkspaceFileRequest {
  std::string path;
  std::optional<std::string> execution_environment_id;
  std::string_view source = kPrimaryRoot;
  bool absolute = false;
};

enum class WorkspaceFileFailureKind {
  OutsideWorkspace,
  InvalidWorkspaceContext,
  ConversationEnvironmentUnavailable,
  SymlinkBroken,
  SymlinkDirectory,
};

std::string_view failure_code(WorkspaceFileFailureKind kind);
std::string_view failure_message(WorkspaceFileFailureKind kind);
// Status 400 and the body {"code":...,"error":...} of the kind.
PlatformApiFailure failure_of(WorkspaceFileFailureKind kind);

// An absolute path: starting with "/", with two backslashes, or a drive path ("C:/", "C:\").
bool is_absolute_workspace_path(std::string_view path);

struct NormalizedAbsolutePath {
  std::vector<std::string> components;
  bool windows = false;
};
// The components of an absolute path ("." skipped, ".." applied); none for a relative path, a
// NUL byte or a ".." above the root. `strip_location` cuts a trailing ":line" or ":line:column".
std::optional<NormalizedAbsolutePath> normalize_absolute_workspace_path(std::string_view path,
                                                                        bool strip_location);
// The path relative to `root` ("" for the root itself); none when it is not under the root.
std::optional<std::string> resolve_workspace_relative_path(std::string_view path,
                                                           std::string_view root);
// A link's target resolved against the folder of `entry_path`, inside the workspace; none for an
// absolute target, one that leaves the workspace or one that names the workspace root.
std::optional<std::string> resolve_workspace_symlink_target_path(std::string_view entry_path,
                                                                 std::string_view target);

// A workspace-relative request; none when the path or the root is refused.
std::optional<ReadonlyWorkspaceFileRequest> readonly_workspace_file_request(
    std::string_view operation, std::string_view path, const std::optional<std::string>& root,
    const std::optional<std::string>& execution_environment_id);

// The absolute form of a request: a refusal, or none when the form does not apply to the
// operation or the root.
using AbsoluteRequestResult =
    std::variant<WorkspaceFileFailureKind, std::optional<ReadonlyWorkspaceFileRequest>>;
AbsoluteRequestResult readonly_absolute_workspace_file_request(
    std::string_view operation, std::string_view path, const std::optional<std::string>& root,
    const std::optional<std::string>& execution_environment_id);

// The query pairs of a request to the endpoint `endpoint_operation` ("tree", "search", ...).
QueryPairs workspace_file_query(std::string_view endpoint_operation,
                                const ReadonlyWorkspaceFileRequest& request,
                                const std::optional<std::string>& keyword);

// {"code":...,"error":...} (code first, only when given), compact.
std::string file_failure_body(std::string_view message, std::optional<std::string_view> code);
// A platform failure of a file request as reported upward (see the table in the source).
PlatformApiFailure map_file_failure(const PlatformApiFailure& failure, bool absolute,
                                    std::string_view path);

bool entry_is_directory(const base::json::Value& entry);
std::string file_mimetype(const base::json::Value& entry, std::string_view path);
// A listing (`search` false: `children` or `entries` of the answer or of its `data`) or a search
// result (`data` or the answer as an array). Faults: Matrix "workspace file list: {}".
CoreResult<bridge_workspace::BridgeExplorerListing> parse_file_entries(std::string_view body,
                                                                       std::string_view parent_path,
                                                                       bool search);
std::optional<bridge_workspace::BridgeExplorerEntry> parse_file_entry(
    const base::json::Value& element, std::string_view parent_path);
// Faults: Matrix "workspace file metadata: {}".
CoreResult<bridge_workspace::BridgeExplorerMetadata> parse_file_metadata(
    std::string_view body, std::string_view requested_path,
    const std::optional<std::string>& fallback_revision);

// The workspace's own root: its local path in local mode, else "/workspace".
std::string workspace_primary_root(const base::json::Value& record);

}  // namespace matrix_core::client::workspace_files_direct
