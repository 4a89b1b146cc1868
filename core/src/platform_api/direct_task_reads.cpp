// The platform's task reads on the direct route: the counts, the conversations of a task and
// those of the active tasks.
// The direct reads of bots, workspaces, categories, task statistics and task conversations.
#include <fmt/format.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <set>
#include <variant>

#include "base/runtime/mpsc.hpp"
#include "base/runtime/spawn.hpp"
#include "base/text/text.hpp"
#include "links.hpp"
#include "matrix_core/client/platform_facade/platform_envelope.hpp"
#include "matrix_core/client/platform_facade/platform_profile.hpp"
#include "matrix_core/client/tasks_direct/task_pages.hpp"
#include "matrix_core/platform_api/direct_reads.hpp"
#include "platform_api/concurrent_reads.hpp"

namespace matrix_core::platform_api {
namespace {

namespace log = base::log;
namespace wd = client::workspaces_direct;
namespace td = client::tasks_direct;
using client::platform_facade::into_inner;
using client::platform_facade::PlatformEnvelope;

// Reads task statistics and task conversations from the platform and maps the answers into DTOs. A
// single read is written as a PlatformOperation: with_platform_access gets it, and once run with a
// PlatformAccess it checks access to the workspace, sends its requests and maps the replies. The
// statistics need two requests, which run side by side and report through one channel. The batch
// read normalizes its ids, lets up to four lanes share one ConversationReads on a strand, then
// picks the latest conversation from each list; a failed list leaves only its own task without
// one.
constexpr std::string_view kTarget = log::targets::kCore;
constexpr std::string_view kBridgeFacadeTarget = "matrix_core::client::bridge_facade";

// Runs one request of a read and hands its outcome over at its place `I` of the outcome.
template <std::size_t I, class Outcome, class R>
base::Task<void> deliver(base::Task<R> read, base::mpsc::UnboundedSender<Outcome> to) {
  (void)to.send(Outcome(std::in_place_index<I>, co_await std::move(read)));
}

}  // namespace

// Gives the moment 604,800 seconds (seven days) before `now` as UTC text with exactly three
// decimals: a `now` at 10:20:30.4567 gives a text ending in T10:20:30.456Z.
std::string recent_task_window(base::Clock::WallTime now) {
  using namespace std::chrono;
  // Cutting to milliseconds here is what makes `subseconds()` below a count from 0 to 999; a finer
  // clock unit would print more than three digits.
  auto from = floor<milliseconds>(now - seconds(604'800));
  auto day = floor<days>(from);
  year_month_day date(day);
  hh_mm_ss time(from - day);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count(),
                     time.subseconds().count());
}

// Sorts the counts into four buckets and turns the recent tasks into summaries, in the order they
// came. People's and bots' running work share one bucket: with backlog 2, human 1, bot 3, review 1
// and completed 5, `in_progress` is 4 and the total grows by 2 + 4 + 1 + 5 = 12.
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
    // The item id, when there is one, gives a direct task page; otherwise the link opens the
    // workspace page with the task picked by category and key. This has to come before the next
    // step, which moves `task_id` out of the summary.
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
  // The workspace link is set for this platform alone; for others the field keeps its default.
  if (tovra) {
    out.workspace_url =
        with_path(api_base, workspace, {{"type", "task"}, {"category", "__all__"}});
  }
  return out;
}

// Takes the record by value so that its strings can be moved. Title and summary go through
// trimmed_or_none, and missing tags become an empty list, so a reader of the DTO needn't tell the
// two apart.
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

// Answers with the workspace's counts and its recently updated tasks, or with the first failure.
// `api` is held by reference and must outlive the returned task, while the strings are copied into
// the operation.
base::Task<CoreResult<TaskStatsDto>> direct_task_stats(const PlatformClient& api,
                                                       std::string platform,
                                                       std::string workspace_id) {
  // This lambda is a coroutine, and its captures live in the closure, not in the coroutine frame.
  // The closure therefore has to stay alive until a run of it has ended, which is why it is moved
  // into with_platform_access below.
  PlatformOperation<TaskStatsDto> read =
      [&api, platform,
       workspace_id](PlatformAccess access) -> base::Task<PlatformResult<TaskStatsDto>> {
    // The check comes first, so a refused workspace ends the read before either task request is
    // sent.
    auto checking = api.ensure_platform_workspace_access(access, workspace_id);
    auto checked = co_await std::move(checking);
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    // Only `counts` is used from this reply, so a page with one row is enough.
    QueryPairs counts_query = {{"workspaceId", workspace_id},
                               {"assignedTo", "__all__"},
                               {"lane", "backlog"},
                               {"page", "1"},
                               {"pageSize", "1"}};
    // The five tasks updated last within the seven-day window, newest first; map_task_stats keeps
    // this order.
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
    // The first request gets a copy of the sender and the second gets the sender itself, so none
    // stays in this frame. That lets `recv` come back empty once both requests are gone; a sender
    // kept here could leave the loop waiting.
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
    // Lives until the coroutine body ends, so it also covers the early returns in the loop, where
    // one request may still be running.
    AbortOnExit guard({counts_h.abort_handle(), recent_h.abort_handle()});
    std::optional<td::TaskCountsBody> counts;
    std::optional<td::TaskListBody> recent;
    // The replies may arrive in either order; the loop ends only when both values are present,
    // which the dereferences after it rely on.
    while (!counts || !recent) {
      auto receiving = arrivals.recv();
      auto arrival = co_await std::move(receiving);
      if (!arrival) {
        // A request ended without an outcome (it was aborted or failed inside).
        co_return std::unexpected(PlatformApiFailure{
            .message = "platform API request failed: the request ended without an answer",
            .status = std::nullopt});
      }
      // The index is the template argument given to `deliver` above: 0 for the counts, 1 for the
      // recent list. The two places and the order of the types in Outcome must change together.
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

// Trims and checks the task id before asking for access, so a malformed id fails without a
// request. The conversations keep the platform's order, and an empty list is a success.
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

// Trims the ids and drops repeats, keeping the first place of each. One malformed id rejects the
// whole batch, and an empty input gives an empty list.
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
    // `insert` copies the id into the set, so it can still be moved into the list afterwards;
    // `second` is false for a repeat.
    if (seen.insert(id).second) out.push_back(std::move(id));
  }
  // Counted after repeats are dropped: 25 ids of which 5 are repeats pass as 20, while 21
  // different ids fail.
  if (out.size() > kMaxTaskIds) {
    return std::unexpected(CoreError::invalid_argument(
        fmt::format("at most {} task IDs may be queried at once", kMaxTaskIds)));
  }
  return out;
}

// Picks the greatest by update time, then creation time, then id, so the choice doesn't depend on
// the list's order. An empty list gives nothing.
std::optional<WexelTaskConversationDto> latest_task_conversation(
    const std::vector<WexelTaskConversationDto>& conversations) {
  // Points into the caller's list while searching; only the winner is copied, on return.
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

namespace {

// The conversation reads of a batch in the order they finished, each with its place among the ids.
struct ConversationReads {
  // Refers to the list held by latest_task_conversations, which must outlive the lanes.
  const std::vector<std::string>& ids;
  // Index of the next id no lane has taken yet.
  std::size_t next = 0;
  // A failed read is kept here with its error, so it doesn't stop the other reads.
  std::vector<std::pair<std::size_t, CoreResult<std::vector<WexelTaskConversationDto>>>> finished;
};

// One of the batch's lanes: it reads the next id's conversations until none is left.
base::Task<void> read_lane(const PlatformClient& api, const std::string& platform,
                           const std::string& workspace_id, ConversationReads& reads) {
  while (reads.next < reads.ids.size()) {
    // No suspension lies between the test and this increment, so lanes on one strand can't take
    // the same place. With five ids, places 0 to 3 go to the four lanes, and the first to finish
    // takes 4.
    const std::size_t place = reads.next++;
    auto reading = direct_task_conversations(api, platform, workspace_id, reads.ids[place]);
    auto list = co_await std::move(reading);
    // Added after the wait, which makes this list follow the order of finishing, not of starting.
    reads.finished.emplace_back(place, std::move(list));
  }
}

// The lanes from `from` on, polled together inside the calling task: each runs alongside the
// group of those after it, and the group ends when every one of them has.
base::Task<void> all_lanes(std::vector<base::Task<void>>& lanes, std::size_t from) {
  if (from >= lanes.size()) co_return;
  // The last lane needs no group and ends the recursion; four lanes nest as 0 with (1 with (2 with
  // 3)).
  if (from + 1 == lanes.size()) {
    co_await std::move(lanes[from]);
    co_return;
  }
  // Named first (see "Coroutines and GCC 12" in docs/conventions.md).
  asio::any_io_executor strand = co_await asio::this_coro::executor;
  // Both halves run on the strand this coroutine already runs on, so lanes switch only where they
  // wait. Being deferred, they don't start before `async_wait`.
  auto group = asio::experimental::make_parallel_group(
      asio::co_spawn(strand, std::move(lanes[from]), asio::experimental::deferred),
      asio::co_spawn(strand, all_lanes(lanes, from + 1), asio::experimental::deferred));
  auto waiting = group.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  co_await std::move(waiting);
}

}  // namespace

// Gives each distinct id, in input order, its latest conversation or nothing, plus the places in
// finishing order. Malformed or too many ids fail the whole call; a failed read is only logged.
base::Task<CoreResult<LatestTaskConversations>> latest_task_conversations(
    const PlatformClient& api, std::string platform, std::string workspace_id,
    std::vector<std::string> task_ids) {
  constexpr std::size_t kReadsInFlight = 4;
  auto ids = normalize_task_conversation_link_task_ids(task_ids);
  if (!ids) co_return std::unexpected(std::move(ids.error()));
  LatestTaskConversations out;
  // Every id gets its slot up front, so that results can be stored by place whatever order they
  // arrive in.
  for (const auto& id : *ids) out.tasks.emplace_back(id, std::nullopt);
  if (ids->empty()) co_return out;
  // Four lanes on one strand of this task: the first four reads start together, and each time
  // one ends its lane starts the next id, so the reads finish in the order `finished` records.
  ConversationReads reads{.ids = *ids, .next = 0, .finished = {}};
  // Named first (see "Coroutines and GCC 12" in docs/conventions.md).
  asio::any_io_executor executor = co_await asio::this_coro::executor;
  // The strand lets the lanes share `reads` without a lock even if the executor runs on several
  // threads.
  auto strand = asio::make_strand(executor);
  std::vector<base::Task<void>> lanes;
  // No more lanes than ids: two ids make two lanes.
  for (std::size_t i = 0; i < std::min(kReadsInFlight, ids->size()); ++i) {
    // The lanes refer to `platform`, `workspace_id` and `reads` in this frame, which is sound
    // because the frame waits for all of them below.
    lanes.push_back(read_lane(api, platform, workspace_id, reads));
  }
  auto running = asio::co_spawn(strand, all_lanes(lanes, 0), asio::use_awaitable);
  co_await std::move(running);
  // Every read has ended: their outcomes are taken in the order they finished.
  for (auto& [place, list] : reads.finished) {
    // Failed reads are listed too, so this holds a place for each finished read.
    out.finished.push_back(place);
    if (!list) {
      log::warn(kBridgeFacadeTarget, "failed to load conversations for an active task",
                {{"error", list.error().display()}, {"task_id", (*ids)[place]}});
      continue;
    }
    out.tasks[place].second = latest_task_conversation(*list);
  }
  co_return out;
}

}  // namespace matrix_core::platform_api
