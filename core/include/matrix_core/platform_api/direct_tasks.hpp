// The task items of a platform workspace read straight from the platform: a page of the task
// list, one task's detail and a page of its comments. A task is named by its database id (the
// platform's own identifier) or else by its task key. Each read confirms access to the workspace
// first and runs inside `with_platform_access`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/codec.hpp"
#include "base/url/url.hpp"
#include "matrix_core/bridge_workspace/records/wexel_tasks.hpp"
#include "matrix_core/client/tasks_direct/task_pages.hpp"
#include "matrix_core/client/tasks_direct/upstream_task.hpp"
#include "matrix_core/platform_api/platform_client.hpp"

namespace matrix_core::platform_api {

// One task as the front end receives it from the direct road.
struct WexelTaskDetailDto {
  std::string id;
  std::string task_id;
  std::string type;
  std::string title;
  std::optional<std::string> description;
  std::string status;
  std::string phase;
  std::string status_kind;
  bool is_completed = false;
  std::optional<std::string> priority;
  std::optional<WexelTaskActorDto> assigned_user;
  std::optional<WexelTaskActorDto> assigned_bot;
  std::optional<WexelTaskActorDto> creator;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> due_date;
  std::optional<std::string> started_at;
  std::optional<std::string> completed_at;
  std::optional<client::tasks_direct::WexelTaskWorkspaceDto> workspace;
  std::optional<std::string> external_url;
};

struct TaskListFilters {
  std::optional<std::string> keyword;
  std::optional<std::string> phase;
  std::uint32_t page = 1;
  std::uint32_t page_size = 20;
};

// Trims keyword and phase (empty ones dropped) and checks, in this order: a keyword of at most
// 200 characters, a phase of "REVIEW", "BACKLOG", "COMPLETED" or "IN_PROGRESS", a page from 1,
// a page size from 1 to 100. Missing page and page size become 1 and 20.
CoreResult<TaskListFilters> normalize_wexel_task_list_filters(
    std::optional<std::string> keyword, std::optional<std::string> phase,
    std::optional<std::uint32_t> page, std::optional<std::uint32_t> page_size);
// "keyword", "filters" (a one-element JSON array naming the phase), "page", "pageSize".
QueryPairs task_list_query(const TaskListFilters& filters);
// Page 1 for none or 0; page size 50 for none, clamped to 1..100.
std::pair<std::uint32_t, std::uint32_t> task_comments_paging(
    std::optional<std::uint32_t> page, std::optional<std::uint32_t> page_size);

// A task's web address is {origin}/tasks/{id}; a task whose id is blank is shown in its
// workspace instead: {origin}/workspaces/{workspace id}?type=task&category={type}&taskId={key}.
WexelTaskListPageDto map_task_list(client::tasks_direct::UpstreamTaskListPage page,
                                   const base::url::Url& api_base, std::string_view workspace_id);
WexelTaskDetailDto map_task_detail(client::tasks_direct::UpstreamTaskDetail detail,
                                   const base::url::Url& api_base, std::string_view workspace_id);
WexelTaskCommentsPageDto map_task_comments(client::tasks_direct::UpstreamTaskCommentsPage page,
                                           const base::url::Url& api_base);

base::Task<CoreResult<WexelTaskListPageDto>> direct_tasks_list(const PlatformClient& api,
                                                               std::string platform,
                                                               std::string workspace_id,
                                                               TaskListFilters filters);
// The reference is trimmed; empty: InvalidArgument "task reference is required".
base::Task<CoreResult<WexelTaskDetailDto>> direct_task_detail(const PlatformClient& api,
                                                              std::string platform,
                                                              std::string workspace_id,
                                                              std::string task_ref);
base::Task<CoreResult<WexelTaskCommentsPageDto>> direct_task_comments(
    const PlatformClient& api, std::string platform, std::string workspace_id, std::string task_ref,
    std::optional<std::uint32_t> page, std::optional<std::uint32_t> page_size);

}  // namespace matrix_core::platform_api

template <>
struct base::json::Codec<matrix_core::platform_api::WexelTaskDetailDto>
    : base::json::Record<matrix_core::platform_api::WexelTaskDetailDto> {
  using R = matrix_core::platform_api::WexelTaskDetailDto;
  static constexpr std::string_view name = "WexelTaskDetailDto";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("taskId", &R::task_id),
      field("type", &R::type),
      field("title", &R::title),
      field("description", &R::description),
      field("status", &R::status),
      field("phase", &R::phase),
      field("statusKind", &R::status_kind),
      field("isCompleted", &R::is_completed),
      field("priority", &R::priority),
      field("assignedUser", &R::assigned_user),
      field("assignedBot", &R::assigned_bot),
      field("creator", &R::creator),
      field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at),
      field("dueDate", &R::due_date),
      field("startedAt", &R::started_at),
      field("completedAt", &R::completed_at),
      field("workspace", &R::workspace),
      field("externalUrl", &R::external_url),
  };
};
extern template struct base::json::Record<matrix_core::platform_api::WexelTaskDetailDto>;
