// The bridge workspace's task requests, answers and operations.
#include "base/text/text.hpp"
#include "matrix_core/client/bridge_facade/task_service.hpp"
#include "matrix_core/client/room_rules/room_rules.hpp"
#include "service_call.hpp"

namespace matrix_core {
namespace bridge_workspace {
namespace {

void add_present(QueryPairs& query, std::string name, const std::optional<std::string>& value) {
  if (!value) return;
  auto trimmed = base::text::trim(*value);
  if (!trimmed.empty()) query.emplace_back(std::move(name), std::string(trimmed));
}

void add_place(QueryPairs& query, const TaskRequestPlace& place) {
  add_present(query, "room_id", place.room_id);
  add_present(query, "source_type", place.source_type);
  add_present(query, "source_id", place.source_id);
  add_present(query, "tunnel_id", place.tunnel_id);
}

CoreResult<AuthedCustomRequest> tasks_request(std::string_view provider,
                                              std::string_view workspace_id,
                                              std::vector<std::string> rest, QueryPairs query) {
  if (auto valid = validate_bridge_provider(provider); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  std::string workspace(base::text::trim(workspace_id));
  if (workspace.empty()) {
    return std::unexpected(CoreError::invalid_argument("workspace id is required"));
  }
  std::vector<std::string> segments{bridge_provider_segment(provider), "workspaces",
                                    std::move(workspace), "tasks"};
  for (auto& s : rest) segments.push_back(std::move(s));
  return AuthedCustomRequest::create("GET", std::move(segments), std::move(query));
}

template <class T>
CoreResult<T> read_answer(std::string_view body, std::string_view label) {
  auto read = base::json::read<T>(body);
  if (!read) return std::unexpected(CoreError::matrix(std::string(label) + read.error().message));
  return std::move(*read);
}

}  // namespace

namespace requests {

CoreResult<AuthedCustomRequest> bridge_workspace_task_list_request(std::string_view provider,
                                                                   std::string_view workspace_id,
                                                                   const TaskListFilterDto& filters,
                                                                   const TaskRequestPlace& place) {
  QueryPairs query;
  add_present(query, "query", filters.query);
  add_present(query, "created_after", filters.created_after);
  add_present(query, "created_before", filters.created_before);
  add_present(query, "updated_after", filters.updated_after);
  add_present(query, "updated_before", filters.updated_before);
  for (const auto& status : filters.status) add_present(query, "status", status);
  if (filters.limit) query.emplace_back("limit", std::to_string(*filters.limit));
  add_present(query, "cursor", filters.cursor);
  add_place(query, place);
  return tasks_request(provider, workspace_id, {}, std::move(query));
}

CoreResult<AuthedCustomRequest> bridge_workspace_task_detail_request(
    std::string_view provider, std::string_view workspace_id, std::string_view slug,
    const TaskRequestPlace& place) {
  std::string trimmed(base::text::trim(slug));
  if (trimmed.empty()) return std::unexpected(CoreError::invalid_argument("task slug is required"));
  QueryPairs query{{"slug", std::move(trimmed)}};
  add_place(query, place);
  return tasks_request(provider, workspace_id, {"detail"}, std::move(query));
}

}  // namespace requests

CoreResult<TaskListResponseDto> parse_bridge_task_list(std::string_view body) {
  return read_answer<TaskListResponseDto>(body, "bridge task list: ");
}

CoreResult<TaskDetailDto> parse_bridge_task_detail(std::string_view body) {
  return read_answer<TaskDetailDto>(body, "bridge task detail: ");
}

}  // namespace bridge_workspace

using client::bridge_facade::ask;

base::Task<CoreResult<TaskListResponseDto>> list_bridge_tasks(MatrixCore core, std::string provider,
                                                              std::string workspace_id,
                                                              TaskListFilterDto filters,
                                                              TaskRequestPlace place) {
  return ask(
      std::move(core),
      [provider, workspace_id, filters, place] {
        return bridge_workspace::requests::bridge_workspace_task_list_request(
            provider, workspace_id, filters, place);
      },
      std::string("bridge task list"), bridge_workspace::parse_bridge_task_list);
}

base::Task<CoreResult<TaskDetailDto>> get_bridge_task_detail(MatrixCore core, std::string provider,
                                                             std::string workspace_id,
                                                             std::string slug,
                                                             TaskRequestPlace place) {
  return ask(
      std::move(core),
      [provider, workspace_id, slug, place] {
        return bridge_workspace::requests::bridge_workspace_task_detail_request(
            provider, workspace_id, slug, place);
      },
      std::string("bridge task detail"), bridge_workspace::parse_bridge_task_detail);
}

}  // namespace matrix_core

template struct base::json::Record<matrix_core::TaskListFilterDto>;
