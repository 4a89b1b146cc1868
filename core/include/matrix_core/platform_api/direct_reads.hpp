// Reads straight from a work platform ("wexel" or "tovra") with the account's platform access:
// the bots the user may use, a page of workspaces, the category counts over all workspaces, the
// task statistics of a workspace and the conversations of one task. Each runs inside
// `with_platform_access`, so a rejected token is refreshed once for the whole read; the task
// reads confirm access to the workspace first. The query builders and record mappers are here
// too, for the callers that build on them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/codec.hpp"
#include "base/runtime/clock.hpp"
#include "base/url/url.hpp"
#include "matrix_core/bridge_workspace/records/assistants_bots.hpp"
#include "matrix_core/bridge_workspace/records/tasks.hpp"
#include "matrix_core/bridge_workspace/records/workspace_records.hpp"
#include "matrix_core/client/tasks_direct/task_counts.hpp"
#include "matrix_core/client/tasks_direct/upstream_task.hpp"
#include "matrix_core/client/workspaces_direct/platform_pages.hpp"
#include "matrix_core/platform_api/platform_client.hpp"

namespace matrix_core::platform_api {

// A conversation the platform links to a task, as the front end receives it.
struct WexelTaskConversationDto {
  std::string id;
  std::string workspace_id;
  std::string task_id;
  std::optional<std::string> bot_id;
  std::optional<std::string> title;
  std::optional<std::string> summary;
  std::vector<std::string> tags;
  std::string created_at;
  std::string updated_at;
};

// What one workspace page asks for.
struct WorkspaceListRequest {
  // "can_edit", "created_by_me", "admin", "editor", "viewer" or "all".
  std::optional<std::string> permission_filter;
  std::optional<std::string> keyword;
  std::uint32_t page = 1;
  std::uint32_t page_size = 20;
  // Marks the workspaces the caller created (costs a profile lookup).
  bool include_created_by = false;
  std::optional<std::string> category;
  bool uncategorized = false;
};

// "page", "pageSize", the filter's pair, "keyword", then "category" or else "uncategorized".
// An unknown filter is InvalidArgument "invalid permission filter".
CoreResult<QueryPairs> workspace_list_query(const std::optional<std::string>& permission_filter,
                                            const std::optional<std::string>& keyword,
                                            std::uint32_t page, std::uint32_t page_size,
                                            const std::optional<std::string>& category,
                                            bool uncategorized);
QueryPairs bot_query(std::string_view scope);

// Owned bots first (published ones only), then the marketplace's; a repeated id is dropped.
std::vector<WexelBotDto> merge_bots(std::vector<client::workspaces_direct::UpstreamBot> owned,
                                    std::vector<client::workspaces_direct::UpstreamBot> marketplace,
                                    const base::url::Url& api_base);
RawBridgeWorkspaceListResponse map_workspace_page(client::workspaces_direct::WorkspacePage page,
                                                  std::string_view platform,
                                                  const base::url::Url& api_base,
                                                  const std::optional<std::string>& caller_id);
// Sorted by count, highest first, ties by name.
BridgeWorkspaceCategoryListDto category_facets(const std::map<std::string, std::uint64_t>& counts,
                                               std::uint64_t uncategorized, std::uint64_t total);

// Seven days before `now`, in RFC 3339 with milliseconds and "Z".
std::string recent_task_window(base::Clock::WallTime now);
TaskStatsDto map_task_stats(const client::tasks_direct::TaskCounts& counts,
                            std::vector<client::tasks_direct::UpstreamTaskSummary> recent,
                            const base::url::Url& api_base, std::string_view workspace_id,
                            bool tovra);
WexelTaskConversationDto map_task_conversation(client::tasks_direct::UpstreamTaskConversation c);

// The trimmed ids without repeats (first kept), each a task database id, at most 20.
CoreResult<std::vector<std::string>> normalize_task_conversation_link_task_ids(
    const std::vector<std::string>& task_ids);
// The greatest by `updatedAt`, then `createdAt`, then `id` (byte order); the later one on a tie.
std::optional<WexelTaskConversationDto> latest_task_conversation(
    const std::vector<WexelTaskConversationDto>& conversations);

// The reads. `platform` is "wexel" or "tovra".
base::Task<CoreResult<std::vector<WexelBotDto>>> direct_bots_list(const PlatformClient& api,
                                                                  std::string platform);
// direct_bots_list on the Wexel or the Tovra platform with the core's platform sessions.
base::Task<CoreResult<std::vector<WexelBotDto>>> list_wexel_bots(MatrixCore core);
base::Task<CoreResult<std::vector<WexelBotDto>>> list_tovra_bots(MatrixCore core);
base::Task<CoreResult<RawBridgeWorkspaceListResponse>> direct_workspaces_list(
    const PlatformClient& api, std::string platform, WorkspaceListRequest request);
base::Task<CoreResult<BridgeWorkspaceCategoryListDto>> direct_workspace_categories(
    const PlatformClient& api, std::string platform, std::optional<std::string> permission_filter,
    std::optional<std::string> keyword);
base::Task<CoreResult<TaskStatsDto>> direct_task_stats(const PlatformClient& api,
                                                       std::string platform,
                                                       std::string workspace_id);
// The task id is trimmed and must be a task database id (tasks_direct::is_task_item_uuid)
// (InvalidArgument "task database ID is required", before anything is sent).
base::Task<CoreResult<std::vector<WexelTaskConversationDto>>> direct_task_conversations(
    const PlatformClient& api, std::string platform, std::string workspace_id, std::string task_id);

// The latest conversation of each task (nothing for a task without conversations, or whose
// read failed: that failure is logged once every read has ended, and the others go on), with
// the order in which the reads finished. At most four reads are in flight at once, all of them
// inside the calling task.
struct LatestTaskConversations {
  // In the order of the normalised ids.
  std::vector<std::pair<std::string, std::optional<WexelTaskConversationDto>>> tasks;
  // Places in `tasks`, in the order their reads finished.
  std::vector<std::size_t> finished;
};
base::Task<CoreResult<LatestTaskConversations>> latest_task_conversations(
    const PlatformClient& api, std::string platform, std::string workspace_id,
    std::vector<std::string> task_ids);

}  // namespace matrix_core::platform_api

template <>
struct base::json::Codec<matrix_core::platform_api::WexelTaskConversationDto>
    : base::json::Record<matrix_core::platform_api::WexelTaskConversationDto> {
  using R = matrix_core::platform_api::WexelTaskConversationDto;
  static constexpr std::string_view name = "WexelTaskConversationDto";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("workspaceId", &R::workspace_id),
      field("taskId", &R::task_id),
      field("botId", &R::bot_id, omit_when_absent),
      field("title", &R::title, omit_when_absent),
      field("summary", &R::summary, omit_when_absent),
      field("tags", &R::tags),
      field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at),
  };
};
extern template struct base::json::Record<matrix_core::platform_api::WexelTaskConversationDto>;
