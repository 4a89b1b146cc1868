#pragma once
// Results of the workspace commands that answer a workspace or a hosted workspace creation.

#include <optional>

#include "base/json/codec.hpp"
#include "matrix_core/bridge_workspace/records/hosted_workspaces.hpp"
#include "matrix_core/bridge_workspace/summaries.hpp"

namespace app::ipc {

struct WorkspaceResponseDto {
  matrix_core::BridgeWorkspaceSummaryDto workspace;
};

// Neither a workspace nor a preparation may have come back; the quota always does.
struct CreateHostedWorkspaceResponseDto {
  std::optional<matrix_core::BridgeWorkspaceSummaryDto> workspace;
  std::optional<matrix_core::WorkspacePreparationDto> preparation;
  matrix_core::HostedWorkspaceQuotaDto hosted_quota;
};

}  // namespace app::ipc

namespace base::json {

template <>
struct Codec<app::ipc::WorkspaceResponseDto> : Record<app::ipc::WorkspaceResponseDto> {
  using R = app::ipc::WorkspaceResponseDto;
  static constexpr std::string_view name = "WorkspaceResponseDto";
  static constexpr auto fields = Fields{field("workspace", &R::workspace)};
};
extern template struct Record<app::ipc::WorkspaceResponseDto>;

template <>
struct Codec<app::ipc::CreateHostedWorkspaceResponseDto>
    : Record<app::ipc::CreateHostedWorkspaceResponseDto> {
  using R = app::ipc::CreateHostedWorkspaceResponseDto;
  static constexpr std::string_view name = "CreateHostedWorkspaceResponseDto";
  static constexpr auto fields = Fields{
      field("workspace", &R::workspace),
      field("preparation", &R::preparation),
      field("hostedQuota", &R::hosted_quota),
  };
};
extern template struct Record<app::ipc::CreateHostedWorkspaceResponseDto>;

}  // namespace base::json
