// The platform's task reads on the direct route: the counts, the conversations of a task and
// those of the active tasks.
// The direct reads of bots, workspaces, categories, task statistics and task conversations.
#include "matrix_core/platform_api/direct_reads.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <asio/this_coro.hpp>
#include <set>
#include <variant>

#include "base/runtime/mpsc.hpp"
#include "base/runtime/spawn.hpp"
#include "platform_api/concurrent_reads.hpp"
#include "base/text/text.hpp"
#include "links.hpp"
#include "matrix_core/client/platform_facade/platform_envelope.hpp"
#include "matrix_core/client/platform_facade/platform_profile.hpp"
#include "matrix_core/client/tasks_direct/task_pages.hpp"

namespace matrix_core::platform_api {
namespace {

namespace log = base::log;
namespace wd = client::workspaces_direct;
namespace td = client::tasks_direct;
using client::platform_facade::into_inner;
using client::platform_facade::PlatformEnvelope;

constexpr std::string_view kTarget = log::targets::kCore;
constexpr std::string_view kBridgeFacadeTarget = "matrix_core::client::bridge_facade";

// Runs one request of a read and hands its outcome over at its place `I` of the outcome.
template <std::size_t I, class Outcome, class R>
base::Task<void> deliver(base::Task<R> read, base::mpsc::UnboundedSender<Outcome> to) {
  (void)to.send(Outcome(std::in_place_index<I>, co_await std::move(read)));
}

}  // namespace

std::string recent_task_window(base::Clock::WallTime now) {
  using namespace std::chrono;
  auto from = floor<milliseconds>(now - seconds(604'800));
  auto day = floor<days>(from);
  year_month_day date(day);
  hh_mm_ss time(from - day);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count(),
                     time.subseconds().count());
}

TaskStatsDto map_task_stats(const td::TaskCounts& counts,
                            std::vector<td::UpstreamTaskSummary> recent,
                            const base::url::Url& api_base, std::string_view workspace_id,
                            bool tovra) {
  TaskStatsDto out;
  out.by_status = {{"backlog", counts.backlog},
                   {"in_progress", counts.human_in_progress + counts.bot_executing},
                   {"review", counts.pending_review},
                   {"completed", counts.completed}};
  for (const auto& [_, n] : out.by_status) out.total += n;
  const std::string workspace = page_path(api_base, {"workspaces", workspace_id});
  for (auto& summary : recent) {
    TaskSummaryDto dto;
    dto.task_item_id = trimmed_or_none(summary.id);
    dto.external_url =
        dto.task_item_id
            ? with_path(api_base, page_path(api_base, {"tasks", *dto.task_item_id}), {})
            : with_path(
                  api_base, workspace,
                  {{"type", "task"}, {"category", summary.type}, {"taskId", summary.task_id}});
    dto.slug = std::move(summary.task_id);
    dto.title = std::move(summary.title);
    dto.status = status_kind(summary.phase);
    dto.author = summary.created_by.value_or("");
    dto.created_at = std::move(summary.created_at);
    dto.updated_at = std::move(summary.updated_at);
    dto.assignee = std::move(summary.assigned_to);
    out.recent_active_tasks.push_back(std::move(dto));
  }
  if (tovra) {
    out.workspace_url =
        with_path(api_base, workspace, {{"type", "task"}, {"category", "__all__"}});
  }
  return out;
}

WexelTaskConversationDto map_task_conversation(td::UpstreamTaskConversation c) {
  return WexelTaskConversationDto{.id = std::move(c.id),
                                  .workspace_id = std::move(c.workspace_id),
                                  .task_id = std::move(c.task_id),
                                  .bot_id = std::move(c.bot_id),
                                  .title = trimmed_or_none(c.title),
                                  .summary = trimmed_or_none(c.summary),
                                  .tags = c.tags.value_or(std::vector<std::string>{}),
                                  .created_at = std::move(c.created_at),
                                  .updated_at = std::move(c.updated_at)};
}

base::Task<CoreResult<TaskStatsDto>> direct_task_stats(const PlatformClient& api,
                                                       std::string platform,
                                                       std::string workspace_id) {
  PlatformOperation<TaskStatsDto> read =
      [&api, platform,
       workspace_id](PlatformAccess access) -> base::Task<PlatformResult<TaskStatsDto>> {
    auto checking = api.ensure_platform_workspace_access(access, workspace_id);
    auto checked = co_await std::move(checking);
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    QueryPairs counts_query = {{"workspaceId", workspace_id},
                               {"assignedTo", "__all__"},
                               {"lane", "backlog"},
                               {"page", "1"},
                               {"pageSize", "1"}};
    QueryPairs recent_query = {{"updatedFrom", recent_task_window(api.store().clock().wall_now())},
                               {"sortField", "updatedAt"},
                               {"sortDirection", "desc"},
                               {"page", "1"},
                               {"pageSize", "5"}};
    // Each request hands its outcome over as it ends, so that the first failure ends the read
    // without waiting for the other request.
    using Counts = PlatformResult<td::TaskCountsBody>;
    using Recent = PlatformResult<td::TaskListBody>;
    using Outcome = std::variant<Counts, Recent>;
    auto [outcomes, arrivals] = base::mpsc::unbounded_channel<Outcome>();
    auto executor = co_await asio::this_coro::executor;
    auto counts_h = base::spawn(
        executor, deliver<0>(unwrap(api.platform_get_json<PlatformEnvelope<td::TaskCountsBody>>(
                                 access, "api/v1/workbench/tasks", counts_query)),
                             outcomes));
    auto recent_h = base::spawn(
        executor, deliver<1>(unwrap(api.platform_get_json<PlatformEnvelope<td::TaskListBody>>(
                                 access, workspace_path(workspace_id) + "/task-items", recent_query)),
                             std::move(outcomes)));
    AbortOnExit guard({counts_h.abort_handle(), recent_h.abort_handle()});
    std::optional<td::TaskCountsBody> counts;
    std::optional<td::TaskListBody> recent;
    while (!counts || !recent) {
      auto receiving = arrivals.recv();
      auto arrival = co_await std::move(receiving);
      if (!arrival) {
        // A request ended without an outcome (it was aborted or failed inside).
        co_return std::unexpected(PlatformApiFailure{
            .message = "platform API request failed: the request ended without an answer",
            .status = std::nullopt});
      }
      if (arrival->index() == 0) {
        auto& got = std::get<0>(*arrival);
        if (!got) co_return std::unexpected(std::move(got.error()));
        counts = std::move(*got);
      } else {
        auto& got = std::get<1>(*arrival);
        if (!got) co_return std::unexpected(std::move(got.error()));
        recent = std::move(*got);
      }
    }
    co_return map_task_stats(counts->counts, std::move(recent->list), access.api_base, workspace_id,
                             platform == kTovra);
  };
  auto running = api.with_platform_access(platform, std::move(read));
  co_return co_await std::move(running);
}

base::Task<CoreResult<std::vector<WexelTaskConversationDto>>> direct_task_conversations(
    const PlatformClient& api, std::string platform, std::string workspace_id,
    std::string task_id) {
  std::string id(base::text::trim(task_id));
  if (!td::is_task_item_uuid(id)) {
    co_return std::unexpected(CoreError::invalid_argument("task database ID is required"));
  }
  using List = std::vector<WexelTaskConversationDto>;
  PlatformOperation<List> read = [&api, workspace_id,
                                  id](PlatformAccess access) -> base::Task<PlatformResult<List>> {
    auto checking = api.ensure_platform_workspace_access(access, workspace_id);
    auto checked = co_await std::move(checking);
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    auto getting =
        unwrap(api.platform_get_json<PlatformEnvelope<std::vector<td::UpstreamTaskConversation>>>(
            access, "api/v1/tasks/" + path_segment(id) + "/conversations", {}));
    auto got = co_await std::move(getting);
    if (!got) co_return std::unexpected(std::move(got.error()));
    List out;
    for (auto& c : *got) out.push_back(map_task_conversation(std::move(c)));
    co_return out;
  };
  auto running = api.with_platform_access(platform, std::move(read));
  co_return co_await std::move(running);
}

CoreResult<std::vector<std::string>> normalize_task_conversation_link_task_ids(
    const std::vector<std::string>& task_ids) {
  constexpr std::size_t kMaxTaskIds = 20;
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& raw : task_ids) {
    std::string id(base::text::trim(raw));
    if (!td::is_task_item_uuid(id)) {
      return std::unexpected(CoreError::invalid_argument("task database ID is required"));
    }
    if (seen.insert(id).second) out.push_back(std::move(id));
  }
  if (out.size() > kMaxTaskIds) {
    return std::unexpected(CoreError::invalid_argument(
        fmt::format("at most {} task IDs may be queried at once", kMaxTaskIds)));
  }
  return out;
}

std::optional<WexelTaskConversationDto> latest_task_conversation(
    const std::vector<WexelTaskConversationDto>& conversations) {
  const WexelTaskConversationDto* best = nullptr;
  for (const auto& c : conversations) {
    if (!best || std::tie(c.updated_at, c.created_at, c.id) >=
                     std::tie(best->updated_at, best->created_at, best->id)) {
      best = &c;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

base::Task<CoreResult<LatestTaskConversations>> latest_task_conversations(
    const PlatformClient& api, std::string platform, std::string workspace_id,
    std::vector<std::string> task_ids) {
  using Latest = std::optional<WexelTaskConversationDto>;
  using Arrival = std::pair<std::size_t, Latest>;
  auto ids = normalize_task_conversation_link_task_ids(task_ids);
  if (!ids) co_return std::unexpected(std::move(ids.error()));
  LatestTaskConversations out;
  for (const auto& id : *ids) out.tasks.emplace_back(id, std::nullopt);
  if (ids->empty()) co_return out;
  // Each read waits for one of four permits, so the next starts as soon as one ends; each hands
  // its outcome over as it ends, so the outcomes arrive in the order the reads finish.
  auto permits = std::make_shared<base::Semaphore>(4);
  auto [outcomes, arrivals] = base::mpsc::unbounded_channel<Arrival>();
  auto read_one = [](const PlatformClient& api, std::shared_ptr<base::Semaphore> permits,
                     std::string platform, std::string workspace_id, std::size_t place,
                     std::string id, base::mpsc::UnboundedSender<Arrival> to) -> base::Task<void> {
    auto acquiring = permits->acquire();
    auto permit = co_await std::move(acquiring);
    auto reading = direct_task_conversations(api, platform, workspace_id, id);
    auto list = co_await std::move(reading);
    if (!list) {
      log::warn(kBridgeFacadeTarget, "failed to load conversations for an active task",
                {{"error", list.error().display()}, {"task_id", id}});
      (void)to.send(Arrival(place, std::nullopt));
      co_return;
    }
    (void)to.send(Arrival(place, latest_task_conversation(*list)));
  };
  auto executor = co_await asio::this_coro::executor;
  std::vector<base::AbortHandle> aborts;
  for (std::size_t i = 0; i < ids->size(); ++i) {
    auto read = base::spawn(
        executor, read_one(api, permits, platform, workspace_id, i, (*ids)[i], outcomes));
    aborts.push_back(read.abort_handle());
  }
  { auto last = std::move(outcomes); }
  AbortOnExit guard(std::move(aborts));
  while (out.finished.size() < ids->size()) {
    auto receiving = arrivals.recv();
    auto arrival = co_await std::move(receiving);
    // Every read has ended; one that ended without an outcome leaves its task without one.
    if (!arrival) break;
    out.tasks[arrival->first].second = std::move(arrival->second);
    out.finished.push_back(arrival->first);
  }
  co_return out;
}

}  // namespace matrix_core::platform_api
