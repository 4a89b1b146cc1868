// The task endpoints of a bridge workspace, always asked through the bridge service of the named
// provider: one page of a workspace's tasks, filtered, with a continuation cursor, and one task
// by its slug with its documents. The room and source the workspace is used for travel as query
// pairs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/codec.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/bridge_workspace/records/tasks.hpp"
#include "matrix_core/bridge_workspace/records/wexel_tasks.hpp"
#include "matrix_core/bridge_workspace/workspace_requests.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/platform_api/platform_client.hpp"

namespace matrix_core {

// The filters of the task list as the front end sends them; the time bounds and the cursor are
// the service's opaque texts.
struct TaskListFilterDto {
  std::optional<std::string> query;
  std::vector<std::string> status;
  std::optional<std::string> created_after;
  std::optional<std::string> created_before;
  std::optional<std::string> updated_after;
  std::optional<std::string> updated_before;
  std::optional<std::uint64_t> limit;
  std::optional<std::string> cursor;
};

// The room and source a task request is made for; blank values send nothing.
struct TaskRequestPlace {
  std::optional<std::string> room_id;
  std::optional<std::string> source_type;
  std::optional<std::string> source_id;
  std::optional<std::string> tunnel_id;
};

namespace bridge_workspace {

// The request context of a place: its room and source, the other fields absent.
BridgeWorkspaceRequestContext request_context(const TaskRequestPlace& place);

namespace requests {
// GET P / "workspaces" / {workspace} / "tasks", then / {endpoint} when one is given: "detail" or
// "stats", compared case-sensitively.
CoreResult<AuthedCustomRequest> bridge_workspace_tasks_request(
    std::string_view provider, std::string_view workspace_id,
    const std::optional<std::string>& endpoint);
// The same, with the context pairs as the query.
CoreResult<AuthedCustomRequest> bridge_workspace_tasks_request_with_context(
    std::string_view provider, std::string_view workspace_id,
    const std::optional<std::string>& endpoint, const BridgeWorkspaceRequestContext& context);
// The filter pairs ("query", the time bounds, one "status" per entry, "limit", "cursor"), then
// the context pairs.
CoreResult<AuthedCustomRequest> bridge_workspace_task_list_request_with_context(
    std::string_view provider, std::string_view workspace_id, const TaskListFilterDto& filters,
    const BridgeWorkspaceRequestContext& context);
// ".../tasks/detail" with "slug", then the context pairs. The slug is checked first of all.
CoreResult<AuthedCustomRequest> bridge_workspace_task_detail_request_with_context(
    std::string_view provider, std::string_view workspace_id, std::string_view slug,
    const BridgeWorkspaceRequestContext& context);
// The Wexel task items of a workspace through the bridge: the context pairs, then "keyword" and
// "phase" (normalised), then "page" and "pageSize" only when given.
CoreResult<AuthedCustomRequest> wexel_task_list_request_with_context(
    std::string_view provider, std::string_view workspace_id,
    const std::optional<std::string>& keyword, const std::optional<std::string>& phase,
    std::optional<std::uint32_t> page, std::optional<std::uint32_t> page_size,
    const BridgeWorkspaceRequestContext& context);
// A task's comments through the bridge: the context pairs, then "page" and "pageSize" as given.
CoreResult<AuthedCustomRequest> wexel_task_comments_request_with_context(
    std::string_view provider, std::string_view workspace_id, std::string_view task_ref,
    std::optional<std::uint32_t> page, std::optional<std::uint32_t> page_size,
    const BridgeWorkspaceRequestContext& context);
// POST {"conversation_ids": [...]}: 1 to 100 ids, each 1 to 256 characters after trimming.
CoreResult<AuthedCustomRequest> wexel_task_conversation_locations_request(
    std::string_view provider, const std::vector<std::string>& conversation_ids);
}  // namespace requests

// The "links" of the answer, in its order.
CoreResult<std::vector<ConversationLocationDto>> parse_conversation_locations(AuthedResponse answer);

CoreResult<WexelTaskListPageDto> parse_wexel_task_list(AuthedResponse answer);
CoreResult<WexelTaskCommentsPageDto> parse_wexel_task_comments(AuthedResponse answer);
CoreResult<TaskListResponseDto> parse_bridge_task_list(AuthedResponse answer);
CoreResult<TaskStatsDto> parse_bridge_task_stats(AuthedResponse answer);
CoreResult<TaskDetailDto> parse_bridge_task_detail(AuthedResponse answer);

}  // namespace bridge_workspace

base::Task<CoreResult<TaskListResponseDto>> list_bridge_tasks(MatrixCore core, std::string provider,
                                                              std::string workspace_id,
                                                              TaskListFilterDto filters,
                                                              TaskRequestPlace place);
base::Task<CoreResult<TaskDetailDto>> get_bridge_task_detail(MatrixCore core, std::string provider,
                                                             std::string workspace_id,
                                                             std::string slug,
                                                             TaskRequestPlace place);

// A workspace's task statistics through the bridge. When they carry no recent tasks, the
// workspace's task list fills them (a failure of that is logged, the statistics answered as
// they came).
base::Task<CoreResult<TaskStatsDto>> get_bridge_task_stats(MatrixCore core, std::string provider,
                                                           std::string workspace_id,
                                                           TaskRequestPlace place);

// The bridge routes of the Wexel task list and comments.
base::Task<CoreResult<WexelTaskListPageDto>> list_wexel_tasks_through_bridge(
    MatrixCore core, std::string provider, std::string workspace_id,
    std::optional<std::string> keyword, std::optional<std::string> phase,
    std::optional<std::uint32_t> page, std::optional<std::uint32_t> page_size,
    TaskRequestPlace place);
base::Task<CoreResult<WexelTaskCommentsPageDto>> wexel_task_comments_through_bridge(
    MatrixCore core, std::string provider, std::string workspace_id, std::string task_ref,
    std::optional<std::uint32_t> page, std::optional<std::uint32_t> page_size,
    TaskRequestPlace place);

// The Matrix places of the conversations, as the bridge service knows them.
base::Task<CoreResult<std::vector<ConversationLocationDto>>> get_wexel_conversation_locations(
    MatrixCore core, std::string provider, std::vector<std::string> conversation_ids);

// A task's latest conversation with its place; `title` is left out when it has none.
struct TaskConversationLinkDto {
  std::string conversation_id;
  std::optional<std::string> title;
  ConversationLocationDto location;
};
struct TaskConversationLinksDto {
  std::string task_item_id;
  std::vector<TaskConversationLinkDto> conversations;
};

// For up to 20 tasks of a workspace of the platform the source type names ("wexel" or "tovra",
// exactly), each task's latest conversation read from the platform (four reads at a time) and
// placed through the bridge service. A task whose read or place fails has no conversation.
base::Task<CoreResult<std::vector<TaskConversationLinksDto>>>
get_wexel_task_conversation_links_batch(MatrixCore core,
                                        const platform_api::PlatformClient& platform,
                                        std::string provider, std::string workspace_id,
                                        std::vector<std::string> task_item_ids,
                                        TaskRequestPlace place);

}  // namespace matrix_core

template <>
struct base::json::Codec<matrix_core::TaskConversationLinkDto>
    : base::json::Record<matrix_core::TaskConversationLinkDto> {
  using R = matrix_core::TaskConversationLinkDto;
  static constexpr std::string_view name = "TaskConversationLinkDto";
  static constexpr auto fields = Fields{
      field("conversationId", &R::conversation_id),
      field("title", &R::title, omit_when_absent),
      field("location", &R::location),
  };
};
extern template struct base::json::Record<matrix_core::TaskConversationLinkDto>;

template <>
struct base::json::Codec<matrix_core::TaskConversationLinksDto>
    : base::json::Record<matrix_core::TaskConversationLinksDto> {
  using R = matrix_core::TaskConversationLinksDto;
  static constexpr std::string_view name = "TaskConversationLinksDto";
  static constexpr auto fields = Fields{
      field("taskItemId", &R::task_item_id),
      field("conversations", &R::conversations),
  };
};
extern template struct base::json::Record<matrix_core::TaskConversationLinksDto>;

template <>
struct base::json::Codec<matrix_core::TaskListFilterDto>
    : base::json::Record<matrix_core::TaskListFilterDto> {
  using R = matrix_core::TaskListFilterDto;
  static constexpr std::string_view name = "TaskListFilterDto";
  static constexpr auto fields = Fields{
      field("query", &R::query),
      field("status", &R::status, defaulted),
      field("createdAfter", &R::created_after),
      field("createdBefore", &R::created_before),
      field("updatedAfter", &R::updated_after),
      field("updatedBefore", &R::updated_before),
      field("limit", &R::limit),
      field("cursor", &R::cursor),
  };
};
extern template struct base::json::Record<matrix_core::TaskListFilterDto>;
