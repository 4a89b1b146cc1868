/*
 * Turns caller input into authenticated bridge requests for workspace files and room
 * authorization. The builders check the provider and workspace id first, then their own arguments,
 * and return the first error instead of a request. Paths inside a workspace go through
 * check_requested_workspace_path, which strips one leading slash from an absolute path and hands
 * the rest to check_workspace_path. The builder's own query pairs come first and the context's
 * pairs follow. No state is kept between calls.
 */
#include "matrix_core/bridge_workspace/workspace_requests.hpp"

#include <array>
#include <cctype>

#include "base/json/value.hpp"
#include "base/text/text.hpp"

namespace matrix_core::bridge_workspace {
namespace {

// Counted in bytes, while the keyword limit below counts characters, so a keyword of 256
// three-byte characters still fits.
constexpr std::size_t kMaxWorkspacePathBytes = 4096;
constexpr std::size_t kMaxSearchKeywordChars = 256;

// Every path rule here reports this one error, so a caller learns that a path was refused but not
// by which rule.
CoreError bad_path() {
  return CoreError::invalid_argument("invalid workspace path");
}

// Finds %2f, %2e and %5c, the escapes for slash, dot and backslash. Only the second digit can be a
// letter, so only that one is lowercased: in "a%2Fb" the scan stops at index 1 with '2' and 'f'
// and returns true, while "a%20b" passes.
bool has_encoded_separator(std::string_view path) {
  for (std::size_t i = 0; i + 2 < path.size(); ++i) {
    if (path[i] != '%') continue;
    char hi = path[i + 1];
    char lo = static_cast<char>(std::tolower(static_cast<unsigned char>(path[i + 2])));
    if ((hi == '2' && (lo == 'f' || lo == 'e')) || (hi == '5' && lo == 'c')) return true;
  }
  return false;
}

// Checks only; the builders trim the id when they place it in the URL, so " ws1 " passes and is
// sent as "ws1".
CoreResult<void> check_workspace_id(std::string_view workspace_id) {
  if (base::text::is_blank(workspace_id)) {
    return std::unexpected(CoreError::invalid_argument("workspace id is required"));
  }
  return {};
}

// The endpoint is taken as given: callers pass either the fixed "search" or a name already matched
// against kEndpoints.
CoreResult<AuthedCustomRequest> files_request(std::string_view provider,
                                              std::string_view workspace_id,
                                              std::string_view endpoint, QueryPairs query) {
  if (auto ok = validate_bridge_provider(provider); !ok) return std::unexpected(ok.error());
  if (auto ok = check_workspace_id(workspace_id); !ok) return std::unexpected(ok.error());
  return AuthedCustomRequest::create(
      "GET",
      {bridge_provider_segment(provider), "workspaces", std::string(base::text::trim(workspace_id)),
       "files", std::string(endpoint)},
      std::move(query));
}

// Keeps the order and does not merge equal names.
void append(QueryPairs& to, QueryPairs more) {
  for (auto& pair : more) to.push_back(std::move(pair));
}

}  // namespace

// "/srv" counts as absolute, "/" and "//srv" do not. Those two fall through to
// check_workspace_path, which accepts "/" as the root and refuses "//srv" for its leading slash.
bool is_absolute_bridge_path(std::string_view path) {
  return path.size() >= 2 && path[0] == '/' && path[1] != '/';
}

CoreResult<void> check_requested_workspace_path(std::string_view path) {
  if (!is_absolute_bridge_path(path)) return check_workspace_path(path);
  // Measured before the slash is cut off; otherwise a path of 4097 bytes would shrink to 4096 and
  // pass.
  if (path.size() > kMaxWorkspacePathBytes) return std::unexpected(bad_path());
  // The names after the root follow the rules of a relative path.
  return check_workspace_path(path.substr(1));
}

CoreResult<void> check_workspace_path(std::string_view path) {
  // Must come first: front() below needs a non-empty path, and the leading slash rule would refuse
  // "/".
  if (path.empty() || path == "/") return {};
  if (path.size() > kMaxWorkspacePathBytes || !base::text::is_valid_utf8(path)) {
    return std::unexpected(bad_path());
  }
  if (path.front() == '/' || path.front() == '~') return std::unexpected(bad_path());
  // Refuses drive forms such as "C:/x", and with them any name whose second character is a colon
  // after a letter.
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    return std::unexpected(bad_path());
  }
  for (char c : path) {
    // Without the cast, bytes from 0x80 up could be negative as plain char and every non-ASCII
    // name would be refused as a control character.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\') {
      return std::unexpected(bad_path());
    }
  }
  // The name check below compares literal text, so "%2e%2e" would not be recognised there as "..".
  if (has_encoded_separator(path)) return std::unexpected(bad_path());
  // A trailing "/" names the same directory; empty names in between do not count.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t slash = path.find('/', start);
    std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    std::string_view name = path.substr(start, end - start);
    if (name == "." || name == "..") return std::unexpected(bad_path());
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return {};
}

// Unset and blank fields are left out, and the others are sent trimmed in the order of the table.
// The names mix two spellings and are sent exactly as written here.
QueryPairs BridgeWorkspaceRequestContext::query_pairs() const {
  const std::array<std::pair<const char*, const std::optional<std::string>*>, 7> fields = {{
      {"room_id", &room_id},
      {"conversationId", &conversation_id},
      {"source_type", &source_type},
      {"source_id", &source_id},
      {"tunnel_id", &tunnel_id},
      {"source", &source},
      {"executionEnvironmentId", &execution_environment_id},
  }};
  QueryPairs pairs;
  for (const auto& [name, value] : fields) {
    if (!*value) continue;
    std::string_view trimmed = base::text::trim(**value);
    if (!trimmed.empty()) pairs.emplace_back(name, std::string(trimmed));
  }
  return pairs;
}

namespace requests {

// "search" is missing from the list because it takes a keyword instead of a path and has its own
// builder. The path is sent exactly as passed in.
CoreResult<AuthedCustomRequest> bridge_workspace_request(std::string_view provider,
                                                         std::string_view workspace_id,
                                                         std::string_view endpoint,
                                                         std::string_view path) {
  if (auto ok = validate_bridge_provider(provider); !ok) return std::unexpected(ok.error());
  if (auto ok = check_workspace_id(workspace_id); !ok) return std::unexpected(ok.error());
  static constexpr std::array<std::string_view, 7> kEndpoints = {
      "list", "content", "preview", "metadata", "download", "settings", "git-status"};
  if (std::find(kEndpoints.begin(), kEndpoints.end(), endpoint) == kEndpoints.end()) {
    return std::unexpected(CoreError::invalid_argument("invalid bridge workspace endpoint"));
  }
  if (auto ok = check_requested_workspace_path(path); !ok) return std::unexpected(ok.error());
  return files_request(provider, workspace_id, endpoint, {{"path", std::string(path)}});
}

// Builds the plain request for its checks, then reuses its method and segments with a fresh query
// that holds the path and the context pairs.
CoreResult<AuthedCustomRequest> bridge_workspace_request_with_context(
    std::string_view provider, std::string_view workspace_id, std::string_view endpoint,
    std::string_view path, const BridgeWorkspaceRequestContext& context) {
  auto request = bridge_workspace_request(provider, workspace_id, endpoint, path);
  if (!request) return request;
  QueryPairs query{{"path", std::string(path)}};
  append(query, context.query_pairs());
  return AuthedCustomRequest::create(request->method(), request->segments(), std::move(query));
}

CoreResult<AuthedCustomRequest> bridge_workspace_search_request_with_context(
    std::string_view provider, std::string_view workspace_id, std::string_view keyword,
    const BridgeWorkspaceRequestContext& context) {
  if (auto ok = validate_bridge_provider(provider); !ok) return std::unexpected(ok.error());
  if (auto ok = check_workspace_id(workspace_id); !ok) return std::unexpected(ok.error());
  std::string_view trimmed = base::text::trim(keyword);
  // Counted after trimming, so blanks around a keyword of 256 characters do not push it over the
  // limit.
  std::size_t count = base::text::scalar_count(trimmed);
  if (count == 0 || count > kMaxSearchKeywordChars) {
    return std::unexpected(CoreError::invalid_argument(
        "bridge workspace search keyword must be between 1 and 256 characters"));
  }
  QueryPairs query{{"keyword", std::string(trimmed)}};
  append(query, context.query_pairs());
  return files_request(provider, workspace_id, "search", std::move(query));
}

CoreResult<AuthedCustomRequest> bridge_workspace_git_status_request_with_context(
    std::string_view provider, std::string_view workspace_id, std::string_view path,
    const std::optional<std::string>& refresh_token, const BridgeWorkspaceRequestContext& context) {
  QueryPairs query{{"path", std::string(path)}};
  append(query, context.query_pairs());
  // A blank token is left out; any other is sent untrimmed.
  if (refresh_token && !base::text::is_blank(*refresh_token)) {
    query.emplace_back("refresh_token", *refresh_token);
  }
  // This call also validates the path; the query built above is used only if it succeeds.
  auto request = bridge_workspace_request(provider, workspace_id, "git-status", path);
  if (!request) return request;
  return AuthedCustomRequest::create(request->method(), request->segments(), std::move(query));
}

// The path travels in the query, while the text and the revision go in the JSON body. An empty
// expected_revision is still sent, as an empty string.
CoreResult<AuthedCustomRequest> bridge_workspace_write_content_request_with_context(
    std::string_view provider, std::string_view workspace_id, std::string_view path,
    std::string_view content, std::string_view expected_revision,
    const BridgeWorkspaceRequestContext& context) {
  if (auto ok = validate_bridge_provider(provider); !ok) return std::unexpected(ok.error());
  if (auto ok = check_workspace_id(workspace_id); !ok) return std::unexpected(ok.error());
  if (auto ok = check_requested_workspace_path(path); !ok) return std::unexpected(ok.error());
  QueryPairs query{{"path", std::string(path)}};
  append(query, context.query_pairs());
  auto request =
      AuthedCustomRequest::create("PUT",
                                  {bridge_provider_segment(provider), "workspaces",
                                   std::string(base::text::trim(workspace_id)), "files", "content"},
                                  std::move(query));
  if (!request) return request;
  return std::move(*request).with_json_body(base::json::Value::object(
      {{"content", std::string(content)}, {"expectedRevision", std::string(expected_revision)}}));
}

CoreResult<AuthedCustomRequest> bridge_workspace_external_file_request_with_context(
    std::string_view provider, std::string_view workspace_id, std::string_view action,
    std::string_view path, const BridgeWorkspaceRequestContext& context) {
  if (auto ok = validate_bridge_provider(provider); !ok) return std::unexpected(ok.error());
  if (auto ok = check_workspace_id(workspace_id); !ok) return std::unexpected(ok.error());
  // The match is exact and case-sensitive, because the action becomes the last URL segment.
  if (action != "content" && action != "metadata" && action != "download") {
    return std::unexpected(
        CoreError::invalid_argument("invalid bridge workspace external file action"));
  }
  QueryPairs query{{"path", std::string(path)}};
  append(query, context.query_pairs());
  return AuthedCustomRequest::create(
      "GET",
      {bridge_provider_segment(provider), "workspaces", std::string(base::text::trim(workspace_id)),
       "files", "external", std::string(action)},
      std::move(query));
}

// Granting and withdrawing use the same URL and differ only in the method. The room in the URL
// comes from room_id; a room_id set in the context is sent separately, in the query.
CoreResult<AuthedCustomRequest> bridge_workspace_room_authorization_request(
    std::string_view provider, std::string_view workspace_id, std::string_view room_id,
    const BridgeWorkspaceRequestContext& context, bool authorize) {
  if (auto ok = validate_bridge_provider(provider); !ok) return std::unexpected(ok.error());
  if (auto ok = check_workspace_id(workspace_id); !ok) return std::unexpected(ok.error());
  std::string_view room = base::text::trim(room_id);
  if (room.empty()) return std::unexpected(CoreError::invalid_argument("room id is required"));
  return AuthedCustomRequest::create(
      authorize ? "PUT" : "DELETE",
      {bridge_provider_segment(provider), "workspaces", std::string(base::text::trim(workspace_id)),
       "authorized-rooms", std::string(room)},
      context.query_pairs());
}

}  // namespace requests
}  // namespace matrix_core::bridge_workspace
