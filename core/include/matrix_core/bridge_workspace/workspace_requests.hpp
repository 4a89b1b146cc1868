#pragma once
// The requests the core sends to a bridge service for a workspace's files, sent to the account's
// homeserver below "{provider}/workspaces/{workspace}/files/..." with the Matrix access token.
// Builders are pure: they check their arguments and return the request or an InvalidArgument
// error without building anything.
//
// File paths come from the user and from the bridge's own answers, and are untrusted either way:
// every builder that takes a path refuses one that could leave the workspace root before the
// request exists (see check_workspace_path). An absolute path is the bridge's to judge and is sent
// as given to the reading and writing builders (see check_requested_workspace_path).

#include <optional>
#include <string>
#include <string_view>

#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/client/room_rules/room_rules.hpp"
#include "matrix_core/error/core_error.hpp"

namespace matrix_core::bridge_workspace {

// The provider check and its path segment are the room rules'
// (matrix_core/client/room_rules/room_rules.hpp).
using matrix_core::bridge_provider_segment;
using matrix_core::validate_bridge_provider;

// A path inside the workspace, relative to its root. The empty path and "/" name the root; "/"
// separates names. Refused with "invalid workspace path": a "." or ".." name, a path that starts
// with "/" followed by more (an absolute path), with "~" or with a drive letter, a backslash, a
// NUL or other control character, percent-encoded separators or dots ("%2f", "%5c", "%2e" in
// either case), and text that is not UTF-8. Paths are limited to 4096 bytes.
CoreResult<void> check_workspace_path(std::string_view path);

// Whether a path is absolute: "/" followed by a name ("//" and more slashes are not).
bool is_absolute_bridge_path(std::string_view path);

// A path the user asks the bridge for: the rules of check_workspace_path, except that an absolute
// path is sent as given. Absolute paths name places on the bridge's own machine, and the bridge
// decides whether they lie in the workspace (it answers "outside_workspace" when they do not).
CoreResult<void> check_requested_workspace_path(std::string_view path);

// The conversation or room on whose behalf a workspace is used; each present, non-blank field
// becomes one query pair, trimmed, in the order of the fields.
struct BridgeWorkspaceRequestContext {
  std::optional<std::string> room_id;                   // "room_id"
  std::optional<std::string> conversation_id;           // "conversationId"
  std::optional<std::string> source_type;               // "source_type"
  std::optional<std::string> source_id;                 // "source_id"
  std::optional<std::string> tunnel_id;                 // "tunnel_id"
  std::optional<std::string> source;                    // "source"
  std::optional<std::string> execution_environment_id;  // "executionEnvironmentId"

  QueryPairs query_pairs() const;
};

namespace requests {

// GET P / "workspaces" / {workspace} / "files" / {endpoint} ? path={path as given}. The endpoint
// is one of "list", "content", "preview", "metadata", "download", "settings", "git-status".
CoreResult<AuthedCustomRequest> bridge_workspace_request(std::string_view provider,
                                                         std::string_view workspace_id,
                                                         std::string_view endpoint,
                                                         std::string_view path);
// The same, with the context pairs after "path".
CoreResult<AuthedCustomRequest> bridge_workspace_request_with_context(
    std::string_view provider, std::string_view workspace_id, std::string_view endpoint,
    std::string_view path, const BridgeWorkspaceRequestContext& context);
// GET .../files/search ? keyword={trimmed keyword}, then the context pairs. The keyword has 1 to
// 256 characters after trimming.
CoreResult<AuthedCustomRequest> bridge_workspace_search_request_with_context(
    std::string_view provider, std::string_view workspace_id, std::string_view keyword,
    const BridgeWorkspaceRequestContext& context);
// GET .../files/git-status ? path, the context pairs, then "refresh_token" (as given) when the
// token is not blank.
CoreResult<AuthedCustomRequest> bridge_workspace_git_status_request_with_context(
    std::string_view provider, std::string_view workspace_id, std::string_view path,
    const std::optional<std::string>& refresh_token, const BridgeWorkspaceRequestContext& context);

// PUT .../files/content ? path, then the context pairs, with the body {"content",
// "expectedRevision"} (both as given): the bridge refuses the write when the file's revision is no
// longer the one the editor read.
CoreResult<AuthedCustomRequest> bridge_workspace_write_content_request_with_context(
    std::string_view provider, std::string_view workspace_id, std::string_view path,
    std::string_view content, std::string_view expected_revision,
    const BridgeWorkspaceRequestContext& context);

// GET .../files/external/{action} ? path={path as given}, then the context pairs: a file outside
// the workspace's tree that its bridge serves (the bridge decides which), so the path is not held
// to the workspace root. The action is "content", "metadata" or "download".
CoreResult<AuthedCustomRequest> bridge_workspace_external_file_request_with_context(
    std::string_view provider, std::string_view workspace_id, std::string_view action,
    std::string_view path, const BridgeWorkspaceRequestContext& context);

// PUT (authorise) or DELETE (withdraw) P / "workspaces" / {workspace} / "authorized-rooms" /
// {room}, with the context pairs as the query.
CoreResult<AuthedCustomRequest> bridge_workspace_room_authorization_request(
    std::string_view provider, std::string_view workspace_id, std::string_view room_id,
    const BridgeWorkspaceRequestContext& context, bool authorize);

}  // namespace requests
}  // namespace matrix_core::bridge_workspace
