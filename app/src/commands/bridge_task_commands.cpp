#include "app/commands/bridge_task_commands.hpp"

#include "app/commands/app_state.hpp"
#include "app/ipc/error_object.hpp"
#include "core_call.hpp"
#include "matrix_core/client/bridge_facade/task_service.hpp"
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

}  // namespace

void register_bridge_task_commands(ipc::CommandTable& table) {
  table.add_async("bridge_tasks_list", bridge_tasks_list);
  table.add_async("bridge_tasks_get_detail", bridge_tasks_get_detail);
  table.add_async("wexel_conversation_locations", wexel_conversation_locations);
  table.add_async("wexel_task_conversation_links_batch", wexel_task_conversation_links_batch);
}

}  // namespace app::commands
