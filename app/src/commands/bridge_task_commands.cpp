#include "app/commands/bridge_task_commands.hpp"

#include "app/commands/app_state.hpp"
#include "app/ipc/error_object.hpp"
#include "base/log/log.hpp"
#include "core_call.hpp"
#include "matrix_core/client/bridge_facade/task_service.hpp"
#include "matrix_core/platform_api/direct_reads.hpp"
#include "matrix_core/platform_api/direct_tasks.hpp"
#include "matrix_core/platform_api/platform_client.hpp"

namespace app::commands {
namespace {

using ipc::Outcome;
namespace mc = matrix_core;

// The room and source arguments that follow the command's own.
std::expected<mc::TaskRequestPlace, std::string> place_args(const ipc::Call& call) {
  mc::TaskRequestPlace place;
  const std::pair<std::string_view, std::optional<std::string>*> keys[] = {
      {"roomId", &place.room_id},
      {"sourceType", &place.source_type},
      {"sourceId", &place.source_id},
      {"tunnelId", &place.tunnel_id}};
  for (const auto& [key, slot] : keys) {
    auto value = call.args.optional<std::string>(key);
    if (!value) return std::unexpected(value.error());
    *slot = std::move(*value);
  }
  return place;
}

template <class T>
Outcome written(const mc::CoreResult<T>& result) {
  return ipc::core_outcome(result, [](const T& value) { return base::json::to_json(value); });
}

base::Task<Outcome> bridge_tasks_list(std::shared_ptr<ipc::Call> call) {
  auto provider = call->args.required<std::string>("provider");
  if (!provider) co_return ipc::fail_text(provider.error());
  auto workspace_id = call->args.required<std::string>("workspaceId");
  if (!workspace_id) co_return ipc::fail_text(workspace_id.error());
  auto filters = call->args.required<mc::TaskListFilterDto>("filters");
  if (!filters) co_return ipc::fail_text(filters.error());
  auto place = place_args(*call);
  if (!place) co_return ipc::fail_text(place.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto listing = mc::list_bridge_tasks(*core, std::move(*provider), std::move(*workspace_id),
                                       std::move(*filters), std::move(*place));
  co_return written(co_await std::move(listing));
}

base::Task<Outcome> bridge_tasks_get_detail(std::shared_ptr<ipc::Call> call) {
  auto provider = call->args.required<std::string>("provider");
  if (!provider) co_return ipc::fail_text(provider.error());
  auto workspace_id = call->args.required<std::string>("workspaceId");
  if (!workspace_id) co_return ipc::fail_text(workspace_id.error());
  auto slug = call->args.required<std::string>("slug");
  if (!slug) co_return ipc::fail_text(slug.error());
  auto place = place_args(*call);
  if (!place) co_return ipc::fail_text(place.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto detail = mc::get_bridge_task_detail(*core, std::move(*provider), std::move(*workspace_id),
                                           std::move(*slug), std::move(*place));
  co_return written(co_await std::move(detail));
}

base::Task<Outcome> wexel_conversation_locations(std::shared_ptr<ipc::Call> call) {
  auto provider = call->args.required<std::string>("provider");
  if (!provider) co_return ipc::fail_text(provider.error());
  auto ids = call->args.required<std::vector<std::string>>("conversationIds");
  if (!ids) co_return ipc::fail_text(ids.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto asking = mc::get_wexel_conversation_locations(*core, std::move(*provider), std::move(*ids));
  co_return written(co_await std::move(asking));
}

base::Task<Outcome> wexel_task_conversation_links_batch(std::shared_ptr<ipc::Call> call) {
  auto provider = call->args.required<std::string>("provider");
  if (!provider) co_return ipc::fail_text(provider.error());
  auto workspace_id = call->args.required<std::string>("workspaceId");
  if (!workspace_id) co_return ipc::fail_text(workspace_id.error());
  auto ids = call->args.required<std::vector<std::string>>("taskItemIds");
  if (!ids) co_return ipc::fail_text(ids.error());
  auto place = place_args(*call);
  if (!place) co_return ipc::fail_text(place.error());
  auto state = call->state<AppState>();
  if (!state) co_return ipc::fail_text(state.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // The platform client lives in this frame until the batch has ended.
  const auto platform =
      mc::platform_api::PlatformClient::for_core(*core, (*state)->platform_sessions);
  auto batch = mc::get_wexel_task_conversation_links_batch(*core, platform, std::move(*provider),
                                                           std::move(*workspace_id),
                                                           std::move(*ids), std::move(*place));
  co_return written(co_await std::move(batch));
}

constexpr std::string_view kLog = "app::commands";

// The platform a source type names for the direct route ("wexel" or "tovra", exactly); none
// for the bridge route.
std::optional<std::string> direct_platform(const mc::TaskRequestPlace& place) {
  if (place.source_type == "wexel" || place.source_type == "tovra") return place.source_type;
  return std::nullopt;
}

// The frame's leading arguments of the Wexel task commands.
struct TaskArgs {
  std::string provider;
  std::string workspace_id;
};

std::expected<TaskArgs, std::string> task_args(const ipc::Call& call) {
  auto provider = call.args.required<std::string>("provider");
  if (!provider) return std::unexpected(provider.error());
  auto workspace_id = call.args.required<std::string>("workspaceId");
  if (!workspace_id) return std::unexpected(workspace_id.error());
  return TaskArgs{std::move(*provider), std::move(*workspace_id)};
}

// The optional page and page size of the list commands.
struct Paging {
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> page_size;
};

std::expected<Paging, std::string> paging_args(const ipc::Call& call) {
  auto page = call.args.optional<std::uint32_t>("page");
  if (!page) return std::unexpected(page.error());
  auto page_size = call.args.optional<std::uint32_t>("pageSize");
  if (!page_size) return std::unexpected(page_size.error());
  return Paging{*page, *page_size};
}

std::expected<mc::platform_api::PlatformClient, std::string> platform_client(
    const ipc::Call& call, const mc::MatrixCore& core) {
  auto state = call.state<AppState>();
  if (!state) return std::unexpected(state.error());
  return mc::platform_api::PlatformClient::for_core(core, (*state)->platform_sessions);
}

base::Task<Outcome> wexel_tasks_list(std::shared_ptr<ipc::Call> call) {
  auto task = task_args(*call);
  if (!task) co_return ipc::fail_text(task.error());
  auto keyword = call->args.optional<std::string>("keyword");
  if (!keyword) co_return ipc::fail_text(keyword.error());
  auto phase = call->args.optional<std::string>("phase");
  if (!phase) co_return ipc::fail_text(phase.error());
  auto paging = paging_args(*call);
  if (!paging) co_return ipc::fail_text(paging.error());
  auto place = place_args(*call);
  if (!place) co_return ipc::fail_text(place.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto platform = direct_platform(*place);
  base::log::debug(kLog, "loading workspace task list",
                   {{"provider", task->provider},
                    {"workspace_id", task->workspace_id},
                    {"source_type", place->source_type.value_or("")},
                    {"direct", platform ? "true" : "false"}});
  if (!platform) {
    auto listing = mc::list_wexel_tasks_through_bridge(
        *core, std::move(task->provider), std::move(task->workspace_id), std::move(*keyword),
        std::move(*phase), paging->page, paging->page_size, std::move(*place));
    co_return written(co_await std::move(listing));
  }
  auto filters = mc::platform_api::normalize_wexel_task_list_filters(*keyword, *phase, paging->page,
                                                                     paging->page_size);
  if (!filters) co_return core_failure(filters.error());
  auto api = platform_client(*call, *core);
  if (!api) co_return ipc::fail_text(api.error());
  auto listing = mc::platform_api::direct_tasks_list(*api, *platform, std::move(task->workspace_id),
                                                     std::move(*filters));
  co_return written(co_await std::move(listing));
}

base::Task<Outcome> wexel_tasks_get_detail(std::shared_ptr<ipc::Call> call) {
  auto task = task_args(*call);
  if (!task) co_return ipc::fail_text(task.error());
  auto task_ref = call->args.required<std::string>("taskRef");
  if (!task_ref) co_return ipc::fail_text(task_ref.error());
  auto place = place_args(*call);
  if (!place) co_return ipc::fail_text(place.error());
  auto platform = direct_platform(*place);
  if (!platform) {
    co_return core_failure(
        mc::CoreError::invalid_argument("source type is required for direct task detail"));
  }
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  base::log::debug(
      kLog, "loading task detail directly",
      {{"workspace_id", task->workspace_id}, {"task_ref", *task_ref}, {"platform", *platform}});
  auto api = platform_client(*call, *core);
  if (!api) co_return ipc::fail_text(api.error());
  auto detail = mc::platform_api::direct_task_detail(*api, *platform, std::move(task->workspace_id),
                                                     std::move(*task_ref));
  co_return written(co_await std::move(detail));
}

base::Task<Outcome> wexel_tasks_get_comments(std::shared_ptr<ipc::Call> call) {
  auto task = task_args(*call);
  if (!task) co_return ipc::fail_text(task.error());
  auto task_ref = call->args.required<std::string>("taskRef");
  if (!task_ref) co_return ipc::fail_text(task_ref.error());
  auto paging = paging_args(*call);
  if (!paging) co_return ipc::fail_text(paging.error());
  auto place = place_args(*call);
  if (!place) co_return ipc::fail_text(place.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto platform = direct_platform(*place);
  base::log::debug(kLog, "loading workspace task comments",
                   {{"provider", task->provider},
                    {"workspace_id", task->workspace_id},
                    {"task_ref", *task_ref},
                    {"source_type", place->source_type.value_or("")},
                    {"direct", platform ? "true" : "false"}});
  if (!platform) {
    auto comments = mc::wexel_task_comments_through_bridge(
        *core, std::move(task->provider), std::move(task->workspace_id), std::move(*task_ref),
        paging->page, paging->page_size, std::move(*place));
    co_return written(co_await std::move(comments));
  }
  auto api = platform_client(*call, *core);
  if (!api) co_return ipc::fail_text(api.error());
  auto comments =
      mc::platform_api::direct_task_comments(*api, *platform, std::move(task->workspace_id),
                                             std::move(*task_ref), paging->page, paging->page_size);
  co_return written(co_await std::move(comments));
}

base::Task<Outcome> wexel_tasks_get_conversations(std::shared_ptr<ipc::Call> call) {
  auto task = task_args(*call);
  if (!task) co_return ipc::fail_text(task.error());
  auto task_id = call->args.required<std::string>("taskId");
  if (!task_id) co_return ipc::fail_text(task_id.error());
  auto place = place_args(*call);
  if (!place) co_return ipc::fail_text(place.error());
  auto platform = direct_platform(*place);
  if (!platform) {
    co_return core_failure(
        mc::CoreError::invalid_argument("source type is required for task conversations"));
  }
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto api = platform_client(*call, *core);
  if (!api) co_return ipc::fail_text(api.error());
  auto conversations = mc::platform_api::direct_task_conversations(
      *api, *platform, std::move(task->workspace_id), std::move(*task_id));
  co_return written(co_await std::move(conversations));
}

base::Task<Outcome> bridge_tasks_get_stats(std::shared_ptr<ipc::Call> call) {
  auto task = task_args(*call);
  if (!task) co_return ipc::fail_text(task.error());
  auto place = place_args(*call);
  if (!place) co_return ipc::fail_text(place.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto platform = direct_platform(*place);
  base::log::debug(kLog, "loading workspace task stats",
                   {{"provider", task->provider},
                    {"workspace_id", task->workspace_id},
                    {"source_type", place->source_type.value_or("")},
                    {"direct", platform ? "true" : "false"}});
  if (!platform) {
    auto stats = mc::get_bridge_task_stats(*core, std::move(task->provider),
                                           std::move(task->workspace_id), std::move(*place));
    co_return written(co_await std::move(stats));
  }
  auto api = platform_client(*call, *core);
  if (!api) co_return ipc::fail_text(api.error());
  auto stats = mc::platform_api::direct_task_stats(*api, *platform, std::move(task->workspace_id));
  co_return written(co_await std::move(stats));
}

}  // namespace

void register_bridge_task_commands(ipc::CommandTable& table) {
  table.add_async("bridge_tasks_list", bridge_tasks_list);
  table.add_async("bridge_tasks_get_detail", bridge_tasks_get_detail);
  table.add_async("wexel_conversation_locations", wexel_conversation_locations);
  table.add_async("wexel_task_conversation_links_batch", wexel_task_conversation_links_batch);
  table.add_async("bridge_tasks_get_stats", bridge_tasks_get_stats);
  table.add_async("wexel_tasks_list", wexel_tasks_list);
  table.add_async("wexel_tasks_get_detail", wexel_tasks_get_detail);
  table.add_async("wexel_tasks_get_comments", wexel_tasks_get_comments);
  table.add_async("wexel_tasks_get_conversations", wexel_tasks_get_conversations);
}

}  // namespace app::commands
