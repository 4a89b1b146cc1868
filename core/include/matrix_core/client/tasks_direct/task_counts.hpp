// The workspace's task counts per lane ("api/v1/workbench/tasks") and the conversations held about
// a task ("api/v1/tasks/{}/conversations"), both read through the platform envelope.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"

namespace matrix_core::client::tasks_direct {

struct TaskCounts {
  std::uint64_t backlog = 0;
  std::uint64_t human_in_progress = 0;
  std::uint64_t bot_executing = 0;
  std::uint64_t pending_review = 0;
  std::uint64_t completed = 0;
};

// Mirrors the nesting of the JSON body, where the counts sit one level down:
// {"counts":{"backlog":3,...}} puts 3 into counts.backlog.
struct TaskCountsBody {
  TaskCounts counts;
};

struct UpstreamTaskConversation {
  std::string id;
  std::string workspace_id;
  std::string task_id;
  std::optional<std::string> bot_id;
  std::optional<std::string> title;
  std::optional<std::string> summary;
  // No tag list is distinct from an empty one.
  std::optional<std::vector<std::string>> tags;
  // Both times stay text; nothing here parses or checks them.
  std::string created_at;
  std::string updated_at;
};

}  // namespace matrix_core::client::tasks_direct

namespace base::json {

// This specialization must be declared before anything instantiates Codec<TaskCounts>, so it
// stands ahead of the codec of the body that holds a TaskCounts.
template <>
struct Codec<matrix_core::client::tasks_direct::TaskCounts>
    : Record<matrix_core::client::tasks_direct::TaskCounts> {
  using R = matrix_core::client::tasks_direct::TaskCounts;
  static constexpr std::string_view name = "TaskCounts";
  // Pairs each JSON key with its member, so "humanInProgress" fills human_in_progress; a member
  // added to the struct needs its own entry here.
  static constexpr auto fields = Fields{
      field("backlog", &R::backlog),
      field("humanInProgress", &R::human_in_progress),
      field("botExecuting", &R::bot_executing),
      field("pendingReview", &R::pending_review),
      field("completed", &R::completed),
  };
};
// Keeps including files from instantiating the record's members implicitly; one source file has to
// hold the matching explicit instantiation, or linking fails.
extern template struct Record<matrix_core::client::tasks_direct::TaskCounts>;

template <>
struct Codec<matrix_core::client::tasks_direct::TaskCountsBody>
    : Record<matrix_core::client::tasks_direct::TaskCountsBody> {
  using R = matrix_core::client::tasks_direct::TaskCountsBody;
  static constexpr std::string_view name = "TaskCountsBody";
  static constexpr auto fields = Fields{field("counts", &R::counts)};
};
extern template struct Record<matrix_core::client::tasks_direct::TaskCountsBody>;

template <>
struct Codec<matrix_core::client::tasks_direct::UpstreamTaskConversation>
    : Record<matrix_core::client::tasks_direct::UpstreamTaskConversation> {
  using R = matrix_core::client::tasks_direct::UpstreamTaskConversation;
  static constexpr std::string_view name = "UpstreamTaskConversation";
  // The four optional members carry no marker; their type alone lets them be without a value.
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("workspaceId", &R::workspace_id),
      field("taskId", &R::task_id),
      field("botId", &R::bot_id),
      field("title", &R::title),
      field("summary", &R::summary),
      field("tags", &R::tags),
      field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at),
  };
};
extern template struct Record<matrix_core::client::tasks_direct::UpstreamTaskConversation>;

}  // namespace base::json
