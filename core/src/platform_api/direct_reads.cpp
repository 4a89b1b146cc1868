// The direct reads of bots, workspaces and categories; the task reads are in direct_task_reads.cpp.
#include "matrix_core/platform_api/direct_reads.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <asio/this_coro.hpp>
#include <set>

#include "base/runtime/spawn.hpp"
#include "platform_api/concurrent_reads.hpp"
#include "base/text/text.hpp"
#include "links.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/platform_facade/platform_envelope.hpp"
#include "matrix_core/client/platform_facade/platform_profile.hpp"
#include "matrix_core/client/tasks_direct/task_pages.hpp"

namespace matrix_core::platform_api {
namespace {

namespace log = base::log;
namespace wd = client::workspaces_direct;
namespace td = client::tasks_direct;
using client::platform_facade::into_inner;
using client::platform_facade::PlatformEnvelope;

constexpr std::string_view kTarget = log::targets::kCore;
constexpr std::uint32_t kCategoryPageSize = 100;
constexpr std::uint32_t kMaxCategoryPages = 100;

}  // namespace

CoreResult<QueryPairs> workspace_list_query(const std::optional<std::string>& permission_filter,
                                            const std::optional<std::string>& keyword,
                                            std::uint32_t page, std::uint32_t page_size,
                                            const std::optional<std::string>& category,
                                            bool uncategorized) {
  QueryPairs query = {{"page", std::to_string(page)}, {"pageSize", std::to_string(page_size)}};
  if (permission_filter) {
    const std::string& f = *permission_filter;
    if (f == "can_edit")
      query.emplace_back("minRole", "editor");
    else if (f == "created_by_me")
      query.emplace_back("createdByMe", "true");
    else if (f == "admin" || f == "editor" || f == "viewer")
      query.emplace_back("role", f);
    else if (f == "all")
      query.emplace_back("membershipType", "all");
    else
      return std::unexpected(CoreError::invalid_argument("invalid permission filter"));
  }
  if (keyword) query.emplace_back("keyword", *keyword);
  if (category)
    query.emplace_back("category", *category);
  else if (uncategorized)
    query.emplace_back("uncategorized", "true");
  return query;
}

QueryPairs bot_query(std::string_view scope) {
  return {
      {"page", "1"}, {"pageSize", "3000"}, {"usedOnly", "false"}, {"scope", std::string(scope)}};
}

std::vector<WexelBotDto> merge_bots(std::vector<wd::UpstreamBot> owned,
                                    std::vector<wd::UpstreamBot> marketplace,
                                    const base::url::Url& api_base) {
  std::vector<WexelBotDto> out;
  std::set<std::string> taken;
  // Icons are named relative to the platform's origin, not below the API's path.
  std::optional<base::url::Url> origin;
  if (auto own = api_base.origin(); !own.is_opaque()) {
    if (auto parsed = base::url::Url::parse(own.serialize() + "/")) origin = std::move(*parsed);
  }
  auto add = [&](wd::UpstreamBot& bot, const char* scope) {
    if (!taken.insert(bot.id).second) return;
    WexelBotDto dto;
    dto.id = std::move(bot.id);
    dto.name = std::move(bot.name);
    dto.description = bot.description.value_or("");
    if (bot.category) dto.category = WexelCategoryDto{.name = std::move(bot.category->name)};
    dto.connected = false;
    dto.assistant_scope = scope;
    // A blank icon names no picture (it would resolve to the origin itself).
    if (std::string_view icon_text = bot.icon ? base::text::trim(*bot.icon) : "";
        !icon_text.empty() && origin) {
      auto icon = base::url::Url::parse(icon_text, &*origin);
      if (icon && (icon->scheme() == "http" || icon->scheme() == "https"))
        dto.avatar_url = icon->href();
    }
    for (const auto& tag : bot.tags.value_or(std::vector<base::json::Value>{})) {
      if (!tag.as_string()) continue;
      std::string_view t = base::text::trim(*tag.as_string());
      if (!t.empty()) dto.tags.emplace_back(t);
    }
    out.push_back(std::move(dto));
  };
  for (auto& bot : owned) {
    if (bot.is_published == std::optional<bool>(true)) add(bot, "owned");
  }
  for (auto& bot : marketplace) add(bot, "marketplace");
  return out;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

RawBridgeWorkspaceListResponse map_workspace_page(wd::WorkspacePage page, std::string_view platform,
                                                  const base::url::Url& api_base,
                                                  const std::optional<std::string>& caller_id) {
  RawBridgeWorkspaceListResponse out;
  bool tovra = platform == kTovra;
  std::string origin = api_base.origin().serialize();
  std::vector<RawBridgeWorkspaceSummary> list;
  std::uint64_t count = page.workspaces.size();
  for (auto& ws : page.workspaces) {
    RawBridgeWorkspaceSummary s;
    if (tovra) s.browser_url = origin + "/workspaces/" + path_segment(ws.id);
    if (ws.created_by && caller_id) s.created_by_current_user = *ws.created_by == *caller_id;
    s.id = std::move(ws.id);
    s.name = std::move(ws.name);
    s.source_type = std::string(platform);
    s.source_id = std::string(platform);
    // The platform's own word counts in any ASCII letter case; the summary reads only "public".
    if (ws.visibility && ascii_equal_ignoring_case(*ws.visibility, "public")) {
      s.visibility = "public";
    } else {
      s.visibility = std::move(ws.visibility);
    }
    s.last_visited_at = std::move(ws.last_visited_at);
    s.member_count = ws.member_count;
    s.updated_at = std::move(ws.updated_at);
    s.category = std::move(ws.category);
    list.push_back(std::move(s));
  }
  out.workspaces = std::move(list);
  out.total = page.total.value_or(count);
  if (tovra) out.browser_origin = origin;
  return out;
}

BridgeWorkspaceCategoryListDto category_facets(const std::map<std::string, std::uint64_t>& counts,
                                               std::uint64_t uncategorized, std::uint64_t total) {
  BridgeWorkspaceCategoryListDto out{
      .categories = {}, .uncategorized = uncategorized, .total = total};
  for (const auto& [name, count] : counts) out.categories.push_back({.name = name, .count = count});
  std::stable_sort(out.categories.begin(), out.categories.end(), [](const auto& a, const auto& b) {
    return a.count != b.count ? a.count > b.count : a.name < b.name;
  });
  return out;
}

base::Task<CoreResult<std::vector<WexelBotDto>>> direct_bots_list(const PlatformClient& api,
                                                                  std::string platform) {
  PlatformOperation<std::vector<WexelBotDto>> read =
      [&api,
       platform](PlatformAccess access) -> base::Task<PlatformResult<std::vector<WexelBotDto>>> {
    auto executor = co_await asio::this_coro::executor;
    auto owned_h = base::spawn(executor, api.platform_get_json<wd::BotsEnvelope>(
                                             access, "api/v1/bots", bot_query("OWNED")));
    auto market_h = base::spawn(executor, api.platform_get_json<wd::BotsEnvelope>(
                                              access, "api/v1/bots", bot_query("MARKETPLACE")));
    AbortOnExit guard({owned_h.abort_handle(), market_h.abort_handle()});
    auto owned = joined(co_await owned_h.join());
    auto market = joined(co_await market_h.join());
    if (!owned) co_return std::unexpected(std::move(owned.error()));
    std::vector<wd::UpstreamBot> marketplace;
    if (market) {
      marketplace = wd::into_bots(std::move(market->data));
    } else {
      log::warn(kTarget, "marketplace assistant listing failed; continuing with owned assistants",
                {{"platform", platform}, {"message", market.error().message}});
    }
    co_return merge_bots(wd::into_bots(std::move(owned->data)), std::move(marketplace),
                         access.api_base);
  };
  auto running = api.with_platform_access(platform, std::move(read));
  co_return co_await std::move(running);
}

namespace {

base::Task<CoreResult<std::vector<WexelBotDto>>> list_bots(MatrixCore core,
                                                           std::string platform) {
  const auto api = PlatformClient::for_core(core, core.platform_sessions());
  auto listing = direct_bots_list(api, std::move(platform));
  co_return co_await std::move(listing);
}

}  // namespace

base::Task<CoreResult<std::vector<WexelBotDto>>> list_wexel_bots(MatrixCore core) {
  return list_bots(std::move(core), std::string(kWexel));
}

base::Task<CoreResult<std::vector<WexelBotDto>>> list_tovra_bots(MatrixCore core) {
  return list_bots(std::move(core), std::string(kTovra));
}

base::Task<CoreResult<RawBridgeWorkspaceListResponse>> direct_workspaces_list(
    const PlatformClient& api, std::string platform, WorkspaceListRequest request) {
  auto query = workspace_list_query(request.permission_filter, request.keyword, request.page,
                                    request.page_size, request.category, request.uncategorized);
  if (!query) co_return std::unexpected(std::move(query.error()));
  PlatformOperation<RawBridgeWorkspaceListResponse> read =
      [&api, platform, include = request.include_created_by, query = *query](
          PlatformAccess access) -> base::Task<PlatformResult<RawBridgeWorkspaceListResponse>> {
    std::optional<std::string> caller;
    if (include) {
      auto looking = api.platform_user_id(platform, access);
      caller = co_await std::move(looking);
    }
    auto getting =
        api.platform_get_json<wd::WorkspacePageEnvelope>(access, "api/v1/workspaces", query);
    auto page = co_await std::move(getting);
    if (!page) co_return std::unexpected(std::move(page.error()));
    co_return map_workspace_page(wd::into_page(std::move(page->data)), platform, access.api_base,
                                 caller);
  };
  auto running = api.with_platform_access(platform, std::move(read));
  co_return co_await std::move(running);
}

base::Task<CoreResult<BridgeWorkspaceCategoryListDto>> direct_workspace_categories(
    const PlatformClient& api, std::string platform, std::optional<std::string> permission_filter,
    std::optional<std::string> keyword) {
  // The filter is checked once, before anything is sent.
  auto checked = workspace_list_query(permission_filter, keyword, 1, kCategoryPageSize, {}, false);
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  PlatformOperation<BridgeWorkspaceCategoryListDto> read =
      [&api, permission_filter, keyword](
          PlatformAccess access) -> base::Task<PlatformResult<BridgeWorkspaceCategoryListDto>> {
    std::map<std::string, std::uint64_t> counts;
    std::uint64_t uncategorized = 0, total = 0;
    for (std::uint32_t page = 1; page <= kMaxCategoryPages; ++page) {
      auto query =
          *workspace_list_query(permission_filter, keyword, page, kCategoryPageSize, {}, false);
      auto getting =
          api.platform_get_json<wd::WorkspacePageEnvelope>(access, "api/v1/workspaces", query);
      auto answer = co_await std::move(getting);
      if (!answer) co_return std::unexpected(std::move(answer.error()));
      auto items = wd::into_page(std::move(answer->data));
      for (const auto& ws : items.workspaces) {
        std::string_view category =
            ws.category ? base::text::trim(*ws.category) : std::string_view();
        if (category.empty())
          ++uncategorized;
        else
          ++counts[std::string(category)];
      }
      total = items.total.value_or(0);
      if (items.workspaces.empty() || std::uint64_t{page} * kCategoryPageSize >= total) break;
    }
    co_return category_facets(counts, uncategorized, total);
  };
  auto running = api.with_platform_access(platform, std::move(read));
  co_return co_await std::move(running);
}

}  // namespace matrix_core::platform_api
