// The client agents of the user's machines and their folders, through the bridge service.
#include "app/commands/workspace_lifecycle_commands.hpp"
#include "app/ipc/error_object.hpp"
#include "core_call.hpp"
#include "matrix_core/client/bridge_facade/client_agent_service.hpp"
#include "matrix_core/client/bridge_facade/workspace_lifecycle_service.hpp"

namespace app::commands {
namespace {

using ipc::Outcome;
namespace mc = matrix_core;

// Takes the call as a shared_ptr by value, so its arguments outlive the wait below. The provider
// is read before the core is looked up, so a bad argument is reported even while the core is not
// running.
base::Task<Outcome> client_agents_list(std::shared_ptr<ipc::Call> call) {
  auto provider = call->args.required<std::string>("provider");
  if (!provider) co_return ipc::fail_text(provider.error());
  auto core = core_of(*call);
  // core_of returns its failure as a finished error answer, so it is passed on unchanged;
  // fail_text is for the plain text of the argument reader.
  if (!core) co_return std::unexpected(core.error());
  auto listing = mc::list_client_agents(*core, *provider);
  auto listed = co_await std::move(listing);
  co_return ipc::core_outcome(
      listed, [](const mc::ClientAgentListDto& list) { return base::json::to_json(list); });
}

// Follows the same steps as the listing, but the answer is shaped by created_client_agent_json
// instead of the general JSON codec.
base::Task<Outcome> client_agent_create(std::shared_ptr<ipc::Call> call) {
  auto provider = call->args.required<std::string>("provider");
  if (!provider) co_return ipc::fail_text(provider.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto creating = mc::create_client_agent(*core, *provider);
  auto created = co_await std::move(creating);
  co_return ipc::core_outcome(created, mc::created_client_agent_json);
}

// Arguments are read one at a time and the first that fails ends the command, so a call lacking
// both provider and tunnelId reports only provider. Nothing reaches the service before both are
// read and the core is found.
base::Task<Outcome> client_agent_delete(std::shared_ptr<ipc::Call> call) {
  auto provider = call->args.required<std::string>("provider");
  if (!provider) co_return ipc::fail_text(provider.error());
  auto tunnel_id = call->args.required<std::string>("tunnelId");
  if (!tunnel_id) co_return ipc::fail_text(tunnel_id.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto deleting = mc::delete_client_agent(*core, *provider, *tunnel_id);
  auto done = co_await std::move(deleting);
  co_return ipc::core_outcome(done);
}

// The name and path go to the service as they were read, with no trimming or other check at this
// layer.
base::Task<Outcome> client_agent_workspace_create(std::shared_ptr<ipc::Call> call) {
  auto provider = call->args.required<std::string>("provider");
  if (!provider) co_return ipc::fail_text(provider.error());
  auto tunnel_id = call->args.required<std::string>("tunnelId");
  if (!tunnel_id) co_return ipc::fail_text(tunnel_id.error());
  auto name = call->args.required<std::string>("name");
  if (!name) co_return ipc::fail_text(name.error());
  auto path = call->args.required<std::string>("path");
  if (!path) co_return ipc::fail_text(path.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // The core and the argument strings are locals of the coroutine, so they stay alive in its frame
  // until the awaited task has finished.
  auto creating = mc::create_client_agent_workspace(*core, *provider, *tunnel_id, *name, *path);
  auto created = co_await std::move(creating);
  co_return ipc::core_outcome(created, mc::bridge_workspace::workspace_response_json);
}

base::Task<Outcome> client_agent_workspace_delete(std::shared_ptr<ipc::Call> call) {
  auto provider = call->args.required<std::string>("provider");
  if (!provider) co_return ipc::fail_text(provider.error());
  auto tunnel_id = call->args.required<std::string>("tunnelId");
  if (!tunnel_id) co_return ipc::fail_text(tunnel_id.error());
  auto workspace_id = call->args.required<std::string>("workspaceId");
  if (!workspace_id) co_return ipc::fail_text(workspace_id.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto deleting = mc::delete_client_agent_workspace(*core, *provider, *tunnel_id, *workspace_id);
  auto done = co_await std::move(deleting);
  co_return ipc::core_outcome(done);
}

}  // namespace

// The handlers sit in an unnamed namespace, so other files reach them only through this table. The
// strings are the command names callers use; renaming one here without its callers leaves that
// command unreachable.
void register_client_agent_commands(ipc::CommandTable& table) {
  table.add_async("client_agents_list", client_agents_list);
  table.add_async("client_agent_create", client_agent_create);
  table.add_async("client_agent_delete", client_agent_delete);
  table.add_async("client_agent_workspace_create", client_agent_workspace_create);
  table.add_async("client_agent_workspace_delete", client_agent_workspace_delete);
}

}  // namespace app::commands
