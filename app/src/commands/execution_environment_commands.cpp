// The execution environment chosen for a bridge workspace in one room, through the bridge
// service, which decides who may choose.
#include "app/commands/workspace_lifecycle_commands.hpp"
#include "app/ipc/error_object.hpp"
#include "core_call.hpp"
#include "matrix_core/client/bridge_facade/client_agent_service.hpp"

namespace app::commands {
namespace {

using ipc::Outcome;
namespace mc = matrix_core;

// The three strings that name one workspace in one room, owned here so they stay valid while a
// command is suspended.
struct RoomWorkspace {
  std::string provider;
  std::string workspace_id;
  std::string room_id;
};

// Reads the arguments in order and stops at the first failure. The error is plain text, which
// callers still have to wrap with fail_text().
std::expected<RoomWorkspace, std::string> room_workspace_args(const ipc::Call& call) {
  auto provider = call.args.required<std::string>("provider");
  if (!provider) return std::unexpected(provider.error());
  auto workspace_id = call.args.required<std::string>("workspaceId");
  if (!workspace_id) return std::unexpected(workspace_id.error());
  auto room_id = call.args.required<std::string>("roomId");
  if (!room_id) return std::unexpected(room_id.error());
  return RoomWorkspace{std::move(*provider), std::move(*workspace_id), std::move(*room_id)};
}

// Taking the call as a shared_ptr by value keeps it alive in the coroutine frame across the
// co_await. Arguments are read before the core is looked up, so a bad argument is reported even
// when no core is running.
base::Task<Outcome> bridge_execution_environment_get(std::shared_ptr<ipc::Call> call) {
  auto args = room_workspace_args(*call);
  if (!args) co_return ipc::fail_text(args.error());
  auto core = core_of(*call);
  // core_of() has already built the failure answer, so it is passed on as it is; fail_text() is
  // for the plain argument errors above.
  if (!core) co_return std::unexpected(core.error());
  auto reading = mc::get_execution_environment(*core, args->provider, args->workspace_id,
                                               args->room_id);
  auto settings = co_await std::move(reading);
  co_return ipc::core_outcome(settings, [](const mc::ExecutionEnvironmentSettingsDto& s) {
    return base::json::to_json(s);
  });
}

base::Task<Outcome> bridge_execution_environment_set(std::shared_ptr<ipc::Call> call) {
  auto args = room_workspace_args(*call);
  if (!args) co_return ipc::fail_text(args.error());
  // Read after the shared arguments: if both provider and executionEnvironmentId fail, the answer
  // names the provider error.
  auto environment = call->args.required<std::string>("executionEnvironmentId");
  if (!environment) co_return ipc::fail_text(environment.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto setting = mc::set_execution_environment(*core, args->provider, args->workspace_id,
                                               args->room_id, *environment);
  auto set = co_await std::move(setting);
  co_return ipc::core_outcome(set, [](const mc::SetExecutionEnvironmentResponseDto& s) {
    return base::json::to_json(s);
  });
}

// Takes the same three arguments as the get command and no environment id.
base::Task<Outcome> bridge_execution_environment_clear(std::shared_ptr<ipc::Call> call) {
  auto args = room_workspace_args(*call);
  if (!args) co_return ipc::fail_text(args.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto clearing = mc::clear_execution_environment(*core, args->provider, args->workspace_id,
                                                  args->room_id);
  auto done = co_await std::move(clearing);
  // No converter is passed here, unlike in get and set, which turn a DTO into JSON for the answer.
  co_return ipc::core_outcome(done);
}

}  // namespace

// Adds the handlers to the table under the names callers use; nothing runs until a call arrives.
// The names must match what the calling side sends, so renaming a function here is harmless but
// changing a string is not.
void register_execution_environment_commands(ipc::CommandTable& table) {
  table.add_async("bridge_execution_environment_get", bridge_execution_environment_get);
  table.add_async("bridge_execution_environment_set", bridge_execution_environment_set);
  table.add_async("bridge_execution_environment_clear", bridge_execution_environment_clear);
}

}  // namespace app::commands
