// The direct task list, task detail and task comments.
#include "matrix_core/platform_api/direct_tasks.hpp"

#include "base/text/text.hpp"
#include "links.hpp"

namespace matrix_core::platform_api {
namespace {

namespace td = client::tasks_direct;
using client::platform_facade::PlatformEnvelope;

// Serves the task list, a task's detail and its comments from the platform. Input is normalized
// first, then a PlatformOperation handed to with_platform_access checks workspace access, requests
// the data and maps it with the platform's base URL, which links and avatars are built on. List
// items and details share one mapping for their common members. A task reference may be a database
// id or a workspace key, and that choice decides the request path; comments are requested by key,
// so a database id costs an extra detail read.
constexpr std::size_t kMaxKeywordCharacters = 200;

// A missing actor stays missing, so an unassigned task shows no user or bot.
std::optional<WexelTaskActorDto> actor(const std::optional<td::UpstreamActor>& a,
                                       const base::url::Url& base) {
  if (!a) return std::nullopt;
  return actor_with_avatar(*a, base);
}

// Links to the task's own page when it has an id that isn't blank; otherwise to the workspace
// page, with the task named by its type as category and by its key.
std::string task_link(const base::url::Url& base, std::string_view workspace_id,
                      std::string_view id, const std::string& type, const std::string& key) {
  if (!base::text::is_blank(id)) return with_path(base, page_path(base, {"tasks", id}), {});
  return with_path(base, page_path(base, {"workspaces", workspace_id}),
                   {{"type", "task"}, {"category", type}, {"taskId", key}});
}

// The detail of a task by its database id, or else by its key in the workspace.
base::Task<PlatformResult<td::UpstreamTaskDetail>> read_detail(const PlatformClient& api,
                                                               PlatformAccess access,
                                                               const std::string& workspace_id,
                                                               const std::string& ref) {
  // A database id is looked up without the workspace in the path, while a key is looked up beneath
  // its workspace. Both strings are taken by reference, so the caller must keep them alive until
  // this task has ended.
  std::string path = td::is_task_item_uuid(ref)
                         ? "api/v1/task-items/" + path_segment(ref)
                         : workspace_path(workspace_id) + "/task-items/" + path_segment(ref);
  auto getting = unwrap(api.platform_get_json<PlatformEnvelope<td::UpstreamTaskDetail>>(
      std::move(access), std::move(path), {}));
  co_return co_await std::move(getting);
}

// Trims the reference and refuses a blank one. It returns its own string, because the trimmed view
// only points into the caller's text.
CoreResult<std::string> task_reference(std::string_view text) {
  std::string_view ref = base::text::trim(text);
  if (ref.empty())
    return std::unexpected(CoreError::invalid_argument("task reference is required"));
  return std::string(ref);
}

}  // namespace

// Fills in defaults, page 1 and size 20, and checks the limits. Values out of range are refused
// here, unlike in task_comments_paging, which adjusts them.
CoreResult<TaskListFilters> normalize_wexel_task_list_filters(
    std::optional<std::string> keyword, std::optional<std::string> phase,
    std::optional<std::uint32_t> page, std::optional<std::uint32_t> page_size) {
  TaskListFilters out{.keyword = trimmed_or_none(keyword),
                      .phase = trimmed_or_none(phase),
                      .page = page.value_or(1),
                      .page_size = page_size.value_or(20)};
  // Counts characters, not bytes, and does so after trimming: 200 letters "é" pass although they
  // take 400 bytes in UTF-8.
  if (out.keyword && base::text::scalar_count(*out.keyword) > kMaxKeywordCharacters) {
    return std::unexpected(CoreError::invalid_argument("task list keyword is too long"));
  }
  // The match is exact, so "review" in lower case is refused. No phase at all is fine and means no
  // filter.
  if (out.phase && *out.phase != "REVIEW" && *out.phase != "BACKLOG" && *out.phase != "COMPLETED" &&
      *out.phase != "IN_PROGRESS") {
    return std::unexpected(CoreError::invalid_argument("invalid task phase"));
  }
  // Only an explicit 0 gets here, since a missing page has already become 1.
  if (out.page == 0)
    return std::unexpected(CoreError::invalid_argument("task list page must be positive"));
  // Both ends are allowed: 1 and 100 pass, 0 and 101 fail.
  if (out.page_size < 1 || out.page_size > 100) {
    return std::unexpected(
        CoreError::invalid_argument("task list page size must be between 1 and 100"));
  }
  return out;
}

// Leaves out the keyword and phase when they are absent, but sends the paging in every case. It
// checks nothing itself and relies on filters that were normalized before.
QueryPairs task_list_query(const TaskListFilters& filters) {
  QueryPairs query;
  if (filters.keyword) query.emplace_back("keyword", *filters.keyword);
  if (filters.phase) {
    // Written by hand: a JSON object's members come out sorted, and the platform reads them in
    // this order.
    std::string text = R"([{"field":"phase","operator":"EQUAL","value":)" +
                       base::json::Value(*filters.phase).to_string() + "}]";
    // The JSON value brings its own quotes and escaping, so for REVIEW the text is
    // [{"field":"phase","operator":"EQUAL","value":"REVIEW"}].
    query.emplace_back("filters", std::move(text));
  }
  query.emplace_back("page", std::to_string(filters.page));
  query.emplace_back("pageSize", std::to_string(filters.page_size));
  return query;
}

// Brings the paging into range instead of failing: a missing or zero page becomes 1, a missing
// size 50, size 0 becomes 1 and size 250 becomes 100.
std::pair<std::uint32_t, std::uint32_t> task_comments_paging(
    std::optional<std::uint32_t> page, std::optional<std::uint32_t> page_size) {
  // `*page` is reached only when a page is present and not zero, because a missing one counts as 0
  // in the test.
  std::uint32_t p = page.value_or(0) == 0 ? 1 : *page;
  std::uint32_t size = std::clamp<std::uint32_t>(page_size.value_or(50), 1, 100);
  return {p, size};
}

namespace {

// The members a list item and a detail share, from the platform's record into the front end's.
template <class Upstream, class Dto>
void map_task_common(Upstream& task, Dto& dto, const base::url::Url& api_base,
                     std::string_view workspace_id) {
  // The link and the status kind read the id, type, key and phase, which are moved out further
  // down. They must stay ahead of those moves, or they would work on emptied strings.
  dto.external_url = task_link(api_base, workspace_id, task.id, task.type, task.task_id);
  dto.status_kind = status_kind(task.phase);
  dto.assigned_user = actor(task.assigned_user, api_base);
  dto.assigned_bot = actor(task.assigned_bot, api_base);
  dto.creator = actor(task.creator, api_base);
  dto.id = std::move(task.id);
  dto.task_id = std::move(task.task_id);
  dto.type = std::move(task.type);
  dto.title = std::move(task.title);
  dto.status = std::move(task.status);
  dto.phase = std::move(task.phase);
  dto.is_completed = task.is_completed;
  dto.priority = std::move(task.priority);
  dto.created_at = std::move(task.created_at);
  dto.updated_at = std::move(task.updated_at);
  dto.due_date = std::move(task.due_date);
}

}  // namespace

// Maps the items in the platform's order. The total and paging are passed on as the platform
// reported them, so the total needn't equal the number of items here.
WexelTaskListPageDto map_task_list(td::UpstreamTaskListPage page, const base::url::Url& api_base,
                                   std::string_view workspace_id) {
  WexelTaskListPageDto out{
      .list = {}, .total = page.total, .page = page.page, .page_size = page.page_size};
  for (auto& item : page.list) {
    WexelTaskListItemDto dto;
    map_task_common(item, dto, api_base, workspace_id);
    out.list.push_back(std::move(dto));
  }
  return out;
}

// Fills in the members only a detail has, then lets map_task_common move over the shared ones. It
// owns the record, so moving out of it doesn't affect the caller.
WexelTaskDetailDto map_task_detail(td::UpstreamTaskDetail d, const base::url::Url& api_base,
                                   std::string_view workspace_id) {
  WexelTaskDetailDto dto;
  // A description of blanks is none.
  if (d.description) {
    auto text = base::text::trim(*d.description);
    // Stores the trimmed text as a copy, since the view points into the record.
    if (!text.empty()) dto.description = std::string(text);
  }
  // Without a workspace in the record the member keeps its default.
  if (d.workspace) dto.workspace = td::to_workspace_dto(*d.workspace);
  dto.started_at = std::move(d.started_at);
  dto.completed_at = std::move(d.completed_at);
  map_task_common(d, dto, api_base, workspace_id);
  return dto;
}

// Keeps the comments' order and the reported paging; a comment without an author is kept, with no
// author set.
WexelTaskCommentsPageDto map_task_comments(td::UpstreamTaskCommentsPage page,
                                           const base::url::Url& api_base) {
  WexelTaskCommentsPageDto out{
      .list = {}, .total = page.total, .page = page.page, .page_size = page.page_size};
  for (auto& c : page.list) {
    out.list.push_back(WexelTaskCommentDto{.id = std::move(c.id),
                                           .content = std::move(c.content),
                                           .author_type = std::move(c.author_type),
                                           .author = actor(c.author, api_base),
                                           .created_at = std::move(c.created_at)});
  }
  return out;
}

// Expects filters that have passed normalize_wexel_task_list_filters, as it doesn't check them
// again. `api` is kept by reference and must outlive the returned task.
base::Task<CoreResult<WexelTaskListPageDto>> direct_tasks_list(const PlatformClient& api,
                                                               std::string platform,
                                                               std::string workspace_id,
                                                               TaskListFilters filters) {
  // The query is built once, when the closure is made, so the operation doesn't need `filters` any
  // more.
  PlatformOperation<WexelTaskListPageDto> read =
      [&api, workspace_id, query = task_list_query(filters)](
          PlatformAccess access) -> base::Task<PlatformResult<WexelTaskListPageDto>> {
    auto checking = api.ensure_platform_workspace_access(access, workspace_id);
    auto checked = co_await std::move(checking);
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    // `access` and `query` are passed as copies: the base URL in `access` is still needed for the
    // links, and the closure's captures are constant.
    auto getting = unwrap(api.platform_get_json<PlatformEnvelope<td::UpstreamTaskListPage>>(
        access, workspace_path(workspace_id) + "/task-items", query));
    auto page = co_await std::move(getting);
    if (!page) co_return std::unexpected(std::move(page.error()));
    co_return map_task_list(std::move(*page), access.api_base, workspace_id);
  };
  auto running = api.with_platform_access(std::move(platform), std::move(read));
  co_return co_await std::move(running);
}

// Refuses a blank reference before access is requested. The reference may be a database id or a
// key; read_detail picks the path.
base::Task<CoreResult<WexelTaskDetailDto>> direct_task_detail(const PlatformClient& api,
                                                              std::string platform,
                                                              std::string workspace_id,
                                                              std::string task_ref) {
  // Checked outside the operation, so the error is a plain CoreError and not a platform failure.
  auto ref = task_reference(task_ref);
  if (!ref) co_return std::unexpected(std::move(ref.error()));
  PlatformOperation<WexelTaskDetailDto> read =
      [&api, workspace_id,
       ref = *ref](PlatformAccess access) -> base::Task<PlatformResult<WexelTaskDetailDto>> {
    auto checking = api.ensure_platform_workspace_access(access, workspace_id);
    auto checked = co_await std::move(checking);
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    // Passes a copy of `access`, because its base URL is used again once the detail has arrived.
    auto reading = read_detail(api, access, workspace_id, ref);
    auto detail = co_await std::move(reading);
    if (!detail) co_return std::unexpected(std::move(detail.error()));
    co_return map_task_detail(std::move(*detail), access.api_base, workspace_id);
  };
  auto running = api.with_platform_access(std::move(platform), std::move(read));
  co_return co_await std::move(running);
}

// Reads one page of a task's comments. A key needs one task request, a database id two, since the
// key must be found first.
base::Task<CoreResult<WexelTaskCommentsPageDto>> direct_task_comments(
    const PlatformClient& api, std::string platform, std::string workspace_id, std::string task_ref,
    std::optional<std::uint32_t> page, std::optional<std::uint32_t> page_size) {
  auto ref = task_reference(task_ref);
  if (!ref) co_return std::unexpected(std::move(ref.error()));
  // Settled before the operation is made, so the captured numbers are already in range: the page
  // is at least 1 and the size between 1 and 100.
  auto [p, size] = task_comments_paging(page, page_size);
  PlatformOperation<WexelTaskCommentsPageDto> read =
      [&api, workspace_id, ref = *ref, p,
       size](PlatformAccess access) -> base::Task<PlatformResult<WexelTaskCommentsPageDto>> {
    auto checking = api.ensure_platform_workspace_access(access, workspace_id);
    auto checked = co_await std::move(checking);
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    // A key is used as given. For a database id it is replaced by the `task_id` from the task's
    // detail, and if that detail can't be read, the call fails with its error and no comments are
    // requested.
    std::string key = ref;
    if (td::is_task_item_uuid(ref)) {
      auto reading = read_detail(api, access, workspace_id, ref);
      auto detail = co_await std::move(reading);
      if (!detail) co_return std::unexpected(std::move(detail.error()));
      key = std::move(detail->task_id);
    }
    // The path is built from `key`, not from `ref`, so it carries the looked-up key when a
    // database id was given.
    auto getting = unwrap(api.platform_get_json<PlatformEnvelope<td::UpstreamTaskCommentsPage>>(
        access, "api/v1/task-items/" + path_segment(key) + "/comments",
        {{"page", std::to_string(p)}, {"pageSize", std::to_string(size)}}));
    auto comments = co_await std::move(getting);
    if (!comments) co_return std::unexpected(std::move(comments.error()));
    co_return map_task_comments(std::move(*comments), access.api_base);
  };
  auto running = api.with_platform_access(std::move(platform), std::move(read));
  co_return co_await std::move(running);
}

}  // namespace matrix_core::platform_api
