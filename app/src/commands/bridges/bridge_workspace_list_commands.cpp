// The account's bridge workspaces as the workspace pages list them: one page with filters, the
// categories with their counts, and the web origin of a provider's workspace site. A source type
// of exactly "wexel" or "tovra" asks that platform's own API; anything else asks the provider's
// bridge service through the homeserver.
#include "app/commands/bridges/bridge_explorer_commands.hpp"
#include "app/commands/core/app_state.hpp"
#include "app/commands/workspaces/workspace_lifecycle_contract.hpp"
#include "app/ipc/error_object.hpp"
#include "base/json/codec.hpp"
#include "base/log/log.hpp"
#include "base/text/text.hpp"
#include "bridge_explorer_frame.hpp"
#include "matrix_core/bridge_workspace/workspace_lists.hpp"
#include "matrix_core/client/bridge_facade/assistant_service.hpp"
#include "matrix_core/platform_api/direct_reads.hpp"
#include "matrix_core/platform_api/platform_client.hpp"

namespace app::commands {
namespace {

using namespace workspace_lifecycle_contract;
template <class T>
using Reply = ipc::Reply<T>;
using matrix_core::CoreError;
namespace bw = matrix_core::bridge_workspace;
namespace pa = matrix_core::platform_api;
using bw::WorkspacePermissionFilter;

constexpr std::string_view kLog = "app::commands";
// Default and maximum are equal, so a direct request that names no page size gets the largest page
// allowed. Neither value is applied to the bridge route.
constexpr std::uint32_t kDirectDefaultPageSize = 3000;
constexpr std::uint32_t kDirectMaxPageSize = 3000;

// Decides the route for the list and the categories: a value means the platform's own API, none
// means the bridge. The match is exact, so "Tovra" or a missing source type gives none.
std::optional<std::string> platform_of(const std::optional<std::string>& source_type) {
  if (source_type == "wexel" || source_type == "tovra") return source_type;
  return std::nullopt;
}

// Makes a blank filter the same as an absent one for the direct calls: "  docs " becomes "docs",
// while "   " becomes none and so does not filter by an empty text.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text || base::text::is_blank(*text)) return std::nullopt;
  return std::string(base::text::trim(*text));
}

// Takes the provider and source type by reference, so it must run before a handler moves them; a
// missing source type is logged as empty text.
void log_start(std::string_view message, const std::string& provider,
               const std::optional<std::string>& source_type, bool direct) {
  base::log::info(kLog, message,
                  {{"provider", provider},
                   {"source_type", source_type.value_or("")},
                   {"direct", direct}});
}

// The error is the text of the missing application state, which the handlers wrap in fail_text.
std::expected<pa::PlatformClient, std::string> platform_client(const ipc::Call& call,
                                                               const matrix_core::MatrixCore& core) {
  auto state = call.state<AppState>();
  if (!state) return std::unexpected(state.error());
  return pa::PlatformClient::for_core(core, (*state)->platform_sessions);
}

// The direct API takes the permission as a word. No filter stays none, so it is not turned into a
// word of its own.
std::optional<std::string> permission_text(std::optional<WorkspacePermissionFilter> permission) {
  return permission.transform(
      [](WorkspacePermissionFilter f) { return std::string(bw::permission_word(f)); });
}

// One GET of the bridge service through the signed-in account, its answer handed to `parse`.
template <class T, class Parse>
base::Task<Reply<T>> bridge_read(std::shared_ptr<ipc::Call> call,
                                 matrix_core::CoreResult<matrix_core::AuthedCustomRequest> request,
                                 std::string label, Parse parse) {
  // The account is checked before the request's own error is looked at, so when both fail the
  // caller sees the account's error.
  auto taking = active_call(*call);
  auto active = co_await std::move(taking);
  if (!active) co_return std::unexpected(active.error());
  if (!request) co_return core_failure(request.error());
  // The answer's size is bounded by the limit shared by the workspace lists.
  auto sending = bridge_explorer::send(*active, std::move(*request), std::move(label),
                                       bw::kWorkspaceListAnswerLimit);
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(answer.error());
  // The parser gets status and body together and decides what counts as a failure; its CoreError
  // is turned into the error object below.
  matrix_core::CoreResult<T> read =
      parse(matrix_core::AuthedResponse{.status = answer->status, .body = std::move(answer->body)});
  if (!read) co_return core_failure(read.error());
  co_return std::move(*read);
}

// Lists one page of workspaces. The page and size checks and the trimming of filters are done here
// for the direct route only.
base::Task<Reply<bw::BridgeWorkspaceListDto>> bridge_workspaces_list(
    std::shared_ptr<ipc::Call> call, WorkspaceListRequest request) {
  auto platform = platform_of(request.source_type);
  log_start("loading workspace list", request.provider, request.source_type,
            platform.has_value());
  if (!platform) {
    // Page, size, keyword and category are passed as they came, absent ones included; just the two
    // flags default to false. The builder may return an error, which bridge_read reports.
    auto bridge_request = bw::requests::bridge_workspaces_list_request(
        request.provider, request.permission_filter, request.keyword, request.page,
        request.page_size, request.include_created_by.value_or(false), request.category,
        request.uncategorized.value_or(false));
    auto reading = bridge_read<bw::BridgeWorkspaceListDto>(
        call, std::move(bridge_request), "bridge workspaces list",
        bw::parse_bridge_workspaces);
    co_return co_await std::move(reading);
  }
  std::uint32_t direct_page = request.page.value_or(1);
  std::uint32_t direct_size = request.page_size.value_or(kDirectDefaultPageSize);
  // Pages count from 1: a missing page became 1 above, so 0 can only be an explicit request and is
  // refused.
  if (direct_page == 0) {
    co_return core_failure(CoreError::invalid_argument("bridge workspace page must be positive"));
  }
  // Sizes 1 to 3000 pass, 0 and 3001 are refused. Both checks come before the core is asked for,
  // so bad arguments fail without any request being sent.
  if (direct_size == 0 || direct_size > kDirectMaxPageSize) {
    co_return core_failure(CoreError::invalid_argument(fmt::format(
        "bridge workspace page size must be between 1 and {}", kDirectMaxPageSize)));
  }
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto api = platform_client(*call, *core);
  if (!api) co_return ipc::fail_text(api.error());
  // The provider is left out, since the platform itself is named in the call below.
  pa::WorkspaceListRequest direct{
      .permission_filter = permission_text(request.permission_filter),
      .keyword = trimmed(request.keyword),
      .page = direct_page,
      .page_size = direct_size,
      .include_created_by = request.include_created_by.value_or(false),
      .category = trimmed(request.category),
      .uncategorized = request.uncategorized.value_or(false)};
  auto listing = pa::direct_workspaces_list(*api, *platform, std::move(direct));
  auto raw = co_await std::move(listing);
  if (!raw) co_return core_failure(raw.error());
  // Converts the platform's listing into the type the bridge route returns, so the page handles
  // one shape whichever route answered.
  co_return bw::workspace_list_as_listed(std::move(*raw));
}

// Takes the same two routes as the workspace list, but without paging, so there are no ranges to
// check.
base::Task<Reply<matrix_core::BridgeWorkspaceCategoryListDto>> bridge_workspace_categories_list(
    std::shared_ptr<ipc::Call> call, CategoriesRequest request) {
  auto platform = platform_of(request.source_type);
  log_start("loading workspace categories", request.provider, request.source_type,
            platform.has_value());
  if (!platform) {
    auto bridge_request = bw::requests::bridge_workspace_categories_request(
        request.provider, request.permission_filter, request.keyword);
    auto reading = bridge_read<matrix_core::BridgeWorkspaceCategoryListDto>(
        call, std::move(bridge_request), "bridge workspace categories",
        [](matrix_core::AuthedResponse answer) {
          // Adapts a parser that takes just the body to the whole response that bridge_read hands
          // over.
          return bw::parse_bridge_workspace_categories(answer.body);
        });
    co_return co_await std::move(reading);
  }
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto api = platform_client(*call, *core);
  if (!api) co_return ipc::fail_text(api.error());
  // Permission and keyword are prepared as for the direct workspace list, so the same input means
  // the same filter in both.
  auto counting = pa::direct_workspace_categories(
      *api, *platform, permission_text(request.permission_filter), trimmed(request.keyword));
  auto counted = co_await std::move(counting);
  if (!counted) co_return core_failure(counted.error());
  co_return std::move(*counted);
}

// Asks through the core by provider alone; the request's source type plays no part, so there is no
// direct route.
base::Task<Reply<BrowserOriginAnswer>> bridge_workspace_browser_origin(
    std::shared_ptr<ipc::Call> call, ProviderRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto asking =
      matrix_core::get_bridge_workspace_browser_origin(*core, std::move(request.provider));
  auto origin = co_await std::move(asking);
  if (!origin) co_return core_failure(origin.error());
  // Wraps the bare origin in the record that the contract declares as this command's answer.
  co_return BrowserOriginAnswer{std::move(*origin)};
}

}  // namespace

// Binds the three handlers, which are local to this source file, to their contract entries.
void register_bridge_workspace_list_commands(ipc::CommandTable& table) {
  table.add(kListWorkspaces, bridge_workspaces_list);
  table.add(kListCategories, bridge_workspace_categories_list);
  table.add(kGetBrowserOrigin, bridge_workspace_browser_origin);
}

}  // namespace app::commands
