/*
 * Builds the bridge requests that list workspaces, their categories and browser origin, and upload
 * files, and parses the matching answers. The request side validates the provider and its
 * arguments, gathers query pairs and hands the segments to AuthedCustomRequest::create. The answer
 * side reads JSON, applies size limits or path checks where a type needs them, and normalizes the
 * text. Both sides rely on normalize_optional_text, so blank text and absent text mean the same to
 * them; workspace_list_as_listed is the exception and keeps what it was given.
 */
#include "matrix_core/bridge_workspace/workspace_lists.hpp"

#include <fmt/format.h>

#include "base/text/text.hpp"

namespace matrix_core::bridge_workspace {
namespace {

constexpr std::uint32_t kMaxBridgePageSize = 100;
// Counted in Unicode scalars, not bytes, so a valid name may take more than 255 bytes in UTF-8.
constexpr std::size_t kMaxUploadNameChars = 255;

CoreError fault(std::string_view label, std::string_view cause) {
  return CoreError::matrix(fmt::format("{}: {}", label, cause));
}

std::optional<std::string> trimmed_text(const std::optional<std::string>& text) {
  return normalize_optional_text(text);
}

// The browser origin, under either of its two keys.
struct RawBrowserOrigin {
  std::optional<std::string> origin;
};

}  // namespace
}  // namespace matrix_core::bridge_workspace

// A specialization must stand in a namespace enclosing the template, hence the closing and
// reopening of matrix_core around it. It also has to come before the first read of
// RawBrowserOrigin, or the compiler would already have chosen the general codec there. The type
// stays reachable because its unnamed namespace belongs to this source file.
template <>
struct base::json::Codec<matrix_core::bridge_workspace::RawBrowserOrigin>
    : base::json::Record<matrix_core::bridge_workspace::RawBrowserOrigin> {
  using R = matrix_core::bridge_workspace::RawBrowserOrigin;
  static constexpr std::string_view name = "BridgeWorkspaceBrowserOriginDto";
  static constexpr auto fields = Fields{
      field("browserOrigin", &R::origin, alias("browser_origin") | defaulted),
  };
};

namespace matrix_core::bridge_workspace {

std::string_view permission_word(WorkspacePermissionFilter filter) {
  switch (filter) {
    case WorkspacePermissionFilter::CanEdit:
      return "can_edit";
    case WorkspacePermissionFilter::CreatedByMe:
      return "created_by_me";
    case WorkspacePermissionFilter::Admin:
      return "admin";
    case WorkspacePermissionFilter::Editor:
      return "editor";
    case WorkspacePermissionFilter::Viewer:
      return "viewer";
    case WorkspacePermissionFilter::All:
      return "all";
  }
  // Reached only by a value that matches none of the cases. The switch has no default, which lets
  // compilers warn when a new filter lacks its word.
  return "all";
}

// "  a " becomes "a", while "   " becomes nullopt. The result is a fresh string because the
// trimmed view points into the parameter, which ends with the call.
std::optional<std::string> normalize_optional_text(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = base::text::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// An id and a name that are both non-blank are required; without either the summary is refused as
// a whole. The other texts are optional and become unset when blank.
std::optional<BridgeWorkspaceSummaryDto> map_bridge_workspace_summary(
    RawBridgeWorkspaceSummary raw) {
  auto id = normalize_optional_text(std::move(raw.id));
  auto name = normalize_optional_text(std::move(raw.name));
  if (!id || !name) return std::nullopt;
  BridgeWorkspaceSummaryDto out;
  out.id = std::move(*id);
  out.name = std::move(*name);
  out.tunnel_id = normalize_optional_text(std::move(raw.tunnel_id));
  out.source_type = normalize_optional_text(std::move(raw.source_type));
  out.source_id = normalize_optional_text(std::move(raw.source_id));
  // A limit of zero is left unset, so callers see either a positive limit or none.
  if (raw.upload_max_bytes && *raw.upload_max_bytes > 0)
    out.upload_max_bytes = raw.upload_max_bytes;
  // Exactly "public": any other spelling, a blank one or none is private.
  out.visibility =
      raw.visibility == "public" ? WorkspaceVisibility::Public : WorkspaceVisibility::Private;
  out.browser_url = normalize_optional_text(std::move(raw.browser_url));
  out.last_visited_at = normalize_optional_text(std::move(raw.last_visited_at));
  out.created_by_current_user = raw.created_by_current_user;
  out.member_count = raw.member_count;
  out.updated_at = normalize_optional_text(std::move(raw.updated_at));
  out.category = normalize_optional_text(std::move(raw.category));
  return out;
}

BridgeWorkspaceListDto workspace_list_from_raw(RawBridgeWorkspaceListResponse raw) {
  BridgeWorkspaceListDto out;
  // value_or returns a vector of its own, which the loop keeps alive, so moving out of its
  // elements does not touch raw. An absent list simply gives no rounds.
  for (auto& summary : raw.workspaces.value_or(std::vector<RawBridgeWorkspaceSummary>{})) {
    if (auto normalized = map_bridge_workspace_summary(std::move(summary))) {
      out.workspaces.push_back(std::move(*normalized));
    }
  }
  // Taken from the answer, not recounted: if 3 are reported and one has a blank name, total stays
  // 3 beside 2 workspaces.
  out.total = raw.total;
  out.browser_origin = normalize_optional_text(std::move(raw.browser_origin));
  return out;
}

// Keeps each summary, in order, where workspace_list_from_raw may drop some. A missing id or name
// becomes an empty string, texts stay untrimmed and a zero upload limit is preserved, so callers
// must cope with those values. Only the visibility is interpreted, by the same exact match.
BridgeWorkspaceListDto workspace_list_as_listed(RawBridgeWorkspaceListResponse raw) {
  BridgeWorkspaceListDto out;
  for (auto& summary : raw.workspaces.value_or(std::vector<RawBridgeWorkspaceSummary>{})) {
    BridgeWorkspaceSummaryDto entry;
    entry.id = std::move(summary.id).value_or(std::string());
    entry.name = std::move(summary.name).value_or(std::string());
    entry.tunnel_id = std::move(summary.tunnel_id);
    entry.source_type = std::move(summary.source_type);
    entry.source_id = std::move(summary.source_id);
    entry.upload_max_bytes = summary.upload_max_bytes;
    entry.visibility =
        summary.visibility == "public" ? WorkspaceVisibility::Public : WorkspaceVisibility::Private;
    entry.browser_url = std::move(summary.browser_url);
    entry.last_visited_at = std::move(summary.last_visited_at);
    entry.created_by_current_user = summary.created_by_current_user;
    entry.member_count = summary.member_count;
    entry.updated_at = std::move(summary.updated_at);
    entry.category = std::move(summary.category);
    out.workspaces.push_back(std::move(entry));
  }
  out.total = raw.total;
  out.browser_origin = std::move(raw.browser_origin);
  return out;
}

CoreResult<BridgeWorkspaceListDto> parse_bridge_workspaces(AuthedResponse answer) {
  constexpr std::string_view kLabel = "bridge workspaces list";
  auto read = base::json::read<RawBridgeWorkspaceListResponse>(answer.body);
  if (!read) return std::unexpected(fault(kLabel, read.error().message));
  // Tested before conversion, so summaries that would be dropped count as well. A missing list
  // passes and ends as an empty one.
  if (read->workspaces && read->workspaces->size() > kMaxListedWorkspaces) {
    return std::unexpected(
        fault(kLabel, fmt::format("the answer lists {} workspaces, more than {}",
                                  read->workspaces->size(), kMaxListedWorkspaces)));
  }
  return workspace_list_from_raw(std::move(*read));
}

CoreResult<BridgeWorkspaceCategoryListDto> parse_bridge_workspace_categories(
    std::string_view body) {
  constexpr std::string_view kLabel = "bridge workspace categories";
  auto read = base::json::read<BridgeWorkspaceCategoryListDto>(body);
  if (!read) return std::unexpected(fault(kLabel, read.error().message));
  // Too many categories fail the answer; the list is not cut short.
  if (read->categories.size() > kMaxWorkspaceCategories) {
    return std::unexpected(
        fault(kLabel, fmt::format("the answer lists {} categories, more than {}",
                                  read->categories.size(), kMaxWorkspaceCategories)));
  }
  return std::move(*read);
}

// The two layers differ: an error means the body could not be read, while success holding nullopt
// means that the origin was absent or blank.
CoreResult<std::optional<std::string>> parse_bridge_workspace_browser_origin(
    std::string_view body) {
  constexpr std::string_view kLabel = "bridge workspace browser origin";
  auto read = base::json::read<RawBrowserOrigin>(body);
  if (!read) return std::unexpected(fault(kLabel, read.error().message));
  return trimmed_text(read->origin);
}

CoreResult<BridgeWorkspaceUploadResult> parse_bridge_workspace_upload(std::string_view body) {
  auto read = base::json::read<BridgeWorkspaceUploadResult>(body);
  if (!read) return std::unexpected(fault("bridge workspace upload", read.error().message));
  // The path comes from the answer, so it gets the same check as a path that a caller supplies.
  if (!check_workspace_path(read->path)) {
    return std::unexpected(fault("bridge workspace upload", "the path leaves the workspace"));
  }
  return std::move(*read);
}

namespace requests {
namespace {

// Callers pass only the segments below the provider: {"workspaces", "categories"} gets the
// provider's segment put in front. Validation comes before that segment is built.
CoreResult<AuthedCustomRequest> provider_request(std::string_view provider,
                                                 std::vector<std::string> below, QueryPairs query) {
  if (auto ok = validate_bridge_provider(provider); !ok) return std::unexpected(ok.error());
  below.insert(below.begin(), bridge_provider_segment(provider));
  return AuthedCustomRequest::create("GET", std::move(below), std::move(query));
}

// A blank keyword adds no pair, and a kept one is sent trimmed. Pairs go out in the order they are
// added.
void add_filter_pairs(QueryPairs& query, std::optional<WorkspacePermissionFilter> permission,
                      const std::optional<std::string>& keyword) {
  if (permission) query.emplace_back("permission", std::string(permission_word(*permission)));
  if (auto k = trimmed_text(keyword)) query.emplace_back("keyword", std::move(*k));
}

}  // namespace

CoreResult<AuthedCustomRequest> bridge_workspaces_list_request(
    std::string_view provider, std::optional<WorkspacePermissionFilter> permission,
    const std::optional<std::string>& keyword, std::optional<std::uint32_t> page,
    std::optional<std::uint32_t> page_size, bool include_created_by,
    const std::optional<std::string>& category, bool uncategorized) {
  // provider_request validates again, but testing here reports a bad provider ahead of any paging
  // error.
  if (auto ok = validate_bridge_provider(provider); !ok) return std::unexpected(ok.error());
  // An unset optional does not equal 0, so leaving out the page or size passes and only an
  // explicit zero is refused.
  if (page == 0u || page_size == 0u) {
    return std::unexpected(
        CoreError::invalid_argument("bridge workspace page and page size must be positive"));
  }
  if (page_size && *page_size > kMaxBridgePageSize) {
    return std::unexpected(
        CoreError::invalid_argument("bridge workspace page size must not exceed 100"));
  }
  QueryPairs query;
  add_filter_pairs(query, permission, keyword);
  if (page) query.emplace_back("page", std::to_string(*page));
  if (page_size) query.emplace_back("pageSize", std::to_string(*page_size));
  if (include_created_by) query.emplace_back("include_created_by", "true");
  // A category takes precedence over uncategorized, and the two are not sent together. A blank
  // category counts as none, so " " with uncategorized set sends uncategorized=true.
  if (auto c = trimmed_text(category)) {
    query.emplace_back("category", std::move(*c));
  } else if (uncategorized) {
    query.emplace_back("uncategorized", "true");
  }
  return provider_request(provider, {"workspaces"}, std::move(query));
}

CoreResult<AuthedCustomRequest> bridge_workspace_categories_request(
    std::string_view provider, std::optional<WorkspacePermissionFilter> permission,
    const std::optional<std::string>& keyword) {
  QueryPairs query;
  add_filter_pairs(query, permission, keyword);
  return provider_request(provider, {"workspaces", "categories"}, std::move(query));
}

CoreResult<AuthedCustomRequest> bridge_workspace_browser_origin_request(std::string_view provider) {
  return provider_request(provider, {"browser-origin"}, {});
}

CoreResult<AuthedCustomRequest> bridge_workspace_upload_request_with_context(
    std::string_view provider, std::string_view workspace_id, std::string_view directory_path,
    std::string_view file_name, bool auto_extract, bool strip_first_directory,
    const BridgeWorkspaceRequestContext& context) {
  if (auto ok = validate_bridge_provider(provider); !ok) return std::unexpected(ok.error());
  if (base::text::is_blank(workspace_id)) {
    return std::unexpected(CoreError::invalid_argument("workspace id is required"));
  }
  std::string_view name = base::text::trim(file_name);
  std::size_t chars = base::text::scalar_count(name);
  // The explicit length 3 makes the set include the NUL character; built from the literal alone,
  // the view would end before it. Slashes of either kind are refused so that the name cannot act
  // as a path, and the directory is sent in its own pair.
  if (chars == 0 || chars > kMaxUploadNameChars || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return std::unexpected(CoreError::invalid_argument("invalid upload filename"));
  }
  // Checked and sent as given, without the trimming that the file name and workspace id get.
  if (auto ok = check_workspace_path(directory_path); !ok) return std::unexpected(ok.error());
  QueryPairs query{{"path", std::string(directory_path)},
                   {"filename", std::string(name)},
                   {"auto_extract", auto_extract ? "true" : "false"},
                   {"strip_first_directory", strip_first_directory ? "true" : "false"}};
  // Appended after the upload's own pairs, without merging equal keys.
  for (auto& pair : context.query_pairs()) query.push_back(std::move(pair));
  // create also tests the workspace id as a path segment, so an id of ".." fails there although it
  // is not blank. Slashes in the directory are encoded when the URL is built: "a/b" is sent as
  // path=a%2Fb.
  return AuthedCustomRequest::create(
      "POST",
      {bridge_provider_segment(provider), "workspaces", std::string(base::text::trim(workspace_id)),
       "files", "upload"},
      std::move(query));
}

}  // namespace requests
}  // namespace matrix_core::bridge_workspace

// These stand outside matrix_core because they instantiate templates of base::json.
// RawBrowserOrigin needs no such line, as its codec is used only in this source file and is
// instantiated on use.
template struct base::json::UnitEnum<matrix_core::bridge_workspace::WorkspacePermissionFilter>;
template struct base::json::Record<matrix_core::bridge_workspace::BridgeWorkspaceListDto>;
template struct base::json::Record<matrix_core::bridge_workspace::BridgeWorkspaceUploadResult>;
