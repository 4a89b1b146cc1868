// The agent service's requests and answers: argument checks, paths, query pairs and bodies, and
// the strict reading of the documents.
#include <algorithm>

#include "base/text/text.hpp"
#include "matrix_core/client/bridge_facade/agent_service.hpp"
#include "matrix_core/client/room_rules/room_rules.hpp"
#include "service_call.hpp"

namespace matrix_core {
namespace {

using base::json::Value;

// Trimmed; none when absent or blank.
std::optional<std::string> present(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = base::text::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

Value or_null(const std::optional<std::string>& text) {
  return text ? Value(*text) : Value();
}

template <class E>
Value enum_or_null(const std::optional<E>& value) {
  return value ? base::json::to_value(*value) : Value();
}

// The provider check, then the trimmed required id (`missing` when blank).
CoreResult<std::string> checked_id(std::string_view provider, std::string_view id,
                                   std::string_view missing) {
  if (auto valid = validate_bridge_provider(provider); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  std::string trimmed(base::text::trim(id));
  if (trimmed.empty()) return std::unexpected(CoreError::invalid_argument(std::string(missing)));
  return trimmed;
}

CoreResult<AuthedCustomRequest> service_request(std::string method, std::string_view provider,
                                                std::vector<std::string> rest,
                                                QueryPairs query = {}) {
  std::vector<std::string> segments{bridge_provider_segment(provider)};
  for (auto& s : rest) segments.push_back(std::move(s));
  return AuthedCustomRequest::create(std::move(method), std::move(segments), std::move(query));
}

CoreResult<AuthedCustomRequest> with_body(CoreResult<AuthedCustomRequest> request,
                                          const Value& body) {
  if (!request) return request;
  return std::move(*request).with_json_body(body);
}

// The bot's query: bot id, then the room and the workspace when given.
QueryPairs bot_query(std::string bot_id, const std::optional<std::string>& room_id,
                     const std::optional<std::string>* workspace_id) {
  QueryPairs query{{"bot_id", std::move(bot_id)}};
  if (auto room = present(room_id)) query.emplace_back("room_id", *room);
  if (workspace_id) {
    if (auto workspace = present(*workspace_id)) query.emplace_back("workspace_id", *workspace);
  }
  return query;
}

CoreResult<void> room_scope_check(AgentSettingScope scope,
                                  const std::optional<std::string>& room_id,
                                  std::string_view missing) {
  if (scope == AgentSettingScope::Room && !present(room_id)) {
    return std::unexpected(CoreError::invalid_argument(std::string(missing)));
  }
  return {};
}

}  // namespace

namespace room_memory {

CoreResult<AuthedCustomRequest> get_room_memory_request(std::string_view provider,
                                                        std::string_view room_id) {
  auto room = checked_id(provider, room_id, "room id is required");
  if (!room) return std::unexpected(std::move(room.error()));
  return service_request("GET", provider, {"room-memory"}, {{"room_id", *room}});
}

CoreResult<AuthedCustomRequest> delete_room_memory_item_request(std::string_view provider,
                                                                std::string_view room_id,
                                                                std::string_view item_id) {
  auto room = checked_id(provider, room_id, "room id is required");
  if (!room) return std::unexpected(std::move(room.error()));
  std::string item(base::text::trim(item_id));
  if (item.empty())
    return std::unexpected(CoreError::invalid_argument("memory item id is required"));
  return service_request("DELETE", provider, {"room-memory", "items", std::move(item)},
                         {{"room_id", *room}});
}

CoreResult<RoomMemoryDocument> parse_room_memory(std::string_view body) {
  return client::bridge_facade::read_answer<RoomMemoryDocument>(body, "room memory: ");
}

}  // namespace room_memory

namespace room_agent_settings {

CoreResult<AuthedCustomRequest> get_room_agent_settings_request(std::string_view provider,
                                                                std::string_view room_id) {
  auto room = checked_id(provider, room_id, "room id is required");
  if (!room) return std::unexpected(std::move(room.error()));
  return service_request("GET", provider, {"room-agent-settings"}, {{"room_id", *room}});
}

CoreResult<AuthedCustomRequest> put_room_agent_settings_request(std::string_view provider,
                                                                std::string_view room_id,
                                                                bool enabled) {
  auto room = checked_id(provider, room_id, "room id is required");
  if (!room) return std::unexpected(std::move(room.error()));
  return with_body(service_request("PUT", provider, {"room-agent-settings"}),
                   Value::object({{"enabled", enabled}, {"room_id", *room}}));
}

CoreResult<RoomAgentSettings> parse_room_agent_settings(AuthedResponse answer) {
  return client::bridge_facade::read_answer<RoomAgentSettings>(answer.body,
                                                               "room Agent settings: ");
}

}  // namespace room_agent_settings

namespace agent_effort_settings {

CoreResult<AuthedCustomRequest> get_agent_effort_settings_request(
    std::string_view provider, std::string_view bot_id, const std::optional<std::string>& room_id) {
  auto bot = checked_id(provider, bot_id, "bot id is required");
  if (!bot) return std::unexpected(std::move(bot.error()));
  return service_request("GET", provider, {"effort-settings"},
                         bot_query(std::move(*bot), room_id, nullptr));
}

CoreResult<AuthedCustomRequest> put_agent_effort_setting_request(
    std::string_view provider, std::string_view bot_id, AgentSettingScope scope,
    const std::optional<std::string>& room_id, std::optional<AgentEffortLevel> effort) {
  auto bot = checked_id(provider, bot_id, "bot id is required");
  if (!bot) return std::unexpected(std::move(bot.error()));
  if (auto room = room_scope_check(scope, room_id, "room id is required for room effort settings");
      !room) {
    return std::unexpected(std::move(room.error()));
  }
  return with_body(service_request("PUT", provider, {"effort-settings"}),
                   Value::object({{"bot_id", *bot},
                                  {"effort", enum_or_null(effort)},
                                  {"room_id", or_null(present(room_id))},
                                  {"scope", base::json::to_value(scope)}}));
}

CoreResult<AgentEffortSettings> parse_agent_effort_settings(AuthedResponse answer) {
  return client::bridge_facade::read_answer<AgentEffortSettings>(answer.body,
                                                                 "agent effort settings: ");
}

}  // namespace agent_effort_settings

namespace agent_model_settings {

CoreResult<AuthedCustomRequest> get_agent_model_settings_request(
    std::string_view provider, std::string_view bot_id, const std::optional<std::string>& room_id,
    const std::optional<std::string>& workspace_id) {
  auto bot = checked_id(provider, bot_id, "bot id is required");
  if (!bot) return std::unexpected(std::move(bot.error()));
  return service_request("GET", provider, {"model-settings"},
                         bot_query(std::move(*bot), room_id, &workspace_id));
}

CoreResult<AuthedCustomRequest> put_agent_model_setting_request(
    std::string_view provider, std::string_view bot_id, AgentSettingScope scope,
    const std::optional<std::string>& room_id, const std::optional<std::string>& workspace_id,
    const std::optional<std::string>& model, std::optional<AgentRuntimeType> runtime_type) {
  auto bot = checked_id(provider, bot_id, "bot id is required");
  if (!bot) return std::unexpected(std::move(bot.error()));
  if (auto room = room_scope_check(scope, room_id, "room id is required for room model settings");
      !room) {
    return std::unexpected(std::move(room.error()));
  }
  return with_body(service_request("PUT", provider, {"model-settings"}),
                   Value::object({{"bot_id", *bot},
                                  {"model", or_null(model)},
                                  {"room_id", or_null(present(room_id))},
                                  {"runtime_type", enum_or_null(runtime_type)},
                                  {"scope", base::json::to_value(scope)},
                                  {"workspace_id", or_null(present(workspace_id))}}));
}

CoreResult<RawAgentModelSettings> parse_agent_model_settings(AuthedResponse answer) {
  return client::bridge_facade::read_answer<RawAgentModelSettings>(answer.body,
                                                                   "agent model settings: ");
}

}  // namespace agent_model_settings

namespace agent_models {

CoreResult<AuthedCustomRequest> get_agent_models_request(
    std::string_view provider, std::string_view bot_id, const std::optional<std::string>& room_id,
    const std::optional<std::string>& workspace_id) {
  auto bot = checked_id(provider, bot_id, "bot id is required");
  if (!bot) return std::unexpected(std::move(bot.error()));
  return service_request("GET", provider, {"models"},
                         bot_query(std::move(*bot), room_id, &workspace_id));
}

CoreResult<RawAgentModels> parse_agent_models(AuthedResponse answer) {
  return client::bridge_facade::read_answer<RawAgentModels>(answer.body, "agent models: ");
}

}  // namespace agent_models

namespace bridge_details {
namespace {

CoreResult<void> validate_detail_args(std::string_view bridge_id, std::string_view path,
                                      std::string_view missing) {
  bool valid = !bridge_id.empty() && std::ranges::all_of(bridge_id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
  if (!valid) return std::unexpected(CoreError::invalid_argument("invalid bridge id"));
  if (base::text::trim(path).empty()) {
    return std::unexpected(CoreError::invalid_argument(std::string(missing)));
  }
  return {};
}

CoreResult<AuthedCustomRequest> detail_request(std::string service, std::string_view kind,
                                               std::string_view path) {
  return AuthedCustomRequest::create("GET", {std::move(service), std::string(kind)},
                                     {{"path", std::string(path)}});
}

}  // namespace

CoreResult<void> validate_diff_detail_args(std::string_view bridge_id, std::string_view diff_path) {
  return validate_detail_args(bridge_id, diff_path, "diff path is required");
}

CoreResult<void> validate_reasoning_detail_args(std::string_view bridge_id,
                                                std::string_view reasoning_path) {
  return validate_detail_args(bridge_id, reasoning_path, "reasoning path is required");
}

// The bridge's service: its id with "-bridge" appended unless it already ends so.
std::string detail_service_name(std::string_view bridge_id) {
  std::string service(bridge_id);
  if (!service.ends_with("-bridge")) service += "-bridge";
  return service;
}

CoreResult<AuthedCustomRequest> diff_detail_request(std::string_view bridge_id,
                                                    std::string_view diff_path) {
  if (auto valid = validate_diff_detail_args(bridge_id, diff_path); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  return detail_request(detail_service_name(bridge_id), "diff", diff_path);
}

CoreResult<AuthedCustomRequest> reasoning_detail_request(std::string_view bridge_id,
                                                         std::string_view reasoning_path) {
  if (auto valid = validate_reasoning_detail_args(bridge_id, reasoning_path); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  // The same service as the diffs: "x-bridge" is not asked for as "x-bridge-bridge".
  return detail_request(detail_service_name(bridge_id), "reasoning", reasoning_path);
}

CoreResult<base::json::Value> parse_diff_detail_response(std::string_view body) {
  return client::bridge_facade::read_answer<base::json::Value>(body, "diff detail: ");
}

CoreResult<ReasoningDetailResponse> parse_reasoning_detail_response(std::string_view body) {
  return client::bridge_facade::read_answer<ReasoningDetailResponse>(body, "reasoning detail: ");
}

}  // namespace bridge_details

}  // namespace matrix_core

template struct base::json::UnitEnum<matrix_core::AgentSettingScope>;
template struct base::json::Record<matrix_core::RoomMemoryDocument>;
template struct base::json::Record<matrix_core::RoomAgentSettings>;
