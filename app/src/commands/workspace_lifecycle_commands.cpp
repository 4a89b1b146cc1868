// The commands over the workspaces the user owns at a bridge service: visibility, rename, the
// managed list and the hosted workspace's life. A creation and a preparation's completion can
// be withdrawn by hosted_workspace_create_cancel while they wait for the service.
#include "app/commands/workspace_lifecycle_commands.hpp"

#include "app/commands/app_state.hpp"
#include "app/ipc/error_object.hpp"
#include "base/runtime/time.hpp"
#include "core_call.hpp"
#include "matrix_core/client/bridge_facade/workspace_lifecycle_service.hpp"

namespace app::commands {
namespace {

using ipc::Outcome;
namespace mc = matrix_core;
using mc::bridge_workspace::BridgeWorkspaceRequestContext;

// Waits for a core operation and forms the reply: `write` turns the value into JSON text, and
// core_outcome deals with the error. Both parameters are taken by value, so they live in the
// coroutine's frame while it is suspended.
template <class T, class Write>
base::Task<Outcome> answer(base::Task<mc::CoreResult<T>> operation, Write write) {
  auto result = co_await std::move(operation);
  co_return ipc::core_outcome(result, write);
}

// The counterpart for operations that yield no value, so there is nothing to write.
base::Task<Outcome> answer_null(base::Task<mc::CoreResult<void>> operation) {
  auto result = co_await std::move(operation);
  co_return ipc::core_outcome(result);
}

// The call's optional "sourceType", "sourceId" and (with `with_tunnel`) "tunnelId", in order.
std::expected<BridgeWorkspaceRequestContext, std::string> context_args(const ipc::Call& call,
                                                                       bool with_tunnel) {
  BridgeWorkspaceRequestContext context;
  auto source_type = call.args.optional<std::string>("sourceType");
  // Two layers are at work: the outer result fails when the argument cannot be read, while the
  // inner optional is empty when it was not given, which is no error.
  if (!source_type) return std::unexpected(source_type.error());
  auto source_id = call.args.optional<std::string>("sourceId");
  if (!source_id) return std::unexpected(source_id.error());
  context.source_type = std::move(*source_type);
  context.source_id = std::move(*source_id);
  // Visibility and rename ask for the tunnel. The delete, restore and permanent delete do not, so
  // a "tunnelId" sent with them is not looked at.
  if (with_tunnel) {
    auto tunnel_id = call.args.optional<std::string>("tunnelId");
    if (!tunnel_id) return std::unexpected(tunnel_id.error());
    context.tunnel_id = std::move(*tunnel_id);
  }
  return context;
}

// The arguments are read one by one before the core is asked for, so a call with several bad
// arguments reports the first of them and nothing reaches the service.
base::Task<Outcome> workspace_set_visibility(std::shared_ptr<ipc::Call> call) {
  auto provider = call->args.required<std::string>("provider");
  if (!provider) co_return ipc::fail_text(provider.error());
  auto workspace_id = call->args.required<std::string>("workspaceId");
  if (!workspace_id) co_return ipc::fail_text(workspace_id.error());
  auto visibility = call->args.required<mc::WorkspaceVisibility>("visibility");
  if (!visibility) co_return ipc::fail_text(visibility.error());
  auto context = context_args(*call, true);
  if (!context) co_return ipc::fail_text(context.error());
  auto core = core_of(*call);
  // An error of core_of is already in reply form and passes on unchanged, unlike the argument
  // errors, which go through fail_text.
  if (!core) co_return std::unexpected(core.error());
  // The operation is given values from this frame, which stays alive because the coroutine is
  // suspended here until the answer is formed.
  co_return co_await answer(
      mc::set_workspace_visibility(*core, *provider, *workspace_id, *visibility, *context),
      [](mc::WorkspaceVisibility v) {
        return R"({"visibility":)" + base::json::to_json(v) + "}";
      });
}

base::Task<Outcome> workspace_rename(std::shared_ptr<ipc::Call> call) {
  auto provider = call->args.required<std::string>("provider");
  if (!provider) co_return ipc::fail_text(provider.error());
  auto workspace_id = call->args.required<std::string>("workspaceId");
  if (!workspace_id) co_return ipc::fail_text(workspace_id.error());
  // The name goes on as given: it is neither trimmed nor tested for being empty here.
  auto name = call->args.required<std::string>("name");
  if (!name) co_return ipc::fail_text(name.error());
  auto context = context_args(*call, true);
  if (!context) co_return ipc::fail_text(context.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  co_return co_await answer(mc::rename_workspace(*core, *provider, *workspace_id, *name, *context),
                            mc::bridge_workspace::workspace_response_json);
}

// The list depends on the provider alone, so no source context is read.
base::Task<Outcome> managed_workspaces_list(std::shared_ptr<ipc::Call> call) {
  auto provider = call->args.required<std::string>("provider");
  if (!provider) co_return ipc::fail_text(provider.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  co_return co_await answer(mc::list_managed_workspaces(*core, *provider),
                            [](const mc::ManagedWorkspaceListDto& list) {
                              return base::json::to_json(list);
                            });
}

// Ends when the cancel command sent the signal or dropped its sending half unsent.
base::Task<void> cancel_signal(base::oneshot::Receiver<base::Unit> receiver) {
  // What recv yields is thrown away, so a sent signal and a dropped sender end the wait alike. In
  // the race below both therefore count as a cancellation.
  auto waiting = receiver.recv();
  (void)co_await std::move(waiting);
}

// What a creation or a completion waits with: the registry of waiting creations and the core.
struct CreationCall {
  // Shared ownership keeps the registry alive until the waiting command has removed its entry.
  std::shared_ptr<PendingHostedWorkspaceCreations> pending;
  mc::MatrixCore core;
};

// Fetches both parts before anything is registered or started, so a failure here leaves nothing to
// undo.
std::expected<CreationCall, std::string> creation_call(const ipc::Call& call) {
  auto state = call.state<AppState>();
  // fail_text builds a failed reply, and error() takes the text out again so that it fits this
  // function's own error type.
  if (!state) return std::unexpected(ipc::fail_text(state.error()).error());
  auto core = core_of(call);
  if (!core) return std::unexpected(std::move(core.error()));
  return CreationCall{(*state)->pending_hosted_workspace_creations, std::move(*core)};
}

// Takes a registered creation out of the registry when its command ends, however it ends (also
// when the command's own task is cancelled).
struct RegisteredCreation {
  RegisteredCreation(std::shared_ptr<PendingHostedWorkspaceCreations> registry, std::string id,
                     RegistrationToken registration)
      : pending(std::move(registry)), request_id(std::move(id)), token(registration) {}
  std::shared_ptr<PendingHostedWorkspaceCreations> pending;
  std::string request_id;
  // Handed back to the registry together with the id, so that a removal names this very
  // registration and not merely its id.
  RegistrationToken token;
  // A copy would remove the entry when it died, while the original creation was still waiting.
  RegisteredCreation(const RegisteredCreation&) = delete;
  RegisteredCreation& operator=(const RegisteredCreation&) = delete;
  // Runs on each co_return and also when the frame of the suspended coroutine is destroyed, which
  // is how a cancelled task gets cleaned up.
  ~RegisteredCreation() { pending->remove(request_id, token); }
};

// Waits for `exchange` under `request_id` in the creations registry, until it ends or the cancel
// command withdraws it. `exchange` has not started: it runs only once the id is registered.
base::Task<Outcome> registered_creation(
    std::shared_ptr<PendingHostedWorkspaceCreations> pending, std::string request_id,
    base::Task<mc::CoreResult<mc::CreateHostedWorkspaceResponseDto>> exchange) {
  // A refused registration returns at once, and `exchange` is dropped without having run, so the
  // service hears nothing of it.
  auto registered = pending->register_creation(request_id);
  if (!registered) co_return core_failure(registered.error());
  // Created before the first wait, so the coroutine is not suspended with an id that nobody would
  // remove. Locals die in reverse order: the race declared below is gone before the id leaves the
  // registry.
  const RegisteredCreation entry{pending, request_id, registered->token};
  // The order of the two tasks sets the index of the outcome: 0 for the exchange, 1 for the cancel
  // signal. Swapping them would turn the test below around.
  auto racing =
      base::race(std::move(exchange), cancel_signal(std::move(registered->cancelled)));
  auto outcome = co_await std::move(racing);
  if (outcome.index() == 1) {
    co_return core_failure(mc::CoreError::other("hosted workspace creation cancelled"));
  }
  // Index 0 means only that the exchange ended first. It may still carry an error, which
  // core_outcome turns into a failed reply.
  co_return ipc::core_outcome(std::get<0>(outcome),
                              [](const mc::CreateHostedWorkspaceResponseDto& created) {
                                return base::json::to_json(created);
                              });
}

// The caller chooses "requestId" and has to remember it, since the waiting creation is registered
// under that id.
base::Task<Outcome> hosted_workspace_create(std::shared_ptr<ipc::Call> call) {
  auto provider = call->args.required<std::string>("provider");
  if (!provider) co_return ipc::fail_text(provider.error());
  auto name = call->args.required<std::string>("name");
  if (!name) co_return ipc::fail_text(name.error());
  auto urls = call->args.required<std::vector<std::string>>("repositoryUrls");
  if (!urls) co_return ipc::fail_text(urls.error());
  auto profile = call->args.required<mc::HostedWorkspaceImageProfile>("imageProfile");
  if (!profile) co_return ipc::fail_text(profile.error());
  auto request_id = call->args.required<std::string>("requestId");
  if (!request_id) co_return ipc::fail_text(request_id.error());
  auto ready = creation_call(*call);
  if (!ready) co_return std::unexpected(std::move(ready.error()));
  // Registry and core are moved out of separate members of `ready`, so the order in which the
  // arguments are evaluated does not matter. The creation task is only made here;
  // registered_creation decides when it runs.
  auto waiting = registered_creation(
      std::move(ready->pending), *request_id,
      mc::create_hosted_workspace(std::move(ready->core), *provider, *name, *urls, *profile));
  co_return co_await std::move(waiting);
}

// Uses the same registry and result type as a creation, so its request id shares one set of ids
// with the creations and it is withdrawn in the same way.
base::Task<Outcome> hosted_workspace_preparation_complete(std::shared_ptr<ipc::Call> call) {
  auto provider = call->args.required<std::string>("provider");
  if (!provider) co_return ipc::fail_text(provider.error());
  auto preparation_id = call->args.required<std::string>("preparationId");
  if (!preparation_id) co_return ipc::fail_text(preparation_id.error());
  auto request_id = call->args.required<std::string>("requestId");
  if (!request_id) co_return ipc::fail_text(request_id.error());
  auto ready = creation_call(*call);
  if (!ready) co_return std::unexpected(std::move(ready.error()));
  auto waiting = registered_creation(
      std::move(ready->pending), *request_id,
      mc::complete_hosted_workspace_preparation(std::move(ready->core), *provider,
                                                *preparation_id));
  co_return co_await std::move(waiting);
}

// Not entered in the registry, so unlike the completion it cannot be withdrawn while it waits.
base::Task<Outcome> hosted_workspace_preparation_discard(std::shared_ptr<ipc::Call> call) {
  auto provider = call->args.required<std::string>("provider");
  if (!provider) co_return ipc::fail_text(provider.error());
  auto preparation_id = call->args.required<std::string>("preparationId");
  if (!preparation_id) co_return ipc::fail_text(preparation_id.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  co_return co_await answer_null(
      mc::discard_hosted_workspace_preparation(*core, *provider, *preparation_id));
}

// The shared body of three commands. `change` is fixed at registration and not read from the call,
// so the arguments cannot turn a restore into a delete.
base::Task<Outcome> hosted_workspace_change(std::shared_ptr<ipc::Call> call,
                                            mc::HostedWorkspaceChange change) {
  auto provider = call->args.required<std::string>("provider");
  if (!provider) co_return ipc::fail_text(provider.error());
  auto workspace_id = call->args.required<std::string>("workspaceId");
  if (!workspace_id) co_return ipc::fail_text(workspace_id.error());
  auto context = context_args(*call, false);
  if (!context) co_return ipc::fail_text(context.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  co_return co_await answer_null(
      mc::change_hosted_workspace(*core, change, *provider, *workspace_id, *context));
}

}  // namespace

// The names are the strings by which the commands are called, so a rename here has to be matched
// by the callers.
void register_workspace_lifecycle_commands(ipc::CommandTable& table) {
  table.add_async("workspace_set_visibility", workspace_set_visibility);
  table.add_async("workspace_rename", workspace_rename);
  table.add_async("managed_workspaces_list", managed_workspaces_list);
  table.add_async("hosted_workspace_create", hosted_workspace_create);
  table.add_async("hosted_workspace_preparation_complete", hosted_workspace_preparation_complete);
  table.add_async("hosted_workspace_preparation_discard", hosted_workspace_preparation_discard);
  // The lambda is no coroutine itself: it passes the call on and returns the task. It captures
  // nothing, so the task depends on nothing of the lambda while it runs.
  table.add_async("hosted_workspace_delete", [](std::shared_ptr<ipc::Call> call) {
    return hosted_workspace_change(std::move(call), mc::HostedWorkspaceChange::Delete);
  });
  table.add_async("hosted_workspace_restore", [](std::shared_ptr<ipc::Call> call) {
    return hosted_workspace_change(std::move(call), mc::HostedWorkspaceChange::Restore);
  });
  table.add_async("hosted_workspace_permanent_delete", [](std::shared_ptr<ipc::Call> call) {
    return hosted_workspace_change(std::move(call), mc::HostedWorkspaceChange::PermanentDelete);
  });
}

}  // namespace app::commands
