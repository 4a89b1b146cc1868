// The client agents of the user's machines and their folders, through the bridge service.
#include "app/commands/workspaces/workspace_lifecycle_commands.hpp"

#include "app/commands/agents/client_agent_contract.hpp"
#include "app/commands/core/core_call.hpp"
#include "matrix_core/client/bridge_facade/client_agent_service.hpp"
#include "matrix_core/client/bridge_facade/workspace_lifecycle_service.hpp"

namespace app::commands {
namespace {

namespace mc = matrix_core;

using namespace client_agent_contract;
// Short form for a handler's result: a value, or an error ready to be sent to the caller.
template <class T>
using Reply = ipc::Reply<T>;

// Needs only the provider. The core's list is already the reply type, so it is moved out unchanged
// after the error check.
base::Task<Reply<mc::ClientAgentListDto>> client_agents_list(std::shared_ptr<ipc::Call> call,
                                                             ProviderRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto listing = mc::list_client_agents(*core, std::move(request.provider));
  auto listed = co_await std::move(listing);
  if (!listed) co_return core_failure(listed.error());
  co_return std::move(*listed);
}

// Takes the same request as the list command, so the caller chooses nothing but the provider; the
// new agent's tunnel id comes back in the reply.
base::Task<Reply<CreatedClientAgent>> client_agent_create(std::shared_ptr<ipc::Call> call,
                                                          ProviderRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto creating = mc::create_client_agent(*core, std::move(request.provider));
  auto created = co_await std::move(creating);
  if (!created) co_return core_failure(created.error());
  // Copies nothing: the three strings are moved out of the core's document in the order of the
  // contract type's fields. The reply includes the agent's token, so keep it out of any logging
  // added here.
  co_return CreatedClientAgent{std::move(created->tunnel_id), std::move(created->token),
                               std::move(created->workspace)};
}

// Finds the agent by the tunnel id that creation returned. Success carries no data.
base::Task<Reply<void>> client_agent_delete(std::shared_ptr<ipc::Call> call,
                                            TunnelRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto deleting =
      mc::delete_client_agent(*core, std::move(request.provider), std::move(request.tunnel_id));
  // Awaited for its error alone; there is no value to read from it.
  auto done = co_await std::move(deleting);
  if (!done) co_return core_failure(done.error());
  co_return Reply<void>{};
}

// Adds a folder as a workspace of an existing client agent, so a tunnel id must be known first.
base::Task<Reply<ipc::WorkspaceResponseDto>> client_agent_workspace_create(
    std::shared_ptr<ipc::Call> call, CreateFolderRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // The name goes before the path. If both are strings, swapping them would compile and send each
  // in the other's place.
  auto creating = mc::create_client_agent_workspace(*core, std::move(request.provider),
                                                    std::move(request.tunnel_id),
                                                    std::move(request.name),
                                                    std::move(request.path));
  auto created = co_await std::move(creating);
  if (!created) co_return core_failure(created.error());
  // Puts the workspace into the response type the caller expects, after moving it out of the
  // core's result.
  co_return ipc::WorkspaceResponseDto{std::move(*created)};
}

// Needs the workspace id as well as the tunnel id, and calls a different core function from the
// one that deletes a whole agent.
base::Task<Reply<void>> client_agent_workspace_delete(std::shared_ptr<ipc::Call> call,
                                                      TunnelWorkspaceRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto deleting = mc::delete_client_agent_workspace(*core, std::move(request.provider),
                                                    std::move(request.tunnel_id),
                                                    std::move(request.workspace_id));
  auto done = co_await std::move(deleting);
  if (!done) co_return core_failure(done.error());
  co_return Reply<void>{};
}

}  // namespace

// Binds each contract constant to its handler. Two handlers take ProviderRequest and differ only
// in their reply type, so the contract entry has to match on both sides.
void register_client_agent_commands(ipc::CommandTable& table) {
  table.add(kListClientAgents, client_agents_list);
  table.add(kCreateClientAgent, client_agent_create);
  table.add(kDeleteClientAgent, client_agent_delete);
  table.add(kCreateClientAgentWorkspace, client_agent_workspace_create);
  table.add(kDeleteClientAgentWorkspace, client_agent_workspace_delete);
}

}  // namespace app::commands

// Global scope is needed here, because Record lives in base::json and can be explicitly
// instantiated only from a namespace enclosing it.
template struct base::json::Record<app::commands::client_agent_contract::ProviderRequest>;
template struct base::json::Record<app::commands::client_agent_contract::TunnelRequest>;
template struct base::json::Record<app::commands::client_agent_contract::TunnelWorkspaceRequest>;
template struct base::json::Record<app::commands::client_agent_contract::CreateFolderRequest>;
// The reply built by client_agent_create; the four lines above cover what the handlers receive.
template struct base::json::Record<app::commands::client_agent_contract::CreatedClientAgent>;
