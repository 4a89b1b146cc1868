/*
 * Serves the commands for agent settings, room memory, models, and diff and reasoning details.
 * Each handler receives a decoded request, obtains the core from the call, awaits one core
 * operation and turns its result into a reply. Where the core's document differs from the type the
 * caller gets, a small converter is passed to `answer`; otherwise core_reply passes the result on
 * in its own type. Handlers keep no state between calls. Registration ties each handler to its
 * contract entry and also brings in the bot commands.
 */
#include "app/commands/agents/agent_commands.hpp"

#include <type_traits>

#include "app/commands/agents/agent_contract.hpp"
#include "app/commands/core/app_state.hpp"
#include "app/commands/core/core_call.hpp"
#include "app/ipc/command_table.hpp"
#include "app/ipc/error_object.hpp"
#include "app/ipc_codecs/agent_results.hpp"
#include "base/log/log.hpp"
#include "matrix_core/client/bridge_facade/agent_service.hpp"
#include "matrix_core/client/bridge_facade/assistant_service.hpp"

namespace app::commands {
namespace {

using ipc::Outcome;
namespace mc = matrix_core;

using namespace agent_contract;
template <class T>
using Reply = ipc::Reply<T>;

// Fills the fields by position, so this order has to follow the declaration of ipc::RoomMemory;
// two swapped fields of the same type would compile unnoticed.
ipc::RoomMemory memory_of(const mc::RoomMemoryDocument& doc) {
  return ipc::RoomMemory{doc.room_id, doc.generated_at, doc.memory_enabled,
                         doc.version, doc.context, doc.items};
}

// room_id and user_id are positional here as well and must keep this order.
ipc::RoomAgentSettings room_settings_of(const mc::RoomAgentSettings& doc) {
  return ipc::RoomAgentSettings{doc.room_id, doc.user_id, doc.enabled};
}

// Gives the conversion a single named function that can be handed to `answer` for both reading and
// writing.
ipc::AgentModelSettingsDto model_settings_of(const mc::RawAgentModelSettings& raw) {
  return ipc::to_dto(raw);
}

// Also positional: the bot first, then its models, then their options.
ipc::AgentModels models_of(const mc::RawAgentModels& raw) {
  return ipc::AgentModels{raw.bot_id, raw.models, raw.model_options};
}

// Awaits the core operation and answers its document as `convert` gives it, or the error
// object.
template <class T, class Convert>
auto answer(base::Task<mc::CoreResult<T>> operation, Convert convert)
    -> base::Task<Reply<std::invoke_result_t<Convert, const T&>>> {
  // The task is a by-value parameter, so it lives in this coroutine's frame while it is awaited.
  // The converter runs only on success, and the reply type is deduced from what it returns.
  auto result = co_await std::move(operation);
  if (!result) co_return core_failure(result.error());
  co_return convert(*result);
}

// Awaits the core operation and writes its document, or the error object.
template <class T, class Write>
base::Task<Outcome> write_answer(base::Task<mc::CoreResult<T>> operation, Write write) {
  auto result = co_await std::move(operation);
  co_return ipc::core_outcome(result, write);
}

// The pattern the handlers below follow: without a core the error is returned as core_of gives it,
// already in reply form, and no operation is started. The request is taken by value, so its
// strings can be moved into the core call.
base::Task<Reply<ipc::RoomMemory>> room_memory_get(std::shared_ptr<ipc::Call> call,
                                                   RoomAgentRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto reading = answer(mc::get_room_memory(*core, std::move(request.provider),
                                            std::move(request.room_id)),
                        memory_of);
  co_return co_await std::move(reading);
}

// Answers with a whole memory document and not a bare success, so the caller can replace its copy
// without reading again.
base::Task<Reply<ipc::RoomMemory>> room_memory_item_delete(std::shared_ptr<ipc::Call> call,
                                                           RoomMemoryItemRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto deleting = answer(mc::delete_room_memory_item(*core, std::move(request.provider),
                                                     std::move(request.room_id),
                                                     std::move(request.item_id)),
                         memory_of);
  co_return co_await std::move(deleting);
}

// Shares its converter with the setter below, so both answer in the same shape.
base::Task<Reply<ipc::RoomAgentSettings>> room_agent_settings_get(std::shared_ptr<ipc::Call> call,
                                                                  RoomAgentRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto reading = answer(mc::get_room_agent_settings(*core, std::move(request.provider),
                                                    std::move(request.room_id)),
                        room_settings_of);
  co_return co_await std::move(reading);
}

// Answers with the settings document the core returned, not with an echo of the request.
base::Task<Reply<ipc::RoomAgentSettings>> room_agent_settings_set(
    std::shared_ptr<ipc::Call> call, SetRoomAgentSettingsRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto writing = answer(mc::set_room_agent_settings(*core, std::move(request.provider),
                                                    std::move(request.room_id), request.enabled),
                        room_settings_of);
  co_return co_await std::move(writing);
}

// Needs no converter: the core's type is itself the reply type, and core_reply maps the failure.
base::Task<Reply<mc::AgentEffortSettings>> agent_effort_settings_get(
    std::shared_ptr<ipc::Call> call, AgentEffortSettingsRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto reading = mc::get_agent_effort_settings(*core, std::move(request.provider),
                                               std::move(request.bot_id),
                                               std::move(request.room_id));
  co_return core_reply(co_await std::move(reading));
}

// The scope goes between bot and room in the core call; the argument order differs from that of
// the getter, which has no scope.
base::Task<Reply<mc::AgentEffortSettings>> agent_effort_setting_set(
    std::shared_ptr<ipc::Call> call, SetAgentEffortRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto writing = mc::set_agent_effort_setting(*core, std::move(request.provider),
                                              std::move(request.bot_id), request.scope,
                                              std::move(request.room_id), request.effort);
  co_return core_reply(co_await std::move(writing));
}

// Identifies the settings by provider, bot, room and workspace, in that order. Take care when
// editing the call: arguments of the same type can be swapped without a compile error.
base::Task<Reply<ipc::AgentModelSettingsDto>> agent_model_settings_get(
    std::shared_ptr<ipc::Call> call, AgentModelSettingsRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto reading = answer(mc::get_agent_model_settings(*core, std::move(request.provider),
                                                     std::move(request.bot_id),
                                                     std::move(request.room_id),
                                                     std::move(request.workspace_id)),
                        model_settings_of);
  co_return co_await std::move(reading);
}

// Takes the getter's arguments plus scope, model and runtime type, and answers with model settings
// converted the same way, so one client path can handle both.
base::Task<Reply<ipc::AgentModelSettingsDto>> agent_model_setting_set(
    std::shared_ptr<ipc::Call> call, SetAgentModelRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto writing = answer(
      mc::set_agent_model_setting(*core, std::move(request.provider), std::move(request.bot_id),
                                  request.scope, std::move(request.room_id),
                                  std::move(request.workspace_id), std::move(request.model),
                                  request.runtime_type),
      model_settings_of);
  co_return co_await std::move(writing);
}

// Lists the models for a bot in the context of a room and workspace; unlike the settings commands,
// it has its own converter and reply type.
base::Task<Reply<ipc::AgentModels>> agent_models_get(std::shared_ptr<ipc::Call> call,
                                                     AgentModelsRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto reading = answer(mc::get_agent_models(*core, std::move(request.provider),
                                             std::move(request.bot_id), std::move(request.room_id),
                                             std::move(request.workspace_id)),
                        models_of);
  co_return co_await std::move(reading);
}

// The reply is a JSON value passed through without a typed model, so the detail's shape is not
// checked here. Fields are passed without moving; request sits in the coroutine frame and stays
// valid until the await is over.
base::Task<Reply<base::json::Value>> matrix_get_diff_detail(std::shared_ptr<ipc::Call> call,
                                                            DiffDetailRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto reading = mc::get_diff_detail(*core, request.bridge_id, request.diff_path);
  co_return core_reply(co_await std::move(reading));
}

// Works like the diff command, but the core's result is a typed document and not free-form JSON.
base::Task<Reply<mc::ReasoningDetailResponse>> matrix_get_reasoning_detail(
    std::shared_ptr<ipc::Call> call, ReasoningDetailRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto reading = mc::get_reasoning_detail(*core, request.bridge_id, request.reasoning_path);
  co_return core_reply(co_await std::move(reading));
}

}  // namespace

// Each entry pairs a contract constant with the handler for its request and reply types. A new
// command needs its constant, its handler and a line here.
void register_agent_commands(ipc::CommandTable& table) {
  table.add(kGetRoomMemory, room_memory_get);
  table.add(kDeleteRoomMemoryItem, room_memory_item_delete);
  table.add(kGetRoomAgentSettings, room_agent_settings_get);
  table.add(kSetRoomAgentSettings, room_agent_settings_set);
  table.add(kGetAgentEffortSettings, agent_effort_settings_get);
  table.add(kSetAgentEffortSetting, agent_effort_setting_set);
  table.add(kGetAgentModelSettings, agent_model_settings_get);
  table.add(kSetAgentModelSetting, agent_model_setting_set);
  table.add(kGetAgentModels, agent_models_get);
  table.add(agent_contract::kGetDiffDetail, matrix_get_diff_detail);
  table.add(agent_contract::kGetReasoningDetail, matrix_get_reasoning_detail);
  // The bot commands are added through this call, so code that calls this function must not
  // register them a second time.
  register_bot_commands(table);
}

}  // namespace app::commands

// These stand outside app::commands because C++ requires an explicit instantiation to appear in a
// namespace that encloses the template, and Record belongs to base::json.
template struct base::json::Record<app::commands::agent_contract::RoomAgentRequest>;
template struct base::json::Record<app::commands::agent_contract::RoomMemoryItemRequest>;
template struct base::json::Record<app::commands::agent_contract::SetRoomAgentSettingsRequest>;
template struct base::json::Record<app::commands::agent_contract::AgentEffortSettingsRequest>;
template struct base::json::Record<app::commands::agent_contract::SetAgentEffortRequest>;
template struct base::json::Record<app::commands::agent_contract::AgentModelsRequest>;
template struct base::json::Record<app::commands::agent_contract::SetAgentModelRequest>;
template struct base::json::Record<app::commands::agent_contract::DiffDetailRequest>;
template struct base::json::Record<app::commands::agent_contract::ReasoningDetailRequest>;
