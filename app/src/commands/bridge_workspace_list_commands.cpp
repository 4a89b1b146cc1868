// The account's bridge workspaces as the workspace pages list them: one page with filters, the
// categories with their counts, and the web origin of a provider's workspace site. A source type
// of exactly "wexel" or "tovra" asks that platform's own API; anything else asks the provider's
// bridge service through the homeserver.
#include "app/commands/bridge_explorer_commands.hpp"
#include "app/commands/app_state.hpp"
#include "app/ipc/error_object.hpp"
#include "base/json/codec.hpp"
#include "base/log/log.hpp"
#include "base/text/text.hpp"
#include "bridge_explorer_frame.hpp"
#include "matrix_core/bridge_workspace/workspace_lists.hpp"
#include "matrix_core/platform_api/direct_reads.hpp"
#include "matrix_core/platform_api/platform_client.hpp"

namespace app::commands {
namespace {

using ipc::Outcome;
using matrix_core::CoreError;
namespace bw = matrix_core::bridge_workspace;
namespace pa = matrix_core::platform_api;
using bw::WorkspacePermissionFilter;

constexpr std::string_view kLog = "app::commands";
constexpr std::uint32_t kDirectDefaultPageSize = 3000;
constexpr std::uint32_t kDirectMaxPageSize = 3000;

std::optional<std::string> platform_of(const std::optional<std::string>& source_type) {
  if (source_type == "wexel" || source_type == "tovra") return source_type;
  return std::nullopt;
}

std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text || base::text::is_blank(*text)) return std::nullopt;
  return std::string(base::text::trim(*text));
}

void log_start(std::string_view message, const std::string& provider,
               const std::optional<std::string>& source_type, bool direct) {
  base::log::info(kLog, message,
                  {{"provider", provider},
                   {"source_type", source_type.value_or("")},
                   {"direct", direct ? "true" : "false"}});
}

std::expected<pa::PlatformClient, std::string> platform_client(const ipc::Call& call,
                                                               const matrix_core::MatrixCore& core) {
  auto state = call.state<AppState>();
  if (!state) return std::unexpected(state.error());
  return pa::PlatformClient::for_core(core, (*state)->platform_sessions);
}

// One GET of the bridge service through the signed-in account, its answer read by `parse`.
template <class Parse>
base::Task<Outcome> bridge_read(std::shared_ptr<ipc::Call> call,
                                matrix_core::CoreResult<matrix_core::AuthedCustomRequest> request,
                                std::string label, Parse parse) {
  auto taking = active_call(*call);
  auto active = co_await std::move(taking);
  if (!active) co_return std::unexpected(active.error());
  if (!request) co_return core_failure(request.error());
  auto sending = bridge_explorer::send(*active, std::move(*request), std::move(label),
                                       bw::kWorkspaceListAnswerLimit);
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(answer.error());
  co_return parse(answer->body);
}

// The leading arguments of both lists: the provider, the permission filter and the keyword.
struct ListFilters {
  std::string provider;
  std::optional<WorkspacePermissionFilter> permission;
  std::optional<std::string> keyword;

  std::optional<std::string> permission_text() const {
    return permission.transform(
        [](WorkspacePermissionFilter f) { return std::string(bw::permission_word(f)); });
  }
};

std::expected<ListFilters, std::string> read_filters(const ipc::Call& call) {
  auto provider = call.args.required<std::string>("provider");
  if (!provider) return ipc::fail_text(provider.error());
  auto permission = call.args.optional<WorkspacePermissionFilter>("permissionFilter");
  if (!permission) return ipc::fail_text(permission.error());
  auto keyword = call.args.optional<std::string>("keyword");
  if (!keyword) return ipc::fail_text(keyword.error());
  return ListFilters{std::move(*provider), *permission, std::move(*keyword)};
}

template <class T>
Outcome written(const matrix_core::CoreResult<T>& result) {
  return ipc::core_outcome(result, [](const T& value) { return base::json::to_json(value); });
}

base::Task<Outcome> bridge_workspaces_list(std::shared_ptr<ipc::Call> call) {
  auto filters = read_filters(*call);
  if (!filters) co_return std::unexpected(filters.error());
  auto page = call->args.optional<std::uint32_t>("page");
  if (!page) co_return ipc::fail_text(page.error());
  auto page_size = call->args.optional<std::uint32_t>("pageSize");
  if (!page_size) co_return ipc::fail_text(page_size.error());
  auto include_created_by = call->args.optional<bool>("includeCreatedBy");
  if (!include_created_by) co_return ipc::fail_text(include_created_by.error());
  auto category = call->args.optional<std::string>("category");
  if (!category) co_return ipc::fail_text(category.error());
  auto uncategorized = call->args.optional<bool>("uncategorized");
  if (!uncategorized) co_return ipc::fail_text(uncategorized.error());
  auto source_type = call->args.optional<std::string>("sourceType");
  if (!source_type) co_return ipc::fail_text(source_type.error());

  auto platform = platform_of(*source_type);
  log_start("loading workspace list", filters->provider, *source_type, platform.has_value());
  if (!platform) {
    auto request = bw::requests::bridge_workspaces_list_request(
        filters->provider, filters->permission, filters->keyword, *page, *page_size,
        include_created_by->value_or(false), *category, uncategorized->value_or(false));
    auto reading = bridge_read(call, std::move(request), "bridge workspaces list",
                               [](std::string_view body) {
                                 return written(bw::parse_bridge_workspaces(body));
                               });
    co_return co_await std::move(reading);
  }
  std::uint32_t direct_page = page->value_or(1);
  std::uint32_t direct_size = page_size->value_or(kDirectDefaultPageSize);
  if (direct_page == 0) {
    co_return core_failure(CoreError::invalid_argument("bridge workspace page must be positive"));
  }
  if (direct_size == 0 || direct_size > kDirectMaxPageSize) {
    co_return core_failure(CoreError::invalid_argument(fmt::format(
        "bridge workspace page size must be between 1 and {}", kDirectMaxPageSize)));
  }
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto api = platform_client(*call, *core);
  if (!api) co_return ipc::fail_text(api.error());
  pa::WorkspaceListRequest request{
      .permission_filter = filters->permission_text(),
      .keyword = trimmed(filters->keyword),
      .page = direct_page,
      .page_size = direct_size,
      .include_created_by = include_created_by->value_or(false),
      .category = trimmed(*category),
      .uncategorized = uncategorized->value_or(false)};
  auto listing = pa::direct_workspaces_list(*api, *platform, std::move(request));
  auto raw = co_await std::move(listing);
  if (!raw) co_return core_failure(raw.error());
  co_return base::json::to_json(bw::workspace_list_from_raw(std::move(*raw)));
}

base::Task<Outcome> bridge_workspace_categories_list(std::shared_ptr<ipc::Call> call) {
  auto filters = read_filters(*call);
  if (!filters) co_return std::unexpected(filters.error());
  auto source_type = call->args.optional<std::string>("sourceType");
  if (!source_type) co_return ipc::fail_text(source_type.error());

  auto platform = platform_of(*source_type);
  log_start("loading workspace categories", filters->provider, *source_type,
            platform.has_value());
  if (!platform) {
    auto request = bw::requests::bridge_workspace_categories_request(
        filters->provider, filters->permission, filters->keyword);
    auto reading = bridge_read(call, std::move(request), "bridge workspace categories",
                               [](std::string_view body) {
                                 return written(bw::parse_bridge_workspace_categories(body));
                               });
    co_return co_await std::move(reading);
  }
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto api = platform_client(*call, *core);
  if (!api) co_return ipc::fail_text(api.error());
  auto counting = pa::direct_workspace_categories(*api, *platform, filters->permission_text(),
                                                  trimmed(filters->keyword));
  co_return written(co_await std::move(counting));
}

base::Task<Outcome> bridge_workspace_browser_origin(std::shared_ptr<ipc::Call> call) {
  auto provider = call->args.required<std::string>("provider");
  if (!provider) co_return ipc::fail_text(provider.error());
  auto request = bw::requests::bridge_workspace_browser_origin_request(*provider);
  auto reading = bridge_read(call, std::move(request), "bridge workspace browser origin",
                             [](std::string_view body) -> Outcome {
                               auto origin = bw::parse_bridge_workspace_browser_origin(body);
                               if (!origin) return core_failure(origin.error());
                               if (!*origin) return std::string("{}");
                               std::string out = R"({"browserOrigin":)";
                               base::json::write_string(out, **origin);
                               return out + "}";
                             });
  co_return co_await std::move(reading);
}

}  // namespace

void register_bridge_workspace_list_commands(ipc::CommandTable& table) {
  table.add_async("bridge_workspaces_list", bridge_workspaces_list);
  table.add_async("bridge_workspace_categories_list", bridge_workspace_categories_list);
  table.add_async("bridge_workspace_browser_origin", bridge_workspace_browser_origin);
}

}  // namespace app::commands
