// The commands over the workspaces the user owns at a bridge service: visibility, rename, the
// managed list and the hosted workspace's life. A creation and a preparation's completion can
// be withdrawn by hosted_workspace_create_cancel while they wait for the service.
#include "app/commands/workspaces/workspace_lifecycle_commands.hpp"

#include "app/commands/core/app_state.hpp"
#include "app/commands/core/core_call.hpp"
#include "app/commands/workspaces/workspace_lifecycle_contract.hpp"
#include "app/ipc/error_object.hpp"
#include "base/runtime/time.hpp"
#include "matrix_core/client/bridge_facade/workspace_lifecycle_service.hpp"

namespace app::commands {
namespace {

namespace mc = matrix_core;
using mc::bridge_workspace::BridgeWorkspaceRequestContext;
using namespace workspace_lifecycle_contract;
template <class T>
using Reply = ipc::Reply<T>;

// Passes a value on as it is and sends an error through core_failure. Taking the result by value
// lets a co_await expression be handed over directly.
template <class T>
Reply<T> replied(mc::CoreResult<T> result) {
  if (!result) return core_failure(result.error());
  // The move is spelled out because *result is an lvalue, which would otherwise be copied.
  return std::move(*result);
}

// The template cannot serve here, since a void result has no value to move. A CoreResult<void>
// fits both overloads equally well, and the language then prefers the one that is no template.
Reply<void> replied(const mc::CoreResult<void>& result) {
  if (!result) return core_failure(result.error());
  return {};
}

// Absent parts stay absent. The default for the tunnel lets the hosted workspace changes leave it
// out.
BridgeWorkspaceRequestContext context_of(std::optional<std::string> source_type,
                                         std::optional<std::string> source_id,
                                         std::optional<std::string> tunnel_id = std::nullopt) {
  BridgeWorkspaceRequestContext context;
  context.source_type = std::move(source_type);
  context.source_id = std::move(source_id);
  context.tunnel_id = std::move(tunnel_id);
  return context;
}

// The arguments arrive already decoded in `request`, so before the service is asked only the
// lookup of the core can fail.
base::Task<Reply<mc::SetWorkspaceVisibilityResponseDto>> workspace_set_visibility(
    std::shared_ptr<ipc::Call> call, VisibilityRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // Each string is moved out of a member of its own and `request` is not read again, so the
  // evaluation order of the arguments is of no concern.
  auto setting = mc::set_workspace_visibility(
      *core, std::move(request.provider), std::move(request.workspace_id), request.visibility,
      context_of(std::move(request.source_type), std::move(request.source_id),
                 std::move(request.tunnel_id)));
  auto set = co_await std::move(setting);
  // The error is handled here and not by `replied`, because the value changes type on its way out:
  // the bare visibility is wrapped in the response object.
  if (!set) co_return core_failure(set.error());
  // Carries the visibility the operation returned, which is the one to show, and not the requested
  // one.
  co_return mc::SetWorkspaceVisibilityResponseDto{*set};
}

// Hands the new name on without trimming it or testing it for being empty.
base::Task<Reply<ipc::WorkspaceResponseDto>> workspace_rename(std::shared_ptr<ipc::Call> call,
                                                              RenameRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto renaming = mc::rename_workspace(
      *core, std::move(request.provider), std::move(request.workspace_id),
      std::move(request.name),
      context_of(std::move(request.source_type), std::move(request.source_id),
                 std::move(request.tunnel_id)));
  auto renamed = co_await std::move(renaming);
  if (!renamed) co_return core_failure(renamed.error());
  // The workspace is moved into the wrapper that gives the reply its JSON form.
  co_return ipc::WorkspaceResponseDto{std::move(*renamed)};
}

base::Task<Reply<mc::ManagedWorkspaceListDto>> managed_workspaces_list(
    std::shared_ptr<ipc::Call> call, ProviderRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto listing = mc::list_managed_workspaces(*core, std::move(request.provider));
  // The operation's value is already the reply type, so no wrapping is needed.
  co_return replied(co_await std::move(listing));
}

// Ends when the cancel command sent the signal or dropped its sending half unsent.
base::Task<void> cancel_signal(base::oneshot::Receiver<base::Unit> receiver) {
  // A signal and a dropped sender are not told apart, as the received value is discarded. Whoever
  // lets go of the sending half therefore cancels the wait.
  auto waiting = receiver.recv();
  (void)co_await std::move(waiting);
}

// What a creation or a completion waits with: the registry of waiting creations and the core.
struct CreationCall {
  // Held as a shared_ptr because the entry is removed through it at the very end of the command,
  // after the state lookup is long gone.
  std::shared_ptr<PendingHostedWorkspaceCreations> pending;
  // Held by value, so that the command can move it into the exchange it starts.
  mc::MatrixCore core;
};

// Gathers what can fail up front, so a missing state or core ends the command before an id is
// registered.
std::expected<CreationCall, std::string> creation_call(const ipc::Call& call) {
  auto state = call.state<AppState>();
  // The state's error is put into reply form by fail_text, and its text is then taken out to match
  // what core_of reports.
  if (!state) return std::unexpected(ipc::fail_text(state.error()).error());
  auto core = core_of(call);
  if (!core) return std::unexpected(std::move(core.error()));
  return CreationCall{(*state)->pending_hosted_workspace_creations, std::move(*core)};
}

// Takes a registered creation out of the registry when its command ends, however it ends (also
// when the command's own task is cancelled).
struct RegisteredCreation {
  // Expects an id that is already registered: the constructor registers nothing, it only takes
  // over the duty to remove.
  RegisteredCreation(std::shared_ptr<PendingHostedWorkspaceCreations> registry, std::string id,
                     RegistrationToken registration)
      : pending(std::move(registry)), request_id(std::move(id)), token(registration) {}
  std::shared_ptr<PendingHostedWorkspaceCreations> pending;
  std::string request_id;
  // Goes to remove along with the id, which lets the registry tell this registration from another
  // under the same id.
  RegistrationToken token;
  // Copying is ruled out because the first copy to die would remove an entry that is still in use.
  RegisteredCreation(const RegisteredCreation&) = delete;
  RegisteredCreation& operator=(const RegisteredCreation&) = delete;
  // Destroying a suspended coroutine destroys its locals too, so this also runs when the task
  // never reaches a co_return.
  ~RegisteredCreation() { pending->remove(request_id, token); }
};

// Waits for `exchange` under `request_id` in the creations registry, until it ends or the cancel
// command withdraws it. `exchange` has not started: it runs only once the id is registered.
base::Task<Reply<mc::CreateHostedWorkspaceResponseDto>> registered_creation(
    std::shared_ptr<PendingHostedWorkspaceCreations> pending, std::string request_id,
    base::Task<mc::CoreResult<mc::CreateHostedWorkspaceResponseDto>> exchange) {
  // The first step on purpose: when the id is refused, `exchange` goes out of scope unstarted and
  // no workspace is asked for.
  auto registered = pending->register_creation(request_id);
  if (!registered) co_return core_failure(registered.error());
  // Has to stand before the wait and before `racing`. The first covers a task that is cancelled
  // while suspended; the second keeps the id taken until the race has been destroyed.
  const RegisteredCreation entry{pending, request_id, registered->token};
  auto racing =
      base::race(std::move(exchange), cancel_signal(std::move(registered->cancelled)));
  auto outcome = co_await std::move(racing);
  // Index 1 is the second task given to the race, the cancel signal, and is reported to the caller
  // as a failure.
  if (outcome.index() == 1) {
    co_return core_failure(mc::CoreError::other("hosted workspace creation cancelled"));
  }
  // Only index 0 is left here, so std::get cannot throw. The exchange may have ended with an
  // error, which `replied` passes on.
  co_return replied(std::move(std::get<0>(outcome)));
}

// Makes the creation's task but leaves its start to registered_creation, so that it cannot run
// without a registered id.
base::Task<Reply<mc::CreateHostedWorkspaceResponseDto>> hosted_workspace_create(
    std::shared_ptr<ipc::Call> call, CreateHostedRequest request) {
  auto ready = creation_call(*call);
  if (!ready) co_return std::unexpected(std::move(ready.error()));
  // `request_id` is copied while the other strings and the URLs are moved; each argument reads a
  // member of its own, so none sees a value that has already been moved away.
  auto waiting = registered_creation(
      std::move(ready->pending), request.request_id,
      mc::create_hosted_workspace(std::move(ready->core), std::move(request.provider),
                                  std::move(request.name), std::move(request.repository_urls),
                                  request.image_profile));
  co_return co_await std::move(waiting);
}

// Ends with the same response type as a creation and waits under the same registry, so the two
// share one path from here on.
base::Task<Reply<mc::CreateHostedWorkspaceResponseDto>> hosted_workspace_preparation_complete(
    std::shared_ptr<ipc::Call> call, PreparationCompleteRequest request) {
  auto ready = creation_call(*call);
  if (!ready) co_return std::unexpected(std::move(ready.error()));
  auto waiting = registered_creation(
      std::move(ready->pending), request.request_id,
      mc::complete_hosted_workspace_preparation(std::move(ready->core),
                                                std::move(request.provider),
                                                std::move(request.preparation_id)));
  co_return co_await std::move(waiting);
}

// Goes straight to the service with no registered id, so it runs to its end once it has begun,
// unless its own task is cancelled.
base::Task<Reply<void>> hosted_workspace_preparation_discard(std::shared_ptr<ipc::Call> call,
                                                             PreparationDiscardRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto discarding = mc::discard_hosted_workspace_preparation(
      *core, std::move(request.provider), std::move(request.preparation_id));
  co_return replied(co_await std::move(discarding));
}

// The delete, restore and permanent delete of a hosted workspace.
template <mc::HostedWorkspaceChange change>
base::Task<Reply<void>> hosted_workspace_change(std::shared_ptr<ipc::Call> call,
                                                HostedChangeRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // No tunnel is passed, so the context's tunnel id stays empty for the three changes.
  auto changing = mc::change_hosted_workspace(
      *core, change, std::move(request.provider), std::move(request.workspace_id),
      context_of(std::move(request.source_type), std::move(request.source_id)));
  co_return replied(co_await std::move(changing));
}

}  // namespace

// Each entry ties a name from the contract to its handler.
void register_workspace_lifecycle_commands(ipc::CommandTable& table) {
  using Change = mc::HostedWorkspaceChange;
  table.add(kSetVisibility, workspace_set_visibility);
  table.add(kRename, workspace_rename);
  table.add(kListManagedWorkspaces, managed_workspaces_list);
  table.add(kCreateHosted, hosted_workspace_create);
  table.add(kCompletePreparation, hosted_workspace_preparation_complete);
  table.add(kDiscardPreparation, hosted_workspace_preparation_discard);
  // The change is a template argument, so each of the three is a function of its own with the
  // usual call and request parameters. The kind of change thus never comes from the request.
  table.add(kDeleteHosted, hosted_workspace_change<Change::Delete>);
  table.add(kRestoreHosted, hosted_workspace_change<Change::Restore>);
  table.add(kPermanentlyDeleteHosted, hosted_workspace_change<Change::PermanentDelete>);
}

}  // namespace app::commands

// The instantiations stand outside app::commands because the language wants them in a namespace
// that encloses the template's own. Each type may be instantiated like this only once in the
// program.
template struct base::json::Record<app::commands::workspace_lifecycle_contract::ProviderRequest>;
template struct base::json::Record<app::commands::workspace_lifecycle_contract::VisibilityRequest>;
template struct base::json::Record<app::commands::workspace_lifecycle_contract::RenameRequest>;
template struct base::json::Record<app::commands::workspace_lifecycle_contract::CreateHostedRequest>;
// Some of the types from here on have no handler above, so the absence of a use in the code above
// is no sign that a line can go.
template struct base::json::Record<app::commands::workspace_lifecycle_contract::CreateCancelRequest>;
template struct base::json::Record<app::commands::workspace_lifecycle_contract::HostedChangeRequest>;
template struct base::json::Record<app::commands::workspace_lifecycle_contract::PreparationCompleteRequest>;
template struct base::json::Record<app::commands::workspace_lifecycle_contract::PreparationDiscardRequest>;
template struct base::json::Record<app::commands::workspace_lifecycle_contract::WorkspaceListRequest>;
template struct base::json::Record<app::commands::workspace_lifecycle_contract::CategoriesRequest>;
template struct base::json::Record<app::commands::workspace_lifecycle_contract::WorkspaceRequest>;
template struct base::json::Record<app::commands::workspace_lifecycle_contract::RoomWorkspaceRequest>;
template struct base::json::Record<app::commands::workspace_lifecycle_contract::SetEnvironmentRequest>;
template struct base::json::Record<app::commands::workspace_lifecycle_contract::BrowserOriginAnswer>;
