// The list-carrying bodies of the task platform's answers: a page of task list items, a page of
// comments, and the recent-task body of the task statistics. They are read through the platform
// envelope, which takes the body in first.
#pragma once

#include <cstdint>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/client/tasks_direct/upstream_task.hpp"

namespace matrix_core::client::tasks_direct {

template <class Item>
struct UpstreamPage {
  std::vector<Item> list;
  std::uint64_t total = 0;
  std::uint64_t page = 0;
  std::uint64_t page_size = 0;
};

using UpstreamTaskListPage = UpstreamPage<UpstreamTaskListItem>;
using UpstreamTaskCommentsPage = UpstreamPage<UpstreamTaskComment>;

struct TaskListBody {
  std::vector<UpstreamTaskSummary> list;
};

}  // namespace matrix_core::client::tasks_direct

namespace base::json {

namespace detail {
template <class Item>
constexpr std::string_view upstream_page_name();
template <>
constexpr std::string_view
upstream_page_name<matrix_core::client::tasks_direct::UpstreamTaskListItem>() {
  return "UpstreamTaskListPage";
}
template <>
constexpr std::string_view
upstream_page_name<matrix_core::client::tasks_direct::UpstreamTaskComment>() {
  return "UpstreamTaskCommentsPage";
}
}  // namespace detail

template <class Item>
struct Codec<matrix_core::client::tasks_direct::UpstreamPage<Item>>
    : Record<matrix_core::client::tasks_direct::UpstreamPage<Item>> {
  using R = matrix_core::client::tasks_direct::UpstreamPage<Item>;
  static constexpr std::string_view name = detail::upstream_page_name<Item>();
  static constexpr auto fields = Fields{
      field("list", &R::list),
      field("total", &R::total),
      field("page", &R::page),
      field("pageSize", &R::page_size),
  };
};

template <>
struct Codec<matrix_core::client::tasks_direct::TaskListBody>
    : Record<matrix_core::client::tasks_direct::TaskListBody> {
  using R = matrix_core::client::tasks_direct::TaskListBody;
  static constexpr std::string_view name = "TaskListBody";
  static constexpr auto fields = Fields{field("list", &R::list)};
};
extern template struct Record<matrix_core::client::tasks_direct::TaskListBody>;

}  // namespace base::json
