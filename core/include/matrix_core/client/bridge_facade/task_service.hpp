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
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/error/core_error.hpp"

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

namespace requests {
// The filter pairs ("query", the time bounds, one "status" per entry, "limit", "cursor"), then
// the place's pairs.
CoreResult<AuthedCustomRequest> bridge_workspace_task_list_request(std::string_view provider,
                                                                   std::string_view workspace_id,
                                                                   const TaskListFilterDto& filters,
                                                                   const TaskRequestPlace& place);
// The slug is checked first of all.
CoreResult<AuthedCustomRequest> bridge_workspace_task_detail_request(std::string_view provider,
                                                                     std::string_view workspace_id,
                                                                     std::string_view slug,
                                                                     const TaskRequestPlace& place);
}  // namespace requests

CoreResult<TaskListResponseDto> parse_bridge_task_list(std::string_view body);
CoreResult<TaskDetailDto> parse_bridge_task_detail(std::string_view body);

}  // namespace bridge_workspace

base::Task<CoreResult<TaskListResponseDto>> list_bridge_tasks(MatrixCore core, std::string provider,
                                                              std::string workspace_id,
                                                              TaskListFilterDto filters,
                                                              TaskRequestPlace place);
base::Task<CoreResult<TaskDetailDto>> get_bridge_task_detail(MatrixCore core, std::string provider,
                                                             std::string workspace_id,
                                                             std::string slug,
                                                             TaskRequestPlace place);

}  // namespace matrix_core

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
