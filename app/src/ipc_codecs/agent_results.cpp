/*
 * Converts raw agent model settings into their DTO and instantiates the JSON codecs for the agent
 * types.
 */
#include "app/ipc_codecs/agent_results.hpp"

namespace app::ipc {

AgentModelSettingsDto to_dto(const matrix_core::RawAgentModelSettings& raw) {
  // Values are matched by position. The empty braces hold the place of room, which stays unset
  // unless the raw settings carry one.
  AgentModelSettingsDto dto{raw.bot_id,    raw.agent_type,         raw.user,         {},
                            raw.effective, raw.fixed_runtime_type, raw.scope_support};
  if (raw.room)
    dto.room = AgentRoomModelSettingDto{raw.room->room_id, raw.room->model, raw.room->runtime_type};
  return dto;
}

}  // namespace app::ipc

// The codecs declared in agent_results.hpp, generated once, here.
template struct base::json::Record<app::ipc::RoomMemory>;
template struct base::json::Record<app::ipc::RoomAgentSettings>;
template struct base::json::Record<app::ipc::AgentRoomModelSettingDto>;
template struct base::json::Record<app::ipc::AgentModelSettingsDto>;
template struct base::json::Record<app::ipc::AgentModels>;
