// A bridge workspace's own tasks as the bridge answers them (a page of tasks, the task statistics
// and one task with its documents), read from the answer bodies and written back to the front end
// with the same keys in the same order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json/codec.hpp"
#include "base/json/null_unit.hpp"

namespace matrix_core {

struct TaskMatrixEventDto {
  std::string room_id;
  std::string event_id;
  std::optional<std::string> thread_root_event_id;
  std::optional<std::string> kind;
};

// Timestamps and thread references are not checked here: the task ordering and the task windows
// read them.
struct TaskSummaryDto {
  std::string slug;
  std::optional<std::string> task_item_id;
  std::string title;
  std::string status;
  std::string author;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> assignee;
  // Each "{room id}/{thread root event id}".
  std::vector<std::string> threads;
  std::vector<TaskMatrixEventDto> matrix_events;
  std::optional<std::string> external_url;
};

struct TaskListResponseDto {
  std::vector<TaskSummaryDto> tasks;
  bool has_more = false;
  std::optional<std::string> next_cursor;
};

struct TaskStatsDto {
  std::uint64_t total = 0;
  std::map<std::string, std::uint64_t> by_status;
  std::vector<TaskSummaryDto> recent_active_tasks;
  std::optional<std::string> workspace_url;
};

// The content of one task document, told apart by its JSON form alone: null, a text, or an
// object with the reason the content is not available.
namespace task_doc {
struct Missing {
  friend bool operator==(const Missing&, const Missing&) = default;
};
struct Error {
  std::string error;
  friend bool operator==(const Error&, const Error&) = default;
};
}  // namespace task_doc
using TaskDocContentDto = std::variant<task_doc::Missing, std::string, task_doc::Error>;

struct TaskDetailDto {
  TaskSummaryDto task;
  std::map<std::string, TaskDocContentDto> docs;
};

}  // namespace matrix_core

template <>
struct base::json::Codec<matrix_core::TaskMatrixEventDto>
    : base::json::Record<matrix_core::TaskMatrixEventDto> {
  using R = matrix_core::TaskMatrixEventDto;
  static constexpr std::string_view name = "TaskMatrixEventDto";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("eventId", &R::event_id),
      field("threadRootEventId", &R::thread_root_event_id),
      field("kind", &R::kind),
  };
};
extern template struct base::json::Record<matrix_core::TaskMatrixEventDto>;

template <>
struct base::json::Codec<matrix_core::TaskSummaryDto>
    : base::json::Record<matrix_core::TaskSummaryDto> {
  using R = matrix_core::TaskSummaryDto;
  static constexpr std::string_view name = "TaskSummaryDto";
  static constexpr auto fields = Fields{
      field("slug", &R::slug),
      field("taskItemId", &R::task_item_id),
      field("title", &R::title),
      field("status", &R::status),
      field("author", &R::author),
      field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at),
      field("assignee", &R::assignee),
      field("threads", &R::threads, defaulted),
      field("matrixEvents", &R::matrix_events, defaulted),
      field("externalUrl", &R::external_url, defaulted),
  };
};
extern template struct base::json::Record<matrix_core::TaskSummaryDto>;

template <>
struct base::json::Codec<matrix_core::TaskListResponseDto>
    : base::json::Record<matrix_core::TaskListResponseDto> {
  using R = matrix_core::TaskListResponseDto;
  static constexpr std::string_view name = "TaskListResponseDto";
  static constexpr auto fields = Fields{
      field("tasks", &R::tasks),
      field("hasMore", &R::has_more, defaulted),
      field("nextCursor", &R::next_cursor, defaulted),
  };
};
extern template struct base::json::Record<matrix_core::TaskListResponseDto>;

template <>
struct base::json::Codec<matrix_core::TaskStatsDto>
    : base::json::Record<matrix_core::TaskStatsDto> {
  using R = matrix_core::TaskStatsDto;
  static constexpr std::string_view name = "TaskStatsDto";
  static constexpr auto fields = Fields{
      field("total", &R::total),
      field("byStatus", &R::by_status),
      field("recentActiveTasks", &R::recent_active_tasks, defaulted),
      field("workspaceUrl", &R::workspace_url, defaulted),
  };
};
extern template struct base::json::Record<matrix_core::TaskStatsDto>;

// Matches only null, and is written as null.
template <>
struct base::json::Codec<matrix_core::task_doc::Missing> : base::json::NullUnit<base::json::Codec<matrix_core::task_doc::Missing>, matrix_core::task_doc::Missing> {
  static constexpr std::string_view expected = "unit variant Missing";
};

template <>
struct base::json::Codec<matrix_core::task_doc::Error>
    : base::json::Record<matrix_core::task_doc::Error> {
  static constexpr std::string_view name = "Error";
  static constexpr auto fields = Fields{field("error", &matrix_core::task_doc::Error::error)};
};
extern template struct base::json::Record<matrix_core::task_doc::Error>;

template <>
struct base::json::Codec<matrix_core::TaskDocContentDto>
    : base::json::UntaggedEnum<matrix_core::TaskDocContentDto> {
  static constexpr std::string_view name = "TaskDocContentDto";
  static constexpr std::array<bool, 3> objects_only = {false, false, true};
};
extern template struct base::json::UntaggedEnum<matrix_core::TaskDocContentDto>;

template <>
struct base::json::Codec<matrix_core::TaskDetailDto>
    : base::json::Record<matrix_core::TaskDetailDto> {
  using R = matrix_core::TaskDetailDto;
  static constexpr std::string_view name = "TaskDetailDto";
  static constexpr auto fields = Fields{
      field("task", &R::task),
      field("docs", &R::docs),
  };
};
extern template struct base::json::Record<matrix_core::TaskDetailDto>;
