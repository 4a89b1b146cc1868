#pragma once
// The typed contract of the client agents on the user's machines: the list with its quota, a new
// agent with the token its machine connects with, the removal of an agent, and a folder of its
// machine added as a workspace or removed.

#include <string>

#include "app/ipc/typed_command.hpp"
#include "app/ipc_codecs/workspace_results.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/client/bridge_facade/client_agent_service.hpp"

namespace app::commands::client_agent_contract {

struct ProviderRequest {
  std::string provider;
};
struct TunnelRequest {
  std::string provider;
  std::string tunnel_id;
};
struct TunnelWorkspaceRequest {
  std::string provider;
  std::string tunnel_id;
  std::string workspace_id;
};
struct CreateFolderRequest {
  std::string provider;
  std::string tunnel_id;
  std::string name;
  // The folder on the agent's machine.
  std::string path;
};
// A new agent as the page shows it, to be set up on its machine.
struct CreatedClientAgent {
  std::string tunnel_id;
  std::string token;
  std::string workspace;
};

inline constexpr ipc::TypedCommand<ProviderRequest, matrix_core::ClientAgentListDto>
    kListClientAgents{"client_agents_list"};
inline constexpr ipc::TypedCommand<ProviderRequest, CreatedClientAgent> kCreateClientAgent{
    "client_agent_create"};
inline constexpr ipc::TypedCommand<TunnelRequest, void> kDeleteClientAgent{"client_agent_delete"};
inline constexpr ipc::TypedCommand<CreateFolderRequest, ipc::WorkspaceResponseDto>
    kCreateClientAgentWorkspace{"client_agent_workspace_create"};
inline constexpr ipc::TypedCommand<TunnelWorkspaceRequest, void> kDeleteClientAgentWorkspace{
    "client_agent_workspace_delete"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kListClientAgents);
  visit(kCreateClientAgent);
  visit(kDeleteClientAgent);
  visit(kCreateClientAgentWorkspace);
  visit(kDeleteClientAgentWorkspace);
}

}  // namespace app::commands::client_agent_contract

namespace base::json {

template <>
struct Codec<app::commands::client_agent_contract::ProviderRequest>
    : Record<app::commands::client_agent_contract::ProviderRequest> {
  using R = app::commands::client_agent_contract::ProviderRequest;
  static constexpr std::string_view name = "ClientAgentProviderRequest";
  static constexpr auto fields = Fields{field("provider", &R::provider)};
};
extern template struct Record<app::commands::client_agent_contract::ProviderRequest>;

template <>
struct Codec<app::commands::client_agent_contract::TunnelRequest>
    : Record<app::commands::client_agent_contract::TunnelRequest> {
  using R = app::commands::client_agent_contract::TunnelRequest;
  static constexpr std::string_view name = "ClientAgentTunnelRequest";
  static constexpr auto fields =
      Fields{field("provider", &R::provider), field("tunnelId", &R::tunnel_id)};
};
extern template struct Record<app::commands::client_agent_contract::TunnelRequest>;

template <>
struct Codec<app::commands::client_agent_contract::TunnelWorkspaceRequest>
    : Record<app::commands::client_agent_contract::TunnelWorkspaceRequest> {
  using R = app::commands::client_agent_contract::TunnelWorkspaceRequest;
  static constexpr std::string_view name = "ClientAgentWorkspaceRequest";
  static constexpr auto fields = Fields{field("provider", &R::provider),
                                        field("tunnelId", &R::tunnel_id),
                                        field("workspaceId", &R::workspace_id)};
};
extern template struct Record<app::commands::client_agent_contract::TunnelWorkspaceRequest>;

template <>
struct Codec<app::commands::client_agent_contract::CreateFolderRequest>
    : Record<app::commands::client_agent_contract::CreateFolderRequest> {
  using R = app::commands::client_agent_contract::CreateFolderRequest;
  static constexpr std::string_view name = "ClientAgentFolderRequest";
  static constexpr auto fields =
      Fields{field("provider", &R::provider), field("tunnelId", &R::tunnel_id),
             field("name", &R::name), field("path", &R::path)};
};
extern template struct Record<app::commands::client_agent_contract::CreateFolderRequest>;

template <>
struct Codec<app::commands::client_agent_contract::CreatedClientAgent>
    : Record<app::commands::client_agent_contract::CreatedClientAgent> {
  using R = app::commands::client_agent_contract::CreatedClientAgent;
  static constexpr std::string_view name = "CreatedClientAgent";
  static constexpr auto fields = Fields{field("tunnelId", &R::tunnel_id),
                                        field("token", &R::token),
                                        field("workspace", &R::workspace)};
};
extern template struct Record<app::commands::client_agent_contract::CreatedClientAgent>;

}  // namespace base::json
