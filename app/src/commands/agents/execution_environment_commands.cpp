// The execution environment chosen for a bridge workspace in one room, through the bridge
// service, which decides who may choose.
#include "app/commands/core/core_call.hpp"
#include "app/commands/workspaces/workspace_lifecycle_commands.hpp"
#include "app/commands/workspaces/workspace_lifecycle_contract.hpp"
#include "matrix_core/client/bridge_facade/client_agent_service.hpp"

namespace app::commands {
namespace {

namespace mc = matrix_core;
using namespace workspace_lifecycle_contract;
// Lets the handlers below name their reply type briefly; it stands for the success value or the
// error sent back.
template <class T>
using Reply = ipc::Reply<T>;

// The shared_ptr is taken by value, so the coroutine frame keeps the Call alive while the task is
// suspended.
base::Task<Reply<mc::ExecutionEnvironmentSettingsDto>> bridge_execution_environment_get(
    std::shared_ptr<ipc::Call> call, RoomWorkspaceRequest request) {
  auto core = core_of(*call);
  // An error from core_of already has the reply's form and is passed on as it is; an error of the
  // service has to go through core_failure first.
  if (!core) co_return std::unexpected(core.error());
  // The request's strings are moved into this call, so nothing after it may read them.
  auto reading = mc::get_execution_environment(*core, std::move(request.provider),
                                               std::move(request.workspace_id),
                                               std::move(request.room_id));
  auto settings = co_await std::move(reading);
  if (!settings) co_return core_failure(settings.error());
  co_return std::move(*settings);
}

// Takes the same steps as the get, with the environment's id as a fourth string. The service's
// response becomes the reply, not the id that was asked for.
base::Task<Reply<mc::SetExecutionEnvironmentResponseDto>> bridge_execution_environment_set(
    std::shared_ptr<ipc::Call> call, SetEnvironmentRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto setting = mc::set_execution_environment(
      *core, std::move(request.provider), std::move(request.workspace_id),
      std::move(request.room_id), std::move(request.execution_environment_id));
  auto set = co_await std::move(setting);
  if (!set) co_return core_failure(set.error());
  co_return std::move(*set);
}

// Provider, workspace and room are enough to name the choice, so this shares the get's request
// type.
base::Task<Reply<void>> bridge_execution_environment_clear(std::shared_ptr<ipc::Call> call,
                                                           RoomWorkspaceRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto clearing = mc::clear_execution_environment(*core, std::move(request.provider),
                                                  std::move(request.workspace_id),
                                                  std::move(request.room_id));
  auto done = co_await std::move(clearing);
  if (!done) co_return core_failure(done.error());
  // A default Reply<void> means success; no content of the service's answer is passed on.
  co_return Reply<void>{};
}

}  // namespace

// Get and clear take the same request type, so the pairing of constant and handler here is what
// separates a read from a removal.
void register_execution_environment_commands(ipc::CommandTable& table) {
  table.add(kGetExecutionEnvironment, bridge_execution_environment_get);
  table.add(kSetExecutionEnvironment, bridge_execution_environment_set);
  table.add(kClearExecutionEnvironment, bridge_execution_environment_clear);
}

}  // namespace app::commands
