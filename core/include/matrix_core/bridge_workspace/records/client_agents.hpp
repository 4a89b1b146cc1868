// The bridge service's records of client agents (programs on the user's machines that offer local
// folders as workspaces) and of a room's selectable execution environments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/bridge_workspace/records/workspace_records.hpp"

namespace matrix_core {

// Plain value types for client agent data, each paired with a Codec specialization that lists its
// JSON keys and the member behind each key. The agent types nest: a list response holds agents
// beside a quota, and an agent holds its workspaces, so converting a response passes through the
// codecs in that order. The environment candidate stands apart, since no other type here holds it.
// The types have no methods and check nothing themselves, so relations between members are left to
// the code that uses them.
struct RawClientAgentWorkspace {
  std::string id;
  std::string name;
  std::optional<std::string> path;
};

struct RawClientAgent {
  std::string tunnel_id;
  bool online = false;
  std::optional<std::string> client_version;
  std::optional<std::string> hostname;
  std::optional<std::string> username;
  // Three states must stay distinct: no value, an empty list, and a filled list. Test for a value
  // before iterating.
  std::optional<std::vector<RawClientAgentWorkspace>> workspaces;
  // Unit and epoch are the service's; carried unchanged.
  std::uint64_t created_at = 0;
  std::optional<std::uint64_t> last_active_at;
};

struct RawClientAgentListResponse {
  std::optional<std::vector<RawClientAgent>> client_agents;
  // Not optional, unlike the list beside it, so a response object holds a quota even when it holds
  // no agents.
  RawHostedWorkspaceQuota client_agent_quota;
};

struct ExecutionEnvironmentCandidateDto {
  std::string id;
  std::string name;
  std::optional<std::string> host_name;
  std::optional<std::string> local_path_summary;
  bool online = false;
};

}  // namespace matrix_core

template <>
struct base::json::Codec<matrix_core::RawClientAgentWorkspace>
    : base::json::Record<matrix_core::RawClientAgentWorkspace> {
  using R = matrix_core::RawClientAgentWorkspace;
  static constexpr std::string_view name = "RawClientAgentWorkspace";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("name", &R::name),
      field("path", &R::path),
  };
};
extern template struct base::json::Record<matrix_core::RawClientAgentWorkspace>;

// Comes after the workspace codec because an agent contains workspaces; a specialization has to be
// declared before anything instantiates it.
template <>
struct base::json::Codec<matrix_core::RawClientAgent>
    : base::json::Record<matrix_core::RawClientAgent> {
  using R = matrix_core::RawClientAgent;
  static constexpr std::string_view name = "RawClientAgent";
  static constexpr auto fields = Fields{
      field("tunnel_id", &R::tunnel_id),
      field("online", &R::online),
      field("client_version", &R::client_version),
      field("hostname", &R::hostname),
      field("username", &R::username),
      field("workspaces", &R::workspaces),
      field("created_at", &R::created_at),
      field("last_active_at", &R::last_active_at),
  };
};
extern template struct base::json::Record<matrix_core::RawClientAgent>;

template <>
struct base::json::Codec<matrix_core::RawClientAgentListResponse>
    : base::json::Record<matrix_core::RawClientAgentListResponse> {
  using R = matrix_core::RawClientAgentListResponse;
  static constexpr std::string_view name = "RawClientAgentListResponse";
  static constexpr auto fields = Fields{
      field("client_agents", &R::client_agents),
      field("client_agent_quota", &R::client_agent_quota),
  };
};
extern template struct base::json::Record<matrix_core::RawClientAgentListResponse>;

template <>
struct base::json::Codec<matrix_core::ExecutionEnvironmentCandidateDto>
    : base::json::Record<matrix_core::ExecutionEnvironmentCandidateDto> {
  using R = matrix_core::ExecutionEnvironmentCandidateDto;
  static constexpr std::string_view name = "ExecutionEnvironmentCandidateDto";
  // These keys are camelCase where the member names are not, for example host_name under
  // "hostName", while the agent records above keep snake_case keys such as "tunnel_id". Renaming a
  // member leaves the JSON alone; changing a string here changes the format.
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("name", &R::name),
      field("hostName", &R::host_name),
      field("localPathSummary", &R::local_path_summary),
      field("online", &R::online),
  };
};
extern template struct base::json::Record<matrix_core::ExecutionEnvironmentCandidateDto>;
