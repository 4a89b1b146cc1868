// What a bridge workspace runs on: the client agents (programs on the user's own machines,
// reached by the bridge service through a tunnel, whose local folders become workspaces) and the
// execution environment chosen for a workspace in a room. Builders, parsers and the operations
// on the active account; every request goes through the homeserver with the account's token.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/codec.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/bridge_workspace/records/client_agents.hpp"
#include "matrix_core/bridge_workspace/summaries.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/error/core_error.hpp"

namespace matrix_core {

struct ClientAgentWorkspaceDto {
  std::string id;
  std::string name;
  std::optional<std::string> path;
};

struct ClientAgentDto {
  std::string tunnel_id;
  bool online = false;
  std::optional<std::string> client_version;
  std::optional<std::string> hostname;
  std::optional<std::string> username;
  std::vector<ClientAgentWorkspaceDto> workspaces;
  std::uint64_t created_at = 0;
  std::optional<std::uint64_t> last_active_at;
};

struct ClientAgentListDto {
  std::vector<ClientAgentDto> client_agents;
  HostedWorkspaceQuotaDto client_agent_quota;
};

// The new agent's tunnel id, its enrolment token (a credential: handed to the caller as it came
// and kept nowhere) and the workspace value the service gives with it.
struct RawCreateClientAgentResponse {
  std::string tunnel_id;
  std::string token;
  std::string workspace;
};

struct ExecutionEnvironmentSettingsDto {
  std::string workspace_id;
  std::string room_id;
  bool can_select = false;
  std::optional<std::string> role;
  std::optional<std::string> selected_environment_id;
  std::vector<ExecutionEnvironmentCandidateDto> candidates;
};

struct SetExecutionEnvironmentResponseDto {
  std::string workspace_id;
  std::string room_id;
  std::string selected_environment_id;
};

namespace bridge_workspace {

// Trimmed, not empty, and only ASCII letters, digits, "-", ".", ":" and "_"; else InvalidArgument
// "invalid Client Agent tunnel id".
CoreResult<std::string> check_tunnel_id(std::string_view tunnel_id);

namespace requests {
// GET / POST {} P / "workspaces" / "client-agents".
CoreResult<AuthedCustomRequest> client_agents_list_request(std::string_view provider);
CoreResult<AuthedCustomRequest> create_client_agent_request(std::string_view provider);
// DELETE .../client-agents/{tunnel id}.
CoreResult<AuthedCustomRequest> delete_client_agent_request(std::string_view provider,
                                                            std::string_view tunnel_id);
// POST .../client-agents/{tunnel id}/workspaces with {"name", "path"}, both trimmed: a name of
// 1 to 128 characters and a path of 1 to 4096.
CoreResult<AuthedCustomRequest> create_client_agent_workspace_request(std::string_view provider,
                                                                      std::string_view tunnel_id,
                                                                      std::string_view name,
                                                                      std::string_view local_path);
// DELETE .../client-agents/{tunnel id}/workspaces/{workspace id}.
CoreResult<AuthedCustomRequest> delete_client_agent_workspace_request(
    std::string_view provider, std::string_view tunnel_id, std::string_view workspace_id);

// GET and DELETE P / "workspaces" / {id} / "execution-environment" ? room_id; PUT with
// {"execution_environment_id", "room_id"}.
CoreResult<AuthedCustomRequest> execution_environment_get_request(std::string_view provider,
                                                                  std::string_view workspace_id,
                                                                  std::string_view room_id);
CoreResult<AuthedCustomRequest> execution_environment_clear_request(std::string_view provider,
                                                                    std::string_view workspace_id,
                                                                    std::string_view room_id);
CoreResult<AuthedCustomRequest> execution_environment_set_request(
    std::string_view provider, std::string_view workspace_id, std::string_view room_id,
    std::string_view execution_environment_id);
}  // namespace requests

// Host names, user names and folder paths trimmed, blank ones none; the rest as sent.
CoreResult<ClientAgentListDto> parse_client_agents(AuthedResponse answer);
CoreResult<RawCreateClientAgentResponse> parse_created_client_agent(AuthedResponse answer);
CoreResult<ExecutionEnvironmentSettingsDto> parse_execution_environment_settings(
    std::string_view body);
CoreResult<SetExecutionEnvironmentResponseDto> parse_set_execution_environment_response(
    std::string_view body);

}  // namespace bridge_workspace

base::Task<CoreResult<ClientAgentListDto>> list_client_agents(MatrixCore core,
                                                              std::string provider);
// Sent once: a creating request is never repeated.
base::Task<CoreResult<RawCreateClientAgentResponse>> create_client_agent(MatrixCore core,
                                                                         std::string provider);
base::Task<CoreResult<void>> delete_client_agent(MatrixCore core, std::string provider,
                                                 std::string tunnel_id);
// Sent once, with 30 seconds for the answer.
base::Task<CoreResult<BridgeWorkspaceSummaryDto>> create_client_agent_workspace(
    MatrixCore core, std::string provider, std::string tunnel_id, std::string name,
    std::string path);
// Up to three attempts of 30 seconds.
base::Task<CoreResult<void>> delete_client_agent_workspace(MatrixCore core, std::string provider,
                                                           std::string tunnel_id,
                                                           std::string workspace_id);

base::Task<CoreResult<ExecutionEnvironmentSettingsDto>> get_execution_environment(
    MatrixCore core, std::string provider, std::string workspace_id, std::string room_id);
base::Task<CoreResult<SetExecutionEnvironmentResponseDto>> set_execution_environment(
    MatrixCore core, std::string provider, std::string workspace_id, std::string room_id,
    std::string execution_environment_id);
base::Task<CoreResult<void>> clear_execution_environment(MatrixCore core, std::string provider,
                                                         std::string workspace_id,
                                                         std::string room_id);

}  // namespace matrix_core

template <>
struct base::json::Codec<matrix_core::ClientAgentWorkspaceDto>
    : base::json::Record<matrix_core::ClientAgentWorkspaceDto> {
  using R = matrix_core::ClientAgentWorkspaceDto;
  static constexpr std::string_view name = "ClientAgentWorkspaceDto";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("name", &R::name),
      field("path", &R::path),
  };
};
extern template struct base::json::Record<matrix_core::ClientAgentWorkspaceDto>;

template <>
struct base::json::Codec<matrix_core::ClientAgentDto>
    : base::json::Record<matrix_core::ClientAgentDto> {
  using R = matrix_core::ClientAgentDto;
  static constexpr std::string_view name = "ClientAgentDto";
  static constexpr auto fields = Fields{
      field("tunnelId", &R::tunnel_id),
      field("online", &R::online),
      field("clientVersion", &R::client_version),
      field("hostname", &R::hostname),
      field("username", &R::username),
      field("workspaces", &R::workspaces),
      field("createdAt", &R::created_at),
      field("lastActiveAt", &R::last_active_at),
  };
};
extern template struct base::json::Record<matrix_core::ClientAgentDto>;

template <>
struct base::json::Codec<matrix_core::ClientAgentListDto>
    : base::json::Record<matrix_core::ClientAgentListDto> {
  using R = matrix_core::ClientAgentListDto;
  static constexpr std::string_view name = "ClientAgentListDto";
  static constexpr auto fields = Fields{
      field("clientAgents", &R::client_agents),
      field("clientAgentQuota", &R::client_agent_quota),
  };
};
extern template struct base::json::Record<matrix_core::ClientAgentListDto>;

// The service's answer to a creation (snake_case).
template <>
struct base::json::Codec<matrix_core::RawCreateClientAgentResponse>
    : base::json::Record<matrix_core::RawCreateClientAgentResponse> {
  using R = matrix_core::RawCreateClientAgentResponse;
  static constexpr std::string_view name = "RawCreateClientAgentResponse";
  static constexpr auto fields = Fields{
      field("tunnel_id", &R::tunnel_id),
      field("token", &R::token),
      field("workspace", &R::workspace),
  };
};
extern template struct base::json::Record<matrix_core::RawCreateClientAgentResponse>;

template <>
struct base::json::Codec<matrix_core::ExecutionEnvironmentSettingsDto>
    : base::json::Record<matrix_core::ExecutionEnvironmentSettingsDto> {
  using R = matrix_core::ExecutionEnvironmentSettingsDto;
  static constexpr std::string_view name = "ExecutionEnvironmentSettingsDto";
  static constexpr auto fields = Fields{
      field("workspaceId", &R::workspace_id, alias("workspace_id")),
      field("roomId", &R::room_id, alias("room_id")),
      field("canSelect", &R::can_select, alias("can_select")),
      field("role", &R::role),
      field("selectedEnvironmentId", &R::selected_environment_id,
            alias("selected_environment_id")),
      field("candidates", &R::candidates),
  };
};
extern template struct base::json::Record<matrix_core::ExecutionEnvironmentSettingsDto>;

template <>
struct base::json::Codec<matrix_core::SetExecutionEnvironmentResponseDto>
    : base::json::Record<matrix_core::SetExecutionEnvironmentResponseDto> {
  using R = matrix_core::SetExecutionEnvironmentResponseDto;
  static constexpr std::string_view name = "SetExecutionEnvironmentResponseDto";
  static constexpr auto fields = Fields{
      field("workspaceId", &R::workspace_id, alias("workspace_id")),
      field("roomId", &R::room_id, alias("room_id")),
      field("selectedEnvironmentId", &R::selected_environment_id,
            alias("selected_environment_id")),
  };
};
extern template struct base::json::Record<matrix_core::SetExecutionEnvironmentResponseDto>;
