// The agent service of a bridge provider on the homeserver: the memory an agent keeps of a room,
// the user's agent switch for a room, the model and effort an agent bot runs with (for the user or
// for one room) and the models a bot offers. The builders check their arguments and describe one
// authenticated request below the homeserver's base URL, whose first path segment is the
// provider; the parsers read the service's answer strictly. The operations take the active
// client, build, send once through the Matrix client (which renews an expired access token and
// caps the answer) and parse; nothing is cached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/codec.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/agent_settings/agent_settings.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/reasoning_detail/reasoning_detail.hpp"
#include "matrix_core/room_memory/room_memory_item.hpp"

namespace matrix_core {

enum class AgentSettingScope { User, Room };

// A room's memory as the service answers it; items keep the answer's order.
struct RoomMemoryDocument {
  std::string room_id;
  std::int64_t version = 0;
  std::int64_t generated_at = 0;
  bool memory_enabled = false;
  std::string context;
  std::vector<RoomMemoryItem> items;
};

// Whether the agent is switched on in the room for the user.
struct RoomAgentSettings {
  std::string room_id;
  std::string user_id;
  bool enabled = false;
};

namespace room_memory {
CoreResult<AuthedCustomRequest> get_room_memory_request(std::string_view provider,
                                                        std::string_view room_id);
CoreResult<AuthedCustomRequest> delete_room_memory_item_request(std::string_view provider,
                                                                std::string_view room_id,
                                                                std::string_view item_id);
// Matrix "room memory: {}" with the reader's message.
CoreResult<RoomMemoryDocument> parse_room_memory(std::string_view body);
}  // namespace room_memory

namespace room_agent_settings {
CoreResult<AuthedCustomRequest> get_room_agent_settings_request(std::string_view provider,
                                                                std::string_view room_id);
// The room id travels in the body only.
CoreResult<AuthedCustomRequest> put_room_agent_settings_request(std::string_view provider,
                                                                std::string_view room_id,
                                                                bool enabled);
// Matrix "room Agent settings: {}" with the reader's message.
CoreResult<RoomAgentSettings> parse_room_agent_settings(AuthedResponse answer);
}  // namespace room_agent_settings

namespace agent_effort_settings {
CoreResult<AuthedCustomRequest> get_agent_effort_settings_request(
    std::string_view provider, std::string_view bot_id, const std::optional<std::string>& room_id);
// Every body key is present, null where no value is given.
CoreResult<AuthedCustomRequest> put_agent_effort_setting_request(
    std::string_view provider, std::string_view bot_id, AgentSettingScope scope,
    const std::optional<std::string>& room_id, std::optional<AgentEffortLevel> effort);
// The body of a successful answer (to a read or a change) as the settings document.
CoreResult<AgentEffortSettings> parse_agent_effort_settings(AuthedResponse answer);
}  // namespace agent_effort_settings

namespace agent_model_settings {
CoreResult<AuthedCustomRequest> get_agent_model_settings_request(
    std::string_view provider, std::string_view bot_id, const std::optional<std::string>& room_id,
    const std::optional<std::string>& workspace_id);
// The model is sent exactly as given (an empty text stays empty); absent values are null.
CoreResult<AuthedCustomRequest> put_agent_model_setting_request(
    std::string_view provider, std::string_view bot_id, AgentSettingScope scope,
    const std::optional<std::string>& room_id, const std::optional<std::string>& workspace_id,
    const std::optional<std::string>& model, std::optional<AgentRuntimeType> runtime_type);
// The body of a successful answer (to a read or a change) as the settings document.
CoreResult<RawAgentModelSettings> parse_agent_model_settings(AuthedResponse answer);
}  // namespace agent_model_settings

namespace agent_models {
CoreResult<AuthedCustomRequest> get_agent_models_request(
    std::string_view provider, std::string_view bot_id, const std::optional<std::string>& room_id,
    const std::optional<std::string>& workspace_id);
CoreResult<RawAgentModels> parse_agent_models(AuthedResponse answer);
}  // namespace agent_models

// The details a bridge's service keeps for an agent's messages: a diff document (any JSON value)
// and the full reasoning. The bridge id must be ASCII letters, digits, "-" and "_" (untrimmed);
// the path is sent exactly as given but must not be blank.
namespace bridge_details {
CoreResult<void> validate_diff_detail_args(std::string_view bridge_id, std::string_view diff_path);
CoreResult<void> validate_reasoning_detail_args(std::string_view bridge_id,
                                                std::string_view reasoning_path);
// To the bridge id's service: the id itself when it ends in "-bridge", else with that suffix.
CoreResult<AuthedCustomRequest> diff_detail_request(std::string_view bridge_id,
                                                    std::string_view diff_path);
// To "{bridge id}-bridge", whatever the id ends in.
CoreResult<AuthedCustomRequest> reasoning_detail_request(std::string_view bridge_id,
                                                         std::string_view reasoning_path);
CoreResult<base::json::Value> parse_diff_detail_response(std::string_view body);
CoreResult<ReasoningDetailResponse> parse_reasoning_detail_response(std::string_view body);
}  // namespace bridge_details

// The operations on the active account. The active client is taken first: with no account
// signed in they fail with NotLoggedIn whatever the arguments are.
base::Task<CoreResult<RoomMemoryDocument>> get_room_memory(MatrixCore core, std::string provider,
                                                           std::string room_id);
base::Task<CoreResult<RoomMemoryDocument>> delete_room_memory_item(MatrixCore core,
                                                                   std::string provider,
                                                                   std::string room_id,
                                                                   std::string item_id);
base::Task<CoreResult<RoomAgentSettings>> get_room_agent_settings(MatrixCore core,
                                                                  std::string provider,
                                                                  std::string room_id);
base::Task<CoreResult<RoomAgentSettings>> set_room_agent_settings(MatrixCore core,
                                                                  std::string provider,
                                                                  std::string room_id,
                                                                  bool enabled);
base::Task<CoreResult<AgentEffortSettings>> get_agent_effort_settings(
    MatrixCore core, std::string provider, std::string bot_id, std::optional<std::string> room_id);
base::Task<CoreResult<AgentEffortSettings>> set_agent_effort_setting(
    MatrixCore core, std::string provider, std::string bot_id, AgentSettingScope scope,
    std::optional<std::string> room_id, std::optional<AgentEffortLevel> effort);
base::Task<CoreResult<RawAgentModelSettings>> get_agent_model_settings(
    MatrixCore core, std::string provider, std::string bot_id, std::optional<std::string> room_id,
    std::optional<std::string> workspace_id);
base::Task<CoreResult<RawAgentModelSettings>> set_agent_model_setting(
    MatrixCore core, std::string provider, std::string bot_id, AgentSettingScope scope,
    std::optional<std::string> room_id, std::optional<std::string> workspace_id,
    std::optional<std::string> model, std::optional<AgentRuntimeType> runtime_type);
base::Task<CoreResult<RawAgentModels>> get_agent_models(MatrixCore core, std::string provider,
                                                        std::string bot_id,
                                                        std::optional<std::string> room_id,
                                                        std::optional<std::string> workspace_id);

base::Task<CoreResult<base::json::Value>> get_diff_detail(MatrixCore core, std::string bridge_id,
                                                          std::string diff_path);
base::Task<CoreResult<ReasoningDetailResponse>> get_reasoning_detail(MatrixCore core,
                                                                     std::string bridge_id,
                                                                     std::string reasoning_path);

}  // namespace matrix_core

namespace base::json {

template <>
struct Codec<matrix_core::AgentSettingScope> : UnitEnum<matrix_core::AgentSettingScope> {
  using E = matrix_core::AgentSettingScope;
  static constexpr std::string_view name = "AgentSettingScope";
  static constexpr std::array texts = {text(E::User, "user"), text(E::Room, "room")};
};
extern template struct UnitEnum<matrix_core::AgentSettingScope>;

template <>
struct Codec<matrix_core::RoomMemoryDocument> : Record<matrix_core::RoomMemoryDocument> {
  using R = matrix_core::RoomMemoryDocument;
  static constexpr std::string_view name = "RoomMemory";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id, alias("room_id")),
      field("version", &R::version),
      field("generatedAt", &R::generated_at, alias("generated_at")),
      field("memoryEnabled", &R::memory_enabled, alias("memory_enabled")),
      field("context", &R::context),
      field("items", &R::items),
  };
};
extern template struct Record<matrix_core::RoomMemoryDocument>;

template <>
struct Codec<matrix_core::RoomAgentSettings> : Record<matrix_core::RoomAgentSettings> {
  using R = matrix_core::RoomAgentSettings;
  static constexpr std::string_view name = "RoomAgentSettings";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id, alias("room_id")),
      field("userId", &R::user_id, alias("user_id")),
      field("enabled", &R::enabled),
  };
};
extern template struct Record<matrix_core::RoomAgentSettings>;

}  // namespace base::json
