/*
 * Describes the agent commands as constants that bind a command name to a request type and an
 * answer type, followed by the codecs that give the requests their JSON form. A request names a
 * provider and then a room or a bot, except the two detail reads, which name a bridge and a path.
 * Reads and changes of the same setting share an answer type, so a caller can replace what it
 * shows with the answer to a change and need not read again. Optional members carry the narrower
 * room or workspace choice, and for_each_command passes the constants to a visitor.
 */
#pragma once
// The typed contract of an assistant's settings at its provider: the room's memory and on/off
// switch, and the effort and model choices of a bot for the user, a room or a workspace, each
// answered with the document in force after the change.

#include <optional>
#include <string>

#include "app/ipc/typed_command.hpp"
#include "app/ipc_codecs/agent_results.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/client/bridge_facade/agent_service.hpp"
#include "matrix_core/dto/agent_settings_fields.hpp"
#include "matrix_core/reasoning_detail/reasoning_detail.hpp"

namespace app::commands::agent_contract {

// Serves both room reads, memory and settings; a field added for one is accepted by the other too.
struct RoomAgentRequest {
  std::string provider;
  std::string room_id;
};

// Adds the item to the pair that names a room's memory, since an item is addressed within its room
// and provider.
struct RoomMemoryItemRequest {
  std::string provider;
  std::string room_id;
  std::string item_id;
};

struct SetRoomAgentSettingsRequest {
  std::string provider;
  std::string room_id;
  // Initialised because a bool without a value would be indeterminate in a default-constructed
  // request; the default is off.
  bool enabled = false;
};

struct AgentEffortSettingsRequest {
  std::string provider;
  std::string bot_id;
  // May be empty, so the effort can be asked for a bot without naming a room.
  std::optional<std::string> room_id;
};

struct SetAgentEffortRequest {
  std::string provider;
  std::string bot_id;
  // Starts at the user's own scope, which fits the empty room_id beside it. The two are
  // independent members: the struct itself accepts any combination, and whether they agree has to
  // be decided by whoever receives the request.
  matrix_core::AgentSettingScope scope = matrix_core::AgentSettingScope::User;
  std::optional<std::string> room_id;
  // Empty is a value of its own, distinct from each effort level, so a request that names no level
  // can be told from one that does.
  std::optional<matrix_core::AgentEffortLevel> effort;
};

// Also used under the name AgentModelSettingsRequest. The alias is the same type, so the model
// list and the model settings share these fields and one codec; giving the alias a Codec of its
// own would be a redefinition.
struct AgentModelsRequest {
  std::string provider;
  std::string bot_id;
  std::optional<std::string> room_id;
  std::optional<std::string> workspace_id;
};

struct SetAgentModelRequest {
  std::string provider;
  std::string bot_id;
  // As with the effort, the default is the user's scope with no room or workspace named.
  matrix_core::AgentSettingScope scope = matrix_core::AgentSettingScope::User;
  std::optional<std::string> room_id;
  std::optional<std::string> workspace_id;
  // The model and the runtime type are separately optional, so either can arrive without the
  // other, and a receiver has to handle all four combinations.
  std::optional<std::string> model;
  std::optional<matrix_core::AgentRuntimeType> runtime_type;
};

using AgentModelSettingsRequest = AgentModelsRequest;

// A diff or a reasoning record a bridge's agent keeps, by its path in the bridge's service.
struct DiffDetailRequest {
  std::string bridge_id;
  std::string diff_path;
};
struct ReasoningDetailRequest {
  std::string bridge_id;
  std::string reasoning_path;
};

// The memory and settings answers are types of ipc, from agent_results.hpp, while the effort
// settings further down are answered as the matrix_core type itself.
inline constexpr ipc::TypedCommand<RoomAgentRequest, ipc::RoomMemory> kGetRoomMemory{
    "room_memory_get"};
// Answers a whole RoomMemory and not just a confirmation, so the caller sees what remains after
// the item is gone.
inline constexpr ipc::TypedCommand<RoomMemoryItemRequest, ipc::RoomMemory> kDeleteRoomMemoryItem{
    "room_memory_item_delete"};
inline constexpr ipc::TypedCommand<RoomAgentRequest, ipc::RoomAgentSettings> kGetRoomAgentSettings{
    "room_agent_settings_get"};
// Same answer type as the read above: a switch set with enabled false comes back as the full
// settings document.
inline constexpr ipc::TypedCommand<SetRoomAgentSettingsRequest, ipc::RoomAgentSettings>
    kSetRoomAgentSettings{"room_agent_settings_set"};
inline constexpr ipc::TypedCommand<AgentEffortSettingsRequest, matrix_core::AgentEffortSettings>
    kGetAgentEffortSettings{"agent_effort_settings_get"};
inline constexpr ipc::TypedCommand<SetAgentEffortRequest, matrix_core::AgentEffortSettings>
    kSetAgentEffortSetting{"agent_effort_setting_set"};
// Asks what is chosen for the bot, whereas agent_models_get takes the same request but answers the
// models themselves.
inline constexpr ipc::TypedCommand<AgentModelSettingsRequest, ipc::AgentModelSettingsDto>
    kGetAgentModelSettings{"agent_model_settings_get"};
inline constexpr ipc::TypedCommand<SetAgentModelRequest, ipc::AgentModelSettingsDto>
    kSetAgentModelSetting{"agent_model_setting_set"};
inline constexpr ipc::TypedCommand<AgentModelsRequest, ipc::AgentModels> kGetAgentModels{
    "agent_models_get"};
// The diff as the bridge's service keeps it.
inline constexpr ipc::TypedCommand<DiffDetailRequest, base::json::Value> kGetDiffDetail{
    "matrix_get_diff_detail"};
// Unlike the diff, which passes through as raw JSON, this answer has a fixed type, so a change in
// its shape must be followed in matrix_core.
inline constexpr ipc::TypedCommand<ReasoningDetailRequest, matrix_core::ReasoningDetailResponse>
    kGetReasoningDetail{"matrix_get_reasoning_detail"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  // Kept by hand in the order of declaration; a new constant must be added here too, or visitors
  // pass over it without a compile error.
  visit(kGetRoomMemory);
  visit(kDeleteRoomMemoryItem);
  visit(kGetRoomAgentSettings);
  visit(kSetRoomAgentSettings);
  visit(kGetAgentEffortSettings);
  visit(kSetAgentEffortSetting);
  visit(kGetAgentModelSettings);
  visit(kSetAgentModelSetting);
  visit(kGetAgentModels);
  visit(kGetDiffDetail);
  visit(kGetReasoningDetail);
}

}  // namespace app::commands::agent_contract

namespace base::json {

// The first text of a field is its JSON key and the second the member it fills, so room_id travels
// as "roomId". Renaming the member is harmless, but changing the text breaks callers that send the
// old key.
template <>
struct Codec<app::commands::agent_contract::RoomAgentRequest>
    : Record<app::commands::agent_contract::RoomAgentRequest> {
  using R = app::commands::agent_contract::RoomAgentRequest;
  static constexpr std::string_view name = "RoomAgentRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("roomId", &R::room_id),
  };
};
// Promises an explicit instantiation in one source file, which spares the including files from
// generating the same code; without it their uses of Record's members would not link.
extern template struct Record<app::commands::agent_contract::RoomAgentRequest>;

template <>
struct Codec<app::commands::agent_contract::RoomMemoryItemRequest>
    : Record<app::commands::agent_contract::RoomMemoryItemRequest> {
  using R = app::commands::agent_contract::RoomMemoryItemRequest;
  static constexpr std::string_view name = "RoomMemoryItemRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("roomId", &R::room_id),
      field("itemId", &R::item_id),
  };
};
extern template struct Record<app::commands::agent_contract::RoomMemoryItemRequest>;

template <>
struct Codec<app::commands::agent_contract::SetRoomAgentSettingsRequest>
    : Record<app::commands::agent_contract::SetRoomAgentSettingsRequest> {
  using R = app::commands::agent_contract::SetRoomAgentSettingsRequest;
  static constexpr std::string_view name = "SetRoomAgentSettingsRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("roomId", &R::room_id),
      field("enabled", &R::enabled),
  };
};
extern template struct Record<app::commands::agent_contract::SetRoomAgentSettingsRequest>;

template <>
struct Codec<app::commands::agent_contract::AgentEffortSettingsRequest>
    : Record<app::commands::agent_contract::AgentEffortSettingsRequest> {
  using R = app::commands::agent_contract::AgentEffortSettingsRequest;
  static constexpr std::string_view name = "AgentEffortSettingsRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("botId", &R::bot_id),
      field("roomId", &R::room_id),
  };
};
extern template struct Record<app::commands::agent_contract::AgentEffortSettingsRequest>;

// The scope and the effort are enums of matrix_core, whose JSON texts come from their own codecs
// and not from here.
template <>
struct Codec<app::commands::agent_contract::SetAgentEffortRequest>
    : Record<app::commands::agent_contract::SetAgentEffortRequest> {
  using R = app::commands::agent_contract::SetAgentEffortRequest;
  static constexpr std::string_view name = "SetAgentEffortRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("botId", &R::bot_id),
      field("scope", &R::scope),
      field("roomId", &R::room_id),
      field("effort", &R::effort),
  };
};
// Has to come after the specialisation above, since instantiating Record for a type before its
// Codec is declared could pick the general template.
extern template struct Record<app::commands::agent_contract::SetAgentEffortRequest>;

template <>
struct Codec<app::commands::agent_contract::AgentModelsRequest>
    : Record<app::commands::agent_contract::AgentModelsRequest> {
  using R = app::commands::agent_contract::AgentModelsRequest;
  // This one name stands for both uses of the type, as a codec sees no difference between a type
  // and its alias.
  static constexpr std::string_view name = "AgentModelsRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("botId", &R::bot_id),
      field("roomId", &R::room_id),
      field("workspaceId", &R::workspace_id),
  };
};
extern template struct Record<app::commands::agent_contract::AgentModelsRequest>;

template <>
struct Codec<app::commands::agent_contract::SetAgentModelRequest>
    : Record<app::commands::agent_contract::SetAgentModelRequest> {
  using R = app::commands::agent_contract::SetAgentModelRequest;
  static constexpr std::string_view name = "SetAgentModelRequest";
  // A member missing from this list would still compile but would keep its default: leaving out
  // "scope", for example, would turn each change into one for the user.
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("botId", &R::bot_id),
      field("scope", &R::scope),
      field("roomId", &R::room_id),
      field("workspaceId", &R::workspace_id),
      field("model", &R::model),
      field("runtimeType", &R::runtime_type),
  };
};
extern template struct Record<app::commands::agent_contract::SetAgentModelRequest>;

// The path is a plain string here; this codec fixes its key, "diffPath", and says nothing about
// its form.
template <>
struct Codec<app::commands::agent_contract::DiffDetailRequest>
    : Record<app::commands::agent_contract::DiffDetailRequest> {
  using R = app::commands::agent_contract::DiffDetailRequest;
  static constexpr std::string_view name = "DiffDetailRequest";
  static constexpr auto fields = Fields{
      field("bridgeId", &R::bridge_id),
      field("diffPath", &R::diff_path),
  };
};
extern template struct Record<app::commands::agent_contract::DiffDetailRequest>;

// Has the same shape as the diff request but a different key, "reasoningPath", so the two requests
// are not interchangeable.
template <>
struct Codec<app::commands::agent_contract::ReasoningDetailRequest>
    : Record<app::commands::agent_contract::ReasoningDetailRequest> {
  using R = app::commands::agent_contract::ReasoningDetailRequest;
  static constexpr std::string_view name = "ReasoningDetailRequest";
  static constexpr auto fields = Fields{
      field("bridgeId", &R::bridge_id),
      field("reasoningPath", &R::reasoning_path),
  };
};
extern template struct Record<app::commands::agent_contract::ReasoningDetailRequest>;

}  // namespace base::json
