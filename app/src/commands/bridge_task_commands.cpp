#include "app/commands/bridge_task_commands.hpp"

#include "app/ipc/error_object.hpp"
#include "core_call.hpp"
#include "matrix_core/client/bridge_facade/task_service.hpp"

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

}  // namespace

void register_bridge_task_commands(ipc::CommandTable& table) {
  table.add_async("bridge_tasks_list", bridge_tasks_list);
  table.add_async("bridge_tasks_get_detail", bridge_tasks_get_detail);
}

}  // namespace app::commands
