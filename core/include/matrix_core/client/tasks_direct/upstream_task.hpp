// The task records of the task platform's answers (task details, list items, recent-task
// summaries, comments, and the actors and workspace inside them), and the two small records that
// describe a task's actor and workspace to the front end. Times stay the platform's texts. The
// actor record is the bridge's `WexelTaskActorDto`; the front end receives it with absent keys
// left out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json/codec.hpp"
#include "matrix_core/bridge_workspace/records/wexel_tasks.hpp"

namespace matrix_core::client::tasks_direct {

// A person or bot attached to a task; nothing about it is required.
struct UpstreamActor {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> icon;
  std::optional<std::string> avatar_url;
  std::optional<std::string> avatar_color;
};

// The workspace reference inside a task detail.
struct UpstreamWorkspace {
  std::string id;
  std::string name;
  std::optional<std::string> slug;
};

struct UpstreamTaskDetail {
  std::string id;
  std::string task_id;
  std::string type;
  std::string title;
  std::optional<std::string> description;
  std::string status;
  std::string phase;
  bool is_completed = false;
  std::optional<std::string> priority;
  std::optional<UpstreamActor> assigned_user;
  std::optional<UpstreamActor> assigned_bot;
  std::optional<UpstreamActor> creator;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> due_date;
  std::optional<std::string> started_at;
  std::optional<std::string> completed_at;
  std::optional<UpstreamWorkspace> workspace;
};

// A task in a task list page; a missing "isCompleted" means not completed.
struct UpstreamTaskListItem {
  std::string id;
  std::string task_id;
  std::string type;
  std::string title;
  std::string status;
  std::string phase;
  bool is_completed = false;
  std::optional<std::string> priority;
  std::optional<UpstreamActor> assigned_user;
  std::optional<UpstreamActor> assigned_bot;
  std::optional<UpstreamActor> creator;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> due_date;
};

// The short form of a task in the recent-task body; "id" may be missing there.
struct UpstreamTaskSummary {
  std::optional<std::string> id;
  std::string task_id;
  std::string type;
  std::string title;
  std::string phase;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> created_by;
  std::optional<std::string> assigned_to;
};

struct UpstreamTaskComment {
  std::string id;
  std::string content;
  std::string author_type;
  std::optional<UpstreamActor> author;
  std::string created_at;
};

// A task's workspace as the front end receives it.
struct WexelTaskWorkspaceDto {
  std::string id;
  std::string name;
  std::optional<std::string> slug;
};

// The front-end actor of a platform actor: its picture is "avatarUrl", else "icon".
WexelTaskActorDto to_actor_dto(const UpstreamActor& actor);
WexelTaskWorkspaceDto to_workspace_dto(const UpstreamWorkspace& workspace);

// Writes `key` and the actor (null when there is none, otherwise its keys without a value left
// out) into an object the caller has opened; a comma goes first unless `first` is set, which is
// then cleared.
void write_actor_field(std::string& out, bool& first, std::string_view key,
                       const std::optional<WexelTaskActorDto>& actor);
// Writes "workspace" and the workspace (null when there is none) the same way.
void write_workspace_field(std::string& out, bool& first,
                           const std::optional<WexelTaskWorkspaceDto>& workspace);

// Whether a task reference is a task item UUID (36 characters, hex digits of either case and
// hyphens at 8, 13, 18 and 23), which the platform serves at "api/v1/task-items/{}".
bool is_task_item_uuid(std::string_view reference);

}  // namespace matrix_core::client::tasks_direct

namespace base::json {

template <>
struct Codec<matrix_core::client::tasks_direct::UpstreamActor>
    : Record<matrix_core::client::tasks_direct::UpstreamActor> {
  using R = matrix_core::client::tasks_direct::UpstreamActor;
  static constexpr std::string_view name = "UpstreamActor";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("name", &R::name),
      field("icon", &R::icon),
      field("avatarUrl", &R::avatar_url),
      field("avatarColor", &R::avatar_color),
  };
};
extern template struct Record<matrix_core::client::tasks_direct::UpstreamActor>;

template <>
struct Codec<matrix_core::client::tasks_direct::UpstreamWorkspace>
    : Record<matrix_core::client::tasks_direct::UpstreamWorkspace> {
  using R = matrix_core::client::tasks_direct::UpstreamWorkspace;
  static constexpr std::string_view name = "UpstreamWorkspace";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("name", &R::name),
      field("slug", &R::slug),
  };
};
extern template struct Record<matrix_core::client::tasks_direct::UpstreamWorkspace>;

template <>
struct Codec<matrix_core::client::tasks_direct::UpstreamTaskDetail>
    : Record<matrix_core::client::tasks_direct::UpstreamTaskDetail> {
  using R = matrix_core::client::tasks_direct::UpstreamTaskDetail;
  static constexpr std::string_view name = "UpstreamTaskDetail";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("taskId", &R::task_id),
      field("type", &R::type),
      field("title", &R::title),
      field("description", &R::description),
      field("status", &R::status),
      field("phase", &R::phase),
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
  };
};
extern template struct Record<matrix_core::client::tasks_direct::UpstreamTaskDetail>;

template <>
struct Codec<matrix_core::client::tasks_direct::UpstreamTaskListItem>
    : Record<matrix_core::client::tasks_direct::UpstreamTaskListItem> {
  using R = matrix_core::client::tasks_direct::UpstreamTaskListItem;
  static constexpr std::string_view name = "UpstreamTaskListItem";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("taskId", &R::task_id),
      field("type", &R::type),
      field("title", &R::title),
      field("status", &R::status),
      field("phase", &R::phase),
      field("isCompleted", &R::is_completed, defaulted),
      field("priority", &R::priority),
      field("assignedUser", &R::assigned_user),
      field("assignedBot", &R::assigned_bot),
      field("creator", &R::creator),
      field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at),
      field("dueDate", &R::due_date),
  };
};
extern template struct Record<matrix_core::client::tasks_direct::UpstreamTaskListItem>;

template <>
struct Codec<matrix_core::client::tasks_direct::UpstreamTaskSummary>
    : Record<matrix_core::client::tasks_direct::UpstreamTaskSummary> {
  using R = matrix_core::client::tasks_direct::UpstreamTaskSummary;
  static constexpr std::string_view name = "UpstreamTaskSummary";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("taskId", &R::task_id),
      field("type", &R::type),
      field("title", &R::title),
      field("phase", &R::phase),
      field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at),
      field("createdBy", &R::created_by),
      field("assignedTo", &R::assigned_to),
  };
};
extern template struct Record<matrix_core::client::tasks_direct::UpstreamTaskSummary>;

template <>
struct Codec<matrix_core::client::tasks_direct::UpstreamTaskComment>
    : Record<matrix_core::client::tasks_direct::UpstreamTaskComment> {
  using R = matrix_core::client::tasks_direct::UpstreamTaskComment;
  static constexpr std::string_view name = "UpstreamTaskComment";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("content", &R::content),
      field("authorType", &R::author_type),
      field("author", &R::author),
      field("createdAt", &R::created_at),
  };
};
extern template struct Record<matrix_core::client::tasks_direct::UpstreamTaskComment>;

template <>
struct Codec<matrix_core::client::tasks_direct::WexelTaskWorkspaceDto>
    : Record<matrix_core::client::tasks_direct::WexelTaskWorkspaceDto> {
  using R = matrix_core::client::tasks_direct::WexelTaskWorkspaceDto;
  static constexpr std::string_view name = "WexelTaskWorkspaceDto";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("name", &R::name),
      field("slug", &R::slug, omit_when_absent),
  };
};
extern template struct Record<matrix_core::client::tasks_direct::WexelTaskWorkspaceDto>;

}  // namespace base::json
