#pragma once
// The typed contract of a bridge workspace's tasks: the task board's page, one task and the
// statistics, and the Wexel task list, a task with its comments and conversations, and the
// Matrix places of task conversations. Each request ends with the room and source the task
// window was opened for.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc/ts_types.hpp"
#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/bridge_workspace/records/tasks.hpp"
#include "matrix_core/bridge_workspace/records/wexel_tasks.hpp"
#include "matrix_core/client/bridge_facade/task_service.hpp"
#include "matrix_core/platform_api/direct_reads.hpp"
#include "matrix_core/platform_api/direct_tasks.hpp"

namespace app::commands::bridge_task_contract {

struct TaskListRequest {
  std::string provider;
  std::string workspace_id;
  matrix_core::TaskListFilterDto filters;
  std::optional<std::string> room_id, source_type, source_id, tunnel_id;
};
struct TaskDetailRequest {
  std::string provider;
  std::string workspace_id;
  std::string slug;
  std::optional<std::string> room_id, source_type, source_id, tunnel_id;
};
struct TaskStatsRequest {
  std::string provider;
  std::string workspace_id;
  std::optional<std::string> room_id, source_type, source_id, tunnel_id;
};
struct WexelTaskListRequest {
  std::string provider;
  std::string workspace_id;
  std::optional<std::string> keyword;
  std::optional<std::string> phase;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> page_size;
  std::optional<std::string> room_id, source_type, source_id, tunnel_id;
};
struct WexelTaskRequest {
  std::string provider;
  std::string workspace_id;
  std::string task_ref;
  std::optional<std::string> room_id, source_type, source_id, tunnel_id;
};
struct WexelTaskCommentsRequest {
  std::string provider;
  std::string workspace_id;
  std::string task_ref;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> page_size;
  std::optional<std::string> room_id, source_type, source_id, tunnel_id;
};
struct WexelTaskConversationsRequest {
  std::string provider;
  std::string workspace_id;
  std::string task_id;
  std::optional<std::string> room_id, source_type, source_id, tunnel_id;
};
struct ConversationLinksRequest {
  std::string provider;
  std::string workspace_id;
  std::vector<std::string> task_item_ids;
  std::optional<std::string> room_id, source_type, source_id, tunnel_id;
};
struct ConversationLocationsRequest {
  std::string provider;
  std::vector<std::string> conversation_ids;
};

namespace mc = matrix_core;
inline constexpr ipc::TypedCommand<TaskListRequest, mc::TaskListResponseDto> kListTasks{
    "bridge_tasks_list"};
inline constexpr ipc::TypedCommand<TaskDetailRequest, mc::TaskDetailDto> kGetTaskDetail{
    "bridge_tasks_get_detail"};
inline constexpr ipc::TypedCommand<TaskStatsRequest, mc::TaskStatsDto> kGetTaskStats{
    "bridge_tasks_get_stats"};
inline constexpr ipc::TypedCommand<WexelTaskListRequest, mc::WexelTaskListPageDto>
    kListWexelTasks{"wexel_tasks_list"};
inline constexpr ipc::TypedCommand<WexelTaskRequest, mc::platform_api::WexelTaskDetailDto>
    kGetWexelTaskDetail{"wexel_tasks_get_detail"};
inline constexpr ipc::TypedCommand<WexelTaskCommentsRequest, mc::WexelTaskCommentsPageDto>
    kGetWexelTaskComments{"wexel_tasks_get_comments"};
inline constexpr ipc::TypedCommand<WexelTaskConversationsRequest,
                                   std::vector<mc::platform_api::WexelTaskConversationDto>>
    kGetWexelTaskConversations{"wexel_tasks_get_conversations"};
inline constexpr ipc::TypedCommand<ConversationLinksRequest,
                                   std::vector<mc::TaskConversationLinksDto>>
    kGetConversationLinksBatch{"wexel_task_conversation_links_batch"};
inline constexpr ipc::TypedCommand<ConversationLocationsRequest,
                                   std::vector<mc::ConversationLocationDto>>
    kGetConversationLocations{"wexel_conversation_locations"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kListTasks);
  visit(kGetTaskDetail);
  visit(kGetTaskStats);
  visit(kListWexelTasks);
  visit(kGetWexelTaskDetail);
  visit(kGetWexelTaskComments);
  visit(kGetWexelTaskConversations);
  visit(kGetConversationLinksBatch);
  visit(kGetConversationLocations);
}

}  // namespace app::commands::bridge_task_contract

// A task document the bridge has none of is written as null.
template <>
struct app::ipc::TsName<matrix_core::task_doc::Missing> {
  static constexpr std::string_view type = "null";
};

namespace base::json {

template <>
struct Codec<app::commands::bridge_task_contract::TaskListRequest> : Record<app::commands::bridge_task_contract::TaskListRequest> {
  using R = app::commands::bridge_task_contract::TaskListRequest;
  static constexpr std::string_view name = "BridgeTaskListRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("workspaceId", &R::workspace_id),
      field("filters", &R::filters),
      field("roomId", &R::room_id),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
      field("tunnelId", &R::tunnel_id),
  };
};
extern template struct Record<app::commands::bridge_task_contract::TaskListRequest>;

template <>
struct Codec<app::commands::bridge_task_contract::TaskDetailRequest> : Record<app::commands::bridge_task_contract::TaskDetailRequest> {
  using R = app::commands::bridge_task_contract::TaskDetailRequest;
  static constexpr std::string_view name = "BridgeTaskDetailRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("workspaceId", &R::workspace_id),
      field("slug", &R::slug),
      field("roomId", &R::room_id),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
      field("tunnelId", &R::tunnel_id),
  };
};
extern template struct Record<app::commands::bridge_task_contract::TaskDetailRequest>;

template <>
struct Codec<app::commands::bridge_task_contract::TaskStatsRequest> : Record<app::commands::bridge_task_contract::TaskStatsRequest> {
  using R = app::commands::bridge_task_contract::TaskStatsRequest;
  static constexpr std::string_view name = "BridgeTaskStatsRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("workspaceId", &R::workspace_id),
      field("roomId", &R::room_id),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
      field("tunnelId", &R::tunnel_id),
  };
};
extern template struct Record<app::commands::bridge_task_contract::TaskStatsRequest>;

template <>
struct Codec<app::commands::bridge_task_contract::WexelTaskListRequest> : Record<app::commands::bridge_task_contract::WexelTaskListRequest> {
  using R = app::commands::bridge_task_contract::WexelTaskListRequest;
  static constexpr std::string_view name = "WexelTaskListRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("workspaceId", &R::workspace_id),
      field("keyword", &R::keyword),
      field("phase", &R::phase),
      field("page", &R::page),
      field("pageSize", &R::page_size),
      field("roomId", &R::room_id),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
      field("tunnelId", &R::tunnel_id),
  };
};
extern template struct Record<app::commands::bridge_task_contract::WexelTaskListRequest>;

template <>
struct Codec<app::commands::bridge_task_contract::WexelTaskRequest> : Record<app::commands::bridge_task_contract::WexelTaskRequest> {
  using R = app::commands::bridge_task_contract::WexelTaskRequest;
  static constexpr std::string_view name = "WexelTaskRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("workspaceId", &R::workspace_id),
      field("taskRef", &R::task_ref),
      field("roomId", &R::room_id),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
      field("tunnelId", &R::tunnel_id),
  };
};
extern template struct Record<app::commands::bridge_task_contract::WexelTaskRequest>;

template <>
struct Codec<app::commands::bridge_task_contract::WexelTaskCommentsRequest> : Record<app::commands::bridge_task_contract::WexelTaskCommentsRequest> {
  using R = app::commands::bridge_task_contract::WexelTaskCommentsRequest;
  static constexpr std::string_view name = "WexelTaskCommentsRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("workspaceId", &R::workspace_id),
      field("taskRef", &R::task_ref),
      field("page", &R::page),
      field("pageSize", &R::page_size),
      field("roomId", &R::room_id),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
      field("tunnelId", &R::tunnel_id),
  };
};
extern template struct Record<app::commands::bridge_task_contract::WexelTaskCommentsRequest>;

template <>
struct Codec<app::commands::bridge_task_contract::WexelTaskConversationsRequest> : Record<app::commands::bridge_task_contract::WexelTaskConversationsRequest> {
  using R = app::commands::bridge_task_contract::WexelTaskConversationsRequest;
  static constexpr std::string_view name = "WexelTaskConversationsRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("workspaceId", &R::workspace_id),
      field("taskId", &R::task_id),
      field("roomId", &R::room_id),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
      field("tunnelId", &R::tunnel_id),
  };
};
extern template struct Record<app::commands::bridge_task_contract::WexelTaskConversationsRequest>;

template <>
struct Codec<app::commands::bridge_task_contract::ConversationLinksRequest> : Record<app::commands::bridge_task_contract::ConversationLinksRequest> {
  using R = app::commands::bridge_task_contract::ConversationLinksRequest;
  static constexpr std::string_view name = "WexelConversationLinksRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("workspaceId", &R::workspace_id),
      field("taskItemIds", &R::task_item_ids),
      field("roomId", &R::room_id),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
      field("tunnelId", &R::tunnel_id),
  };
};
extern template struct Record<app::commands::bridge_task_contract::ConversationLinksRequest>;

template <>
struct Codec<app::commands::bridge_task_contract::ConversationLocationsRequest> : Record<app::commands::bridge_task_contract::ConversationLocationsRequest> {
  using R = app::commands::bridge_task_contract::ConversationLocationsRequest;
  static constexpr std::string_view name = "WexelConversationLocationsRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("conversationIds", &R::conversation_ids),
  };
};
extern template struct Record<app::commands::bridge_task_contract::ConversationLocationsRequest>;

}  // namespace base::json
