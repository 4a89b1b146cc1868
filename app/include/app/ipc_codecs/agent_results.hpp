/*
 * Pairs plain structs with codec tables that map their members to camelCase JSON keys. A handler
 * fills a struct, for the model settings through to_dto, and the table decides what is written.
 * TsTypes and ts_mismatch read the same tables, so a new member reaches neither the JSON nor the
 * contract until it has a row, and a renamed key changes the front end's type as well.
 */
#pragma once
// Results of the agent commands: a room's memory, a room's agent switch and the model settings
// of one bot at user and room scope. (The effort settings are the core's AgentEffortSettings.)

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/agent_settings/agent_settings.hpp"
#include "matrix_core/room_memory/room_memory_item.hpp"

namespace app::ipc {

// No member is optional and no row has an omit flag, so a room without items still has its `items`
// key.
struct RoomMemory {
  std::string room_id;
  std::int64_t generated_at = 0;
  bool memory_enabled = false;
  std::int64_t version = 0;
  std::string context;
  std::vector<matrix_core::RoomMemoryItem> items;
};

struct RoomAgentSettings {
  std::string room_id;
  std::string user_id;
  bool enabled = false;
};

// An absent model or runtime type is written as null, not left out.
struct AgentRoomModelSettingDto {
  std::string room_id;
  std::optional<std::string> model;
  std::optional<matrix_core::AgentRuntimeType> runtime_type;
};

// An absent `room` and a room without a choice read differently: the first gives "room": null, the
// second "room": {"roomId": "r1", "model": null, "runtimeType": null}.
struct AgentModelSettingsDto {
  std::string bot_id;
  // A default-built object cannot be told from one for a Codex bot, so whoever fills it in must
  // set the type.
  matrix_core::AgentType agent_type = matrix_core::AgentType::Codex;
  matrix_core::AgentModelScopeSetting user;
  std::optional<AgentRoomModelSettingDto> room;
  matrix_core::EffectiveAgentModelSetting effective;
  std::optional<matrix_core::AgentRuntimeType> fixed_runtime_type;
  std::optional<matrix_core::AgentModelScopeSupport> scope_support;
};

// The models a bot offers; `model_options` is left out when the service gave none.
struct AgentModels {
  std::string bot_id;
  std::vector<std::string> models;
  std::optional<std::vector<matrix_core::AgentModelOption>> model_options;
};

// The front end's form of the settings the platform answers.
AgentModelSettingsDto to_dto(const matrix_core::RawAgentModelSettings& raw);

}  // namespace app::ipc

namespace base::json {

template <>
struct Codec<app::ipc::RoomMemory> : Record<app::ipc::RoomMemory> {
  using R = app::ipc::RoomMemory;
  static constexpr std::string_view name = "RoomMemory";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("generatedAt", &R::generated_at),
      field("memoryEnabled", &R::memory_enabled),
      field("version", &R::version),
      field("context", &R::context),
      field("items", &R::items),
  };
};
// Keeps each including source from instantiating Record for this type; one source file has to hold
// the matching explicit instantiation.
extern template struct Record<app::ipc::RoomMemory>;

template <>
struct Codec<app::ipc::RoomAgentSettings> : Record<app::ipc::RoomAgentSettings> {
  using R = app::ipc::RoomAgentSettings;
  static constexpr std::string_view name = "RoomAgentSettings";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("userId", &R::user_id),
      field("enabled", &R::enabled),
  };
};
extern template struct Record<app::ipc::RoomAgentSettings>;

template <>
struct Codec<app::ipc::AgentRoomModelSettingDto> : Record<app::ipc::AgentRoomModelSettingDto> {
  using R = app::ipc::AgentRoomModelSettingDto;
  static constexpr std::string_view name = "AgentRoomModelSettingDto";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("model", &R::model),
      field("runtimeType", &R::runtime_type),
  };
};
extern template struct Record<app::ipc::AgentRoomModelSettingDto>;

template <>
struct Codec<app::ipc::AgentModelSettingsDto> : Record<app::ipc::AgentModelSettingsDto> {
  using R = app::ipc::AgentModelSettingsDto;
  static constexpr std::string_view name = "AgentModelSettingsDto";
  // None of these rows has an omit flag, so all seven keys are present, with null for an absent
  // `room`, `fixedRuntimeType` or `scopeSupport`. The nested core types need codecs of their own.
  static constexpr auto fields = Fields{
      field("botId", &R::bot_id),
      field("agentType", &R::agent_type),
      field("user", &R::user),
      field("room", &R::room),
      field("effective", &R::effective),
      field("fixedRuntimeType", &R::fixed_runtime_type),
      field("scopeSupport", &R::scope_support),
  };
};
extern template struct Record<app::ipc::AgentModelSettingsDto>;

template <>
struct Codec<app::ipc::AgentModels> : Record<app::ipc::AgentModels> {
  using R = app::ipc::AgentModels;
  static constexpr std::string_view name = "AgentModels";
  // `modelOptions` is the one key here that can be missing. The flag looks at absence, not
  // emptiness, so an empty list that was given keeps its key, and the contract spells the key
  // `modelOptions?:` without null.
  static constexpr auto fields = Fields{
      field("botId", &R::bot_id),
      field("models", &R::models),
      field("modelOptions", &R::model_options, omit_when_absent),
  };
};
extern template struct Record<app::ipc::AgentModels>;

}  // namespace base::json
