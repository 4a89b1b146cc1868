#pragma once
// The bridge service's lists of workspaces: one page of the account's workspaces with filters,
// the categories with a count each, the web origin under which a provider's workspaces open in a
// browser, and the upload of one local file into a workspace folder. Builders are pure: they
// check their arguments and return the request or an InvalidArgument error; readers turn an
// answer into the front end's records, dropping workspaces without a usable id or name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/bridge_workspace/records/assistants_bots.hpp"
#include "matrix_core/bridge_workspace/summaries.hpp"
#include "matrix_core/bridge_workspace/workspace_requests.hpp"
#include "matrix_core/error/core_error.hpp"

namespace matrix_core::bridge_workspace {

// Which workspaces of the account a list asks for.
enum class WorkspacePermissionFilter { CanEdit, CreatedByMe, Admin, Editor, Viewer, All };
std::string_view permission_word(WorkspacePermissionFilter filter);

// One page of workspaces as the front end receives it; `total` and `browserOrigin` are left out
// when the answer has none.
struct BridgeWorkspaceListDto {
  std::vector<BridgeWorkspaceSummaryDto> workspaces;
  std::optional<std::uint64_t> total;
  std::optional<std::string> browser_origin;
};

// Answer limits: the sender stops reading past them, and a list of more workspaces fails.
inline constexpr std::uint64_t kWorkspaceListAnswerLimit = 16ull << 20;
inline constexpr std::size_t kMaxListedWorkspaces = 10'000;
inline constexpr std::size_t kMaxWorkspaceCategories = 10'000;

// None for none or a text blank after trimming; else the trimmed text.
std::optional<std::string> normalize_optional_text(std::optional<std::string> text);
// The service's summary as the front end lists it: texts trimmed (blank ones absent), a zero
// upload limit absent, public only for exactly "public"; none when its id or name is absent or
// blank (the caller decides what a record without identity means).
std::optional<BridgeWorkspaceSummaryDto> map_bridge_workspace_summary(
    RawBridgeWorkspaceSummary raw);
// Every summary mapped (dropped ones disappear), total and browser origin kept.
BridgeWorkspaceListDto workspace_list_from_raw(RawBridgeWorkspaceListResponse raw);
// A page the platform's own API answered: every entry kept and its texts as the platform wrote
// them (its reader already required an id and a name); public only for exactly "public".
BridgeWorkspaceListDto workspace_list_as_listed(RawBridgeWorkspaceListResponse raw);

// Faults: Matrix "bridge workspaces list: {}".
CoreResult<BridgeWorkspaceListDto> parse_bridge_workspaces(AuthedResponse answer);
// Faults: Matrix "bridge workspace categories: {}".
CoreResult<BridgeWorkspaceCategoryListDto> parse_bridge_workspace_categories(std::string_view body);
// {"browserOrigin"} or {"browser_origin"} (not both), a text or null, trimmed; none when blank.
// Faults: Matrix "bridge workspace browser origin: {}".
CoreResult<std::optional<std::string>> parse_bridge_workspace_browser_origin(std::string_view body);

// The bridge's answer to an upload.
struct BridgeWorkspaceUploadResult {
  std::string mode;
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
  std::optional<std::uint64_t> files;
  std::optional<std::uint64_t> directories;
  std::optional<std::uint64_t> extracted_bytes;
  std::optional<std::string> stripped_first_directory;
};
inline constexpr std::uint64_t kUploadAnswerLimit = 1ull << 20;
// The eight keys, the four counts and the folder as null when absent. Its path is a workspace
// path (check_workspace_path). Faults: none is described, the caller answers its own error.
CoreResult<BridgeWorkspaceUploadResult> parse_bridge_workspace_upload(std::string_view body);

namespace requests {

// GET P / "workspaces" with "permission", "keyword" (trimmed, when not blank), "page",
// "pageSize", "include_created_by" = "true", then "category" (trimmed, when not blank) or
// "uncategorized" = "true". A page or page size of 0: "bridge workspace page and page size must
// be positive"; a page size above 100: "bridge workspace page size must not exceed 100".
CoreResult<AuthedCustomRequest> bridge_workspaces_list_request(
    std::string_view provider, std::optional<WorkspacePermissionFilter> permission,
    const std::optional<std::string>& keyword, std::optional<std::uint32_t> page,
    std::optional<std::uint32_t> page_size, bool include_created_by,
    const std::optional<std::string>& category, bool uncategorized);
// GET P / "workspaces" / "categories" with "permission" and "keyword" (trimmed, when not blank).
CoreResult<AuthedCustomRequest> bridge_workspace_categories_request(
    std::string_view provider, std::optional<WorkspacePermissionFilter> permission,
    const std::optional<std::string>& keyword);
// GET P / "browser-origin".
CoreResult<AuthedCustomRequest> bridge_workspace_browser_origin_request(std::string_view provider);
// POST P / "workspaces" / {workspace} / "files" / "upload" with "path" (the target folder, held
// to the workspace root), "filename" (trimmed: 1 to 255 characters without NUL, "/" or
// backslash, else "invalid upload filename"), "auto_extract", "strip_first_directory", then the
// context pairs. The caller attaches the bytes.
CoreResult<AuthedCustomRequest> bridge_workspace_upload_request_with_context(
    std::string_view provider, std::string_view workspace_id, std::string_view directory_path,
    std::string_view file_name, bool auto_extract, bool strip_first_directory,
    const BridgeWorkspaceRequestContext& context);

}  // namespace requests
}  // namespace matrix_core::bridge_workspace

namespace base::json {

template <>
struct Codec<matrix_core::bridge_workspace::WorkspacePermissionFilter>
    : UnitEnum<matrix_core::bridge_workspace::WorkspacePermissionFilter> {
  using E = matrix_core::bridge_workspace::WorkspacePermissionFilter;
  static constexpr std::string_view name = "WorkspacePermissionFilter";
  static constexpr std::array texts = {
      text(E::CanEdit, "can_edit"), text(E::CreatedByMe, "created_by_me"),
      text(E::Admin, "admin"),      text(E::Editor, "editor"),
      text(E::Viewer, "viewer"),    text(E::All, "all")};
};
extern template struct UnitEnum<matrix_core::bridge_workspace::WorkspacePermissionFilter>;

template <>
struct Codec<matrix_core::bridge_workspace::BridgeWorkspaceListDto>
    : Record<matrix_core::bridge_workspace::BridgeWorkspaceListDto> {
  using R = matrix_core::bridge_workspace::BridgeWorkspaceListDto;
  static constexpr std::string_view name = "BridgeWorkspaceListDto";
  static constexpr auto fields = Fields{
      field("workspaces", &R::workspaces),
      field("total", &R::total, omit_when_absent),
      field("browserOrigin", &R::browser_origin, omit_when_absent),
  };
};
extern template struct Record<matrix_core::bridge_workspace::BridgeWorkspaceListDto>;

template <>
struct Codec<matrix_core::bridge_workspace::BridgeWorkspaceUploadResult>
    : Record<matrix_core::bridge_workspace::BridgeWorkspaceUploadResult> {
  using R = matrix_core::bridge_workspace::BridgeWorkspaceUploadResult;
  static constexpr std::string_view name = "BridgeWorkspaceUploadResult";
  static constexpr auto fields = Fields{
      field("mode", &R::mode),
      field("path", &R::path),
      field("size", &R::size),
      field("sha256", &R::sha256),
      field("files", &R::files),
      field("directories", &R::directories),
      field("extractedBytes", &R::extracted_bytes),
      field("strippedFirstDirectory", &R::stripped_first_directory),
  };
};
extern template struct Record<matrix_core::bridge_workspace::BridgeWorkspaceUploadResult>;

}  // namespace base::json
