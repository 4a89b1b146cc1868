// The agent service's operations on the active account's client.
#include "base/text/text.hpp"
#include "matrix_core/client/bridge_facade/agent_service.hpp"
#include "service_call.hpp"

namespace matrix_core {
using client::bridge_facade::ask;

namespace {

// A change answered with its document, or with an empty body: the service made the change and
// said nothing more, so the document is read again.
CoreResult<std::optional<RoomMemoryDocument>> changed_memory(std::string_view body) {
  if (base::text::is_blank(body)) return std::optional<RoomMemoryDocument>();
  auto read = room_memory::parse_room_memory(body);
  if (!read) return std::unexpected(std::move(read.error()));
  return std::optional<RoomMemoryDocument>(std::move(*read));
}

CoreResult<std::optional<RoomAgentSettings>> changed_agent_settings(AuthedResponse answer) {
  if (base::text::is_blank(answer.body)) return std::optional<RoomAgentSettings>();
  auto read = room_agent_settings::parse_room_agent_settings(std::move(answer));
  if (!read) return std::unexpected(std::move(read.error()));
  return std::optional<RoomAgentSettings>(std::move(*read));
}

}  // namespace

base::Task<CoreResult<RoomMemoryDocument>> get_room_memory(MatrixCore core, std::string provider,
                                                           std::string room_id) {
  return ask(
      std::move(core),
      [provider, room_id] { return room_memory::get_room_memory_request(provider, room_id); },
      std::string("get room memory"), room_memory::parse_room_memory);
}

base::Task<CoreResult<RoomMemoryDocument>> delete_room_memory_item(MatrixCore core,
                                                                   std::string provider,
                                                                   std::string room_id,
                                                                   std::string item_id) {
  auto deleting = ask(
      core,
      [provider, room_id, item_id] {
        return room_memory::delete_room_memory_item_request(provider, room_id, item_id);
      },
      std::string("delete room memory item"), changed_memory);
  auto deleted = co_await std::move(deleting);
  if (!deleted) co_return std::unexpected(std::move(deleted.error()));
  if (*deleted) co_return std::move(**deleted);
  auto reading = get_room_memory(std::move(core), std::move(provider), std::move(room_id));
  co_return co_await std::move(reading);
}

base::Task<CoreResult<RoomAgentSettings>> get_room_agent_settings(MatrixCore core,
                                                                  std::string provider,
                                                                  std::string room_id) {
  return ask(
      std::move(core),
      [provider, room_id] {
        return room_agent_settings::get_room_agent_settings_request(provider, room_id);
      },
      std::string("get room Agent settings"), room_agent_settings::parse_room_agent_settings);
}

base::Task<CoreResult<RoomAgentSettings>> set_room_agent_settings(MatrixCore core,
                                                                  std::string provider,
                                                                  std::string room_id,
                                                                  bool enabled) {
  auto setting = ask(
      core,
      [provider, room_id, enabled] {
        return room_agent_settings::put_room_agent_settings_request(provider, room_id, enabled);
      },
      std::string("set room Agent settings"), changed_agent_settings);
  auto set = co_await std::move(setting);
  if (!set) co_return std::unexpected(std::move(set.error()));
  if (*set) co_return std::move(**set);
  auto reading = get_room_agent_settings(std::move(core), std::move(provider), std::move(room_id));
  co_return co_await std::move(reading);
}

base::Task<CoreResult<AgentEffortSettings>> get_agent_effort_settings(
    MatrixCore core, std::string provider, std::string bot_id, std::optional<std::string> room_id) {
  return ask(
      std::move(core),
      [provider, bot_id, room_id] {
        return agent_effort_settings::get_agent_effort_settings_request(provider, bot_id, room_id);
      },
      std::string("get agent effort settings"), agent_effort_settings::parse_agent_effort_settings);
}

base::Task<CoreResult<AgentEffortSettings>> set_agent_effort_setting(
    MatrixCore core, std::string provider, std::string bot_id, AgentSettingScope scope,
    std::optional<std::string> room_id, std::optional<AgentEffortLevel> effort) {
  return ask(
      std::move(core),
      [provider, bot_id, scope, room_id, effort] {
        return agent_effort_settings::put_agent_effort_setting_request(provider, bot_id, scope,
                                                                       room_id, effort);
      },
      std::string("set agent effort setting"), agent_effort_settings::parse_agent_effort_settings);
}

base::Task<CoreResult<RawAgentModelSettings>> get_agent_model_settings(
    MatrixCore core, std::string provider, std::string bot_id, std::optional<std::string> room_id,
    std::optional<std::string> workspace_id) {
  return ask(
      std::move(core),
      [provider, bot_id, room_id, workspace_id] {
        return agent_model_settings::get_agent_model_settings_request(provider, bot_id, room_id,
                                                                      workspace_id);
      },
      std::string("get agent model settings"), agent_model_settings::parse_agent_model_settings);
}

base::Task<CoreResult<RawAgentModelSettings>> set_agent_model_setting(
    MatrixCore core, std::string provider, std::string bot_id, AgentSettingScope scope,
    std::optional<std::string> room_id, std::optional<std::string> workspace_id,
    std::optional<std::string> model, std::optional<AgentRuntimeType> runtime_type) {
  return ask(
      std::move(core),
      [provider, bot_id, scope, room_id, workspace_id, model, runtime_type] {
        return agent_model_settings::put_agent_model_setting_request(
            provider, bot_id, scope, room_id, workspace_id, model, runtime_type);
      },
      std::string("set agent model setting"), agent_model_settings::parse_agent_model_settings);
}

base::Task<CoreResult<RawAgentModels>> get_agent_models(MatrixCore core, std::string provider,
                                                        std::string bot_id,
                                                        std::optional<std::string> room_id,
                                                        std::optional<std::string> workspace_id) {
  return ask(
      std::move(core),
      [provider, bot_id, room_id, workspace_id] {
        return agent_models::get_agent_models_request(provider, bot_id, room_id, workspace_id);
      },
      std::string("get agent models"), agent_models::parse_agent_models);
}

base::Task<CoreResult<base::json::Value>> get_diff_detail(MatrixCore core, std::string bridge_id,
                                                          std::string diff_path) {
  return ask(
      std::move(core),
      [bridge_id, diff_path] { return bridge_details::diff_detail_request(bridge_id, diff_path); },
      std::string("diff detail"), bridge_details::parse_diff_detail_response);
}

base::Task<CoreResult<ReasoningDetailResponse>> get_reasoning_detail(MatrixCore core,
                                                                     std::string bridge_id,
                                                                     std::string reasoning_path) {
  return ask(
      std::move(core),
      [bridge_id, reasoning_path] {
        return bridge_details::reasoning_detail_request(bridge_id, reasoning_path);
      },
      std::string("reasoning detail"), bridge_details::parse_reasoning_detail_response);
}

}  // namespace matrix_core
