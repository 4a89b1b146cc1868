// The bridge service's client agents and execution environment selection: argument checks,
// paths and bodies, and the reading of the answers.
#include "base/json/write.hpp"
#include "base/text/text.hpp"
#include "matrix_core/client/bridge_facade/client_agent_service.hpp"
#include "matrix_core/client/bridge_facade/workspace_lifecycle_service.hpp"
#include "matrix_core/client/room_rules/room_rules.hpp"
#include "service_call.hpp"

namespace matrix_core {
namespace bridge_workspace {
namespace {

using base::json::Value;
using client::bridge_facade::read_answer;
using client::bridge_facade::trimmed_within;
using client::bridge_facade::workspace_request;

constexpr std::size_t kMaxLocalPathChars = 4096;

bool tunnel_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == ':' || c == '_';
}

// P / "workspaces" / "client-agents" / rest.
CoreResult<AuthedCustomRequest> agents_request(std::string method, std::string_view provider,
                                               std::vector<std::string> rest) {
  return workspace_request(std::move(method), provider, "client-agents", std::move(rest));
}

// The provider check, then the tunnel id; the trimmed id.
CoreResult<std::string> checked_tunnel(std::string_view provider, std::string_view tunnel_id) {
  if (auto valid = validate_bridge_provider(provider); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  return check_tunnel_id(tunnel_id);
}

// P / "workspaces" / {id} / "execution-environment", after the provider and workspace checks.
CoreResult<AuthedCustomRequest> environment_request(std::string method, std::string_view provider,
                                                    std::string_view workspace_id,
                                                    std::string_view room_id,
                                                    std::optional<std::string_view> environment) {
  // The workspace id is checked before the room, and the path segment only after both.
  if (auto valid = validate_bridge_provider(provider); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  if (base::text::is_blank(workspace_id)) {
    return std::unexpected(CoreError::invalid_argument("workspace id is required"));
  }
  std::string room(base::text::trim(room_id));
  if (!environment) {
    if (room.empty()) return std::unexpected(CoreError::invalid_argument("room id is required"));
    return workspace_request(std::move(method), provider, workspace_id, {"execution-environment"},
                             {{"room_id", std::move(room)}});
  }
  std::string chosen(base::text::trim(*environment));
  if (room.empty() || chosen.empty()) {
    return std::unexpected(
        CoreError::invalid_argument("room id and execution environment id are required"));
  }
  auto request =
      workspace_request(std::move(method), provider, workspace_id, {"execution-environment"});
  if (!request) return request;
  return std::move(*request).with_json_body(
      Value::object({{"execution_environment_id", std::move(chosen)}, {"room_id", std::move(room)}}));
}

}  // namespace

CoreResult<std::string> check_tunnel_id(std::string_view tunnel_id) {
  std::string_view trimmed = base::text::trim(tunnel_id);
  if (trimmed.empty() || !std::all_of(trimmed.begin(), trimmed.end(), tunnel_char)) {
    return std::unexpected(CoreError::invalid_argument("invalid Client Agent tunnel id"));
  }
  return std::string(trimmed);
}

namespace requests {

CoreResult<AuthedCustomRequest> client_agents_list_request(std::string_view provider) {
  return agents_request("GET", provider, {});
}

CoreResult<AuthedCustomRequest> create_client_agent_request(std::string_view provider) {
  auto request = agents_request("POST", provider, {});
  if (!request) return request;
  return std::move(*request).with_json_body(Value::empty_object());
}

CoreResult<AuthedCustomRequest> delete_client_agent_request(std::string_view provider,
                                                            std::string_view tunnel_id) {
  auto tunnel = checked_tunnel(provider, tunnel_id);
  if (!tunnel) return std::unexpected(std::move(tunnel.error()));
  return agents_request("DELETE", provider, {std::move(*tunnel)});
}

CoreResult<AuthedCustomRequest> create_client_agent_workspace_request(std::string_view provider,
                                                                      std::string_view tunnel_id,
                                                                      std::string_view name,
                                                                      std::string_view local_path) {
  auto tunnel = checked_tunnel(provider, tunnel_id);
  if (!tunnel) return std::unexpected(std::move(tunnel.error()));
  auto trimmed_name = client::bridge_facade::checked_workspace_name(name);
  if (!trimmed_name) return std::unexpected(std::move(trimmed_name.error()));
  auto path = trimmed_within(local_path, kMaxLocalPathChars, "invalid workspace path");
  if (!path) return std::unexpected(std::move(path.error()));
  auto request = agents_request("POST", provider, {std::move(*tunnel), "workspaces"});
  if (!request) return request;
  return std::move(*request).with_json_body(
      Value::object({{"name", std::move(*trimmed_name)}, {"path", std::move(*path)}}));
}

CoreResult<AuthedCustomRequest> delete_client_agent_workspace_request(
    std::string_view provider, std::string_view tunnel_id, std::string_view workspace_id) {
  auto tunnel = checked_tunnel(provider, tunnel_id);
  if (!tunnel) return std::unexpected(std::move(tunnel.error()));
  std::string workspace(base::text::trim(workspace_id));
  if (workspace.empty()) {
    return std::unexpected(CoreError::invalid_argument("workspace id is required"));
  }
  return agents_request("DELETE", provider, {std::move(*tunnel), "workspaces", std::move(workspace)});
}

CoreResult<AuthedCustomRequest> execution_environment_get_request(std::string_view provider,
                                                                  std::string_view workspace_id,
                                                                  std::string_view room_id) {
  return environment_request("GET", provider, workspace_id, room_id, std::nullopt);
}

CoreResult<AuthedCustomRequest> execution_environment_clear_request(std::string_view provider,
                                                                    std::string_view workspace_id,
                                                                    std::string_view room_id) {
  return environment_request("DELETE", provider, workspace_id, room_id, std::nullopt);
}

CoreResult<AuthedCustomRequest> execution_environment_set_request(
    std::string_view provider, std::string_view workspace_id, std::string_view room_id,
    std::string_view execution_environment_id) {
  return environment_request("PUT", provider, workspace_id, room_id, execution_environment_id);
}

}  // namespace requests

CoreResult<ClientAgentListDto> parse_client_agents(AuthedResponse answer) {
  auto read = read_answer<RawClientAgentListResponse>(answer.body, "client agents list: ");
  if (!read) return std::unexpected(std::move(read.error()));
  ClientAgentListDto out;
  for (auto& raw : read->client_agents.value_or(std::vector<RawClientAgent>{})) {
    ClientAgentDto agent{std::move(raw.tunnel_id),
                         raw.online,
                         std::move(raw.client_version),
                         normalize_optional_text(std::move(raw.hostname)),
                         normalize_optional_text(std::move(raw.username)),
                         {},
                         raw.created_at,
                         raw.last_active_at};
    for (auto& folder : raw.workspaces.value_or(std::vector<RawClientAgentWorkspace>{})) {
      agent.workspaces.push_back({std::move(folder.id), std::move(folder.name),
                                  normalize_optional_text(std::move(folder.path))});
    }
    out.client_agents.push_back(std::move(agent));
  }
  const auto& quota = read->client_agent_quota;
  out.client_agent_quota = {quota.used, quota.limit, quota.remaining};
  return out;
}

CoreResult<RawCreateClientAgentResponse> parse_created_client_agent(AuthedResponse answer) {
  // The reader's description names keys and positions, never the token's text.
  return read_answer<RawCreateClientAgentResponse>(answer.body, "create client agent: ");
}

CoreResult<ExecutionEnvironmentSettingsDto> parse_execution_environment_settings(
    std::string_view body) {
  return read_answer<ExecutionEnvironmentSettingsDto>(body, "execution environment settings: ");
}

CoreResult<SetExecutionEnvironmentResponseDto> parse_set_execution_environment_response(
    std::string_view body) {
  return read_answer<SetExecutionEnvironmentResponseDto>(body, "set execution environment: ");
}

}  // namespace bridge_workspace

namespace {

using client::bridge_facade::ask;
using client::bridge_facade::ignore_answer;
namespace requests = bridge_workspace::requests;

constexpr int kFolderAttempts = 3;

mxc::api::RequestOptions folder_options() {
  mxc::api::RequestOptions options;
  options.timeout = std::chrono::seconds(30);
  return options;
}

}  // namespace

base::Task<CoreResult<ClientAgentListDto>> list_client_agents(MatrixCore core,
                                                              std::string provider) {
  return ask(
      std::move(core), [provider] { return requests::client_agents_list_request(provider); },
      std::string("client agents list"), bridge_workspace::parse_client_agents);
}

base::Task<CoreResult<RawCreateClientAgentResponse>> create_client_agent(MatrixCore core,
                                                                         std::string provider) {
  return ask(
      std::move(core), [provider] { return requests::create_client_agent_request(provider); },
      std::string("create client agent"), bridge_workspace::parse_created_client_agent);
}

base::Task<CoreResult<void>> delete_client_agent(MatrixCore core, std::string provider,
                                                 std::string tunnel_id) {
  return ask(
      std::move(core),
      [provider, tunnel_id] { return requests::delete_client_agent_request(provider, tunnel_id); },
      std::string("delete client agent"), ignore_answer);
}

base::Task<CoreResult<BridgeWorkspaceSummaryDto>> create_client_agent_workspace(
    MatrixCore core, std::string provider, std::string tunnel_id, std::string name,
    std::string path) {
  return ask(
      std::move(core),
      [provider, tunnel_id, name, path] {
        return requests::create_client_agent_workspace_request(provider, tunnel_id, name, path);
      },
      std::string("create client agent workspace"), bridge_workspace::parse_renamed_workspace,
      folder_options());
}

base::Task<CoreResult<void>> delete_client_agent_workspace(MatrixCore core, std::string provider,
                                                           std::string tunnel_id,
                                                           std::string workspace_id) {
  return ask(
      std::move(core),
      [provider, tunnel_id, workspace_id] {
        return requests::delete_client_agent_workspace_request(provider, tunnel_id, workspace_id);
      },
      std::string("delete client agent workspace"), ignore_answer, folder_options(),
      kFolderAttempts);
}

base::Task<CoreResult<ExecutionEnvironmentSettingsDto>> get_execution_environment(
    MatrixCore core, std::string provider, std::string workspace_id, std::string room_id) {
  return ask(
      std::move(core),
      [provider, workspace_id, room_id] {
        return requests::execution_environment_get_request(provider, workspace_id, room_id);
      },
      std::string("get execution environment"),
      bridge_workspace::parse_execution_environment_settings);
}

base::Task<CoreResult<SetExecutionEnvironmentResponseDto>> set_execution_environment(
    MatrixCore core, std::string provider, std::string workspace_id, std::string room_id,
    std::string execution_environment_id) {
  return ask(
      std::move(core),
      [provider, workspace_id, room_id, execution_environment_id] {
        return requests::execution_environment_set_request(provider, workspace_id, room_id,
                                                           execution_environment_id);
      },
      std::string("set execution environment"),
      bridge_workspace::parse_set_execution_environment_response);
}

base::Task<CoreResult<void>> clear_execution_environment(MatrixCore core, std::string provider,
                                                         std::string workspace_id,
                                                         std::string room_id) {
  return ask(
      std::move(core),
      [provider, workspace_id, room_id] {
        return requests::execution_environment_clear_request(provider, workspace_id, room_id);
      },
      std::string("clear execution environment"), ignore_answer);
}

}  // namespace matrix_core

template struct base::json::Record<matrix_core::ClientAgentWorkspaceDto>;
template struct base::json::Record<matrix_core::ClientAgentDto>;
template struct base::json::Record<matrix_core::ClientAgentListDto>;
template struct base::json::Record<matrix_core::RawCreateClientAgentResponse>;
template struct base::json::Record<matrix_core::ExecutionEnvironmentSettingsDto>;
template struct base::json::Record<matrix_core::SetExecutionEnvironmentResponseDto>;
