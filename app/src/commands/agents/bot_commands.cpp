/*
 * Serves the commands for connecting and listing bots, binding DingTalk, and managing a
 * workspace's assistants and members. Handlers get the core from the call, await one operation and
 * answer either its document or the error object from core_failure. Commands that differ only in
 * the function they call share a template, with that function as a compile-time argument. The bot
 * lists come from the platform API, while the other commands pass the request's provider to the
 * core. No state is kept here between calls, so a sequence such as starting and then polling a
 * binding is driven by the caller.
 */
#include "app/commands/agents/agent_commands.hpp"

#include "app/commands/agents/bot_contract.hpp"
#include "app/commands/agents/dingtalk_contract.hpp"
#include "app/commands/core/app_state.hpp"
#include "app/commands/core/core_call.hpp"
#include "app/commands/workspaces/workspace_lifecycle_contract.hpp"
#include "app/ipc/command_table.hpp"
#include "base/log/log.hpp"
#include "matrix_core/client/bridge_facade/assistant_service.hpp"
#include "matrix_core/client/bridge_facade/bot_service.hpp"
#include "matrix_core/platform_api/direct_reads.hpp"
#include "matrix_core/platform_api/platform_client.hpp"

namespace app::commands {
namespace {

namespace mc = matrix_core;
template <class T>
using Reply = ipc::Reply<T>;

using BotConnect = base::Task<mc::CoreResult<mc::WexelBotConnectResponseDto>> (*)(mc::MatrixCore,
                                                                                  std::string,
                                                                                  std::string);

// Connect is a template argument, so each platform gets a handler of its own with the plain
// signature that table.add accepts, and nothing has to be chosen at run time.
template <BotConnect Connect>
base::Task<Reply<mc::WexelBotConnectResponseDto>> bot_connect(std::shared_ptr<ipc::Call> call,
                                                              bot_contract::BotRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto connecting = Connect(*core, std::move(request.provider), std::move(request.bot_id));
  co_return core_reply(co_await std::move(connecting));
}

// The bots the account may use on the platform, read from the platform itself; the provider is
// only logged.
template <const char* Platform,
          base::Task<mc::CoreResult<std::vector<mc::WexelBotDto>>> (*List)(mc::MatrixCore)>
base::Task<Reply<bot_contract::BotList>> bots_list(std::shared_ptr<ipc::Call> call,
                                                   bot_contract::BotListRequest request) {
  // The core is checked before the log line is written, so a call that has no core leaves no
  // "loading" entry.
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  base::log::info("app::commands", "loading bots directly",
                  {{"provider", request.provider}, {"platform", Platform}});
  // List takes only the core, which is why the provider cannot influence which bots are returned.
  auto listing = List(*core);
  auto bots = co_await std::move(listing);
  if (!bots) co_return core_failure(bots.error());
  // The list is wrapped in a record, so the reply is an object with a field and not a bare array.
  co_return bot_contract::BotList{std::move(*bots)};
}

// Labels for the log entry alone; they do not select the platform. They are arrays with static
// storage because a string literal cannot be a template argument.
constexpr char kWexel[] = "wexel";
constexpr char kTovra[] = "tovra";

// A DingTalk command of the provider alone, answering its document.
template <class T, base::Task<mc::CoreResult<T>> (*Op)(mc::MatrixCore, std::string)>
base::Task<Reply<T>> provider_only(std::shared_ptr<ipc::Call> call,
                                   dingtalk_contract::DingtalkRequest request) {
  // T and Op are both named at registration, and the compiler rejects an Op whose result is not a
  // T.
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto running = Op(*core, std::move(request.provider));
  auto result = co_await std::move(running);
  if (!result) co_return core_failure(result.error());
  // Dereferencing the result gives an lvalue, so without std::move the document would be copied
  // into the reply.
  co_return std::move(*result);
}

// Makes one poll per command and does not loop or wait between attempts; the caller repeats it
// with the same session id for as long as it wants to follow the binding.
base::Task<Reply<mc::DingtalkPollResponseDto>> dingtalk_binding_poll(
    std::shared_ptr<ipc::Call> call, dingtalk_contract::DingtalkPollRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto polling = mc::poll_dingtalk_binding(*core, std::move(request.provider),
                                           std::move(request.session_id));
  auto polled = co_await std::move(polling);
  if (!polled) co_return core_failure(polled.error());
  co_return std::move(*polled);
}

// Cannot use provider_only, because success carries no document; an empty Reply<void> says that
// the binding was removed.
base::Task<Reply<void>> dingtalk_binding_delete(std::shared_ptr<ipc::Call> call,
                                                dingtalk_contract::DingtalkRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto removal = mc::delete_dingtalk_binding(*core, std::move(request.provider));
  auto removed = co_await std::move(removal);
  if (!removed) co_return core_failure(removed.error());
  co_return Reply<void>{};
}

// The core returns the bare list, and the response type is built around it here, as the ensure and
// invite commands also do with their results.
base::Task<Reply<mc::WorkspaceAssistantListResponseDto>> bridge_workspace_assistants_list(
    std::shared_ptr<ipc::Call> call, bot_contract::WorkspaceRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto listing = mc::list_workspace_assistants(*core, std::move(request.provider),
                                               std::move(request.workspace_id));
  auto listed = co_await std::move(listing);
  if (!listed) co_return core_failure(listed.error());
  co_return mc::WorkspaceAssistantListResponseDto{std::move(*listed)};
}

// Hands over all requested bot ids in one core call, so there is one result for the whole set and
// no reply per bot.
base::Task<Reply<mc::WorkspaceAssistantEnsureResponseDto>> bridge_workspace_assistants_ensure(
    std::shared_ptr<ipc::Call> call, bot_contract::EnsureAssistantsRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // The ids are moved out of the request, which must not be read after this point.
  auto ensuring = mc::ensure_workspace_assistants(*core, std::move(request.provider),
                                                  std::move(request.workspace_id),
                                                  std::move(request.bot_ids));
  auto ensured = co_await std::move(ensuring);
  if (!ensured) co_return core_failure(ensured.error());
  co_return mc::WorkspaceAssistantEnsureResponseDto{std::move(*ensured)};
}

// The core expects provider, room, workspace and then sender. The room comes before the workspace
// here, so check the order when changing the call.
base::Task<Reply<mc::WorkspaceAssistantInviteResponseDto>> bridge_workspace_assistant_invite(
    std::shared_ptr<ipc::Call> call, bot_contract::InviteAssistantRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto inviting = mc::invite_workspace_assistant(*core, std::move(request.provider),
                                                 std::move(request.room_id),
                                                 std::move(request.workspace_id),
                                                 std::move(request.sender));
  auto invited = co_await std::move(inviting);
  if (!invited) co_return core_failure(invited.error());
  co_return mc::WorkspaceAssistantInviteResponseDto{*invited};
}

// Takes the WorkspaceRequest of workspace_lifecycle_contract, not the type of the same name in
// bot_contract that the assistant list uses; the two are unrelated to the compiler.
base::Task<Reply<mc::WorkspaceMembersProvisionDto>> bridge_workspace_members_provision(
    std::shared_ptr<ipc::Call> call, workspace_lifecycle_contract::WorkspaceRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto provisioning = mc::provision_workspace_members(*core, std::move(request.provider),
                                                      std::move(request.workspace_id));
  auto provisioned = co_await std::move(provisioning);
  if (!provisioned) co_return core_failure(provisioned.error());
  // Already the reply type, so it is moved out without a wrapper.
  co_return std::move(*provisioned);
}

}  // namespace

// Called at the end of register_agent_commands. The template arguments are what set the paired
// entries apart, so a new platform needs an entry here and a core function of the matching
// signature, but no new handler.
void register_bot_commands(ipc::CommandTable& table) {
  table.add(bot_contract::kConnectWexelBot, bot_connect<&mc::connect_wexel_bot>);
  table.add(bot_contract::kConnectTovraBot, bot_connect<&mc::connect_tovra_bot>);
  // The label and the reader must belong to the same platform. Nothing checks the pairing, and a
  // mismatch would show only as a misleading log entry.
  table.add(bot_contract::kListWexelBots, bots_list<kWexel, mc::platform_api::list_wexel_bots>);
  table.add(bot_contract::kListTovraBots, bots_list<kTovra, mc::platform_api::list_tovra_bots>);
  // The reply type is spelled out because it comes before Op in the template's parameter list and
  // Op's type depends on it.
  table.add(dingtalk_contract::kStartDingtalkBinding,
            provider_only<mc::DingtalkDeviceAuthorizationDto, &mc::start_dingtalk_binding>);
  table.add(dingtalk_contract::kPollDingtalkBinding, dingtalk_binding_poll);
  table.add(dingtalk_contract::kDingtalkStatus,
            provider_only<mc::DingtalkStatusResponseDto, &mc::dingtalk_status>);
  table.add(dingtalk_contract::kDeleteDingtalkBinding, dingtalk_binding_delete);
  table.add(bot_contract::kListAssistants, bridge_workspace_assistants_list);
  table.add(bot_contract::kEnsureAssistants, bridge_workspace_assistants_ensure);
  table.add(bot_contract::kInviteAssistant, bridge_workspace_assistant_invite);
  table.add(workspace_lifecycle_contract::kProvisionMembers, bridge_workspace_members_provision);
}

}  // namespace app::commands

// Placed at global scope, since a template of base::json cannot be explicitly instantiated from
// inside app::commands.
template struct base::json::Record<app::commands::dingtalk_contract::DingtalkRequest>;
template struct base::json::Record<app::commands::dingtalk_contract::DingtalkPollRequest>;
template struct base::json::Record<app::commands::bot_contract::BotListRequest>;
template struct base::json::Record<app::commands::bot_contract::BotRequest>;
template struct base::json::Record<app::commands::bot_contract::WorkspaceRequest>;
template struct base::json::Record<app::commands::bot_contract::EnsureAssistantsRequest>;
template struct base::json::Record<app::commands::bot_contract::InviteAssistantRequest>;
// The one reply type in this list; the lines above it are for requests.
template struct base::json::Record<app::commands::bot_contract::BotList>;
