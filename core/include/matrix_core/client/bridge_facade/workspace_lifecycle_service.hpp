// The workspaces a user owns at a bridge service: making one public or private, renaming it, the
// managed list (live hosted workspaces, the deleted ones not yet removed, the hosting quota), and
// the hosted workspace's life (creation, its preparation step, delete, restore, permanent delete).
// Builders, the normalisation of the service's workspace summaries, parsers, and the operations
// on the active account. Every request goes through the homeserver with the account's token.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/codec.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/bridge_workspace/records/hosted_workspaces.hpp"
#include "matrix_core/bridge_workspace/summaries.hpp"
#include "matrix_core/bridge_workspace/workspace_lists.hpp"
#include "matrix_core/bridge_workspace/workspace_requests.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/error/core_error.hpp"

namespace matrix_core {

enum class HostedWorkspaceImageProfile { Basic, Developer };

struct DeletedHostedWorkspaceDto {
  std::string id;
  std::string name;
  // Unit and epoch are the service's; carried unchanged.
  std::uint64_t deleted_at = 0;
  std::optional<std::string> source_type;
  std::optional<std::string> source_id;
};

struct ManagedWorkspaceListDto {
  std::vector<BridgeWorkspaceSummaryDto> workspaces;
  std::vector<DeletedHostedWorkspaceDto> deleted_workspaces;
  HostedWorkspaceQuotaDto hosted_quota;
};

// At least one of the workspace and the preparation is present.
struct CreateHostedWorkspaceResponseDto {
  std::optional<BridgeWorkspaceSummaryDto> workspace;
  std::optional<WorkspacePreparationDto> preparation;
  HostedWorkspaceQuotaDto hosted_quota;
};

// The most a creation or a preparation's completion waits for the service's whole answer, on the
// core's clock.
inline constexpr std::chrono::seconds kHostedWorkspaceCreationLimit{300};

namespace bridge_workspace {

namespace requests {
// PUT P / "workspaces" / {id} / "visibility" ? context, {"visibility"}.
CoreResult<AuthedCustomRequest> set_workspace_visibility_request(
    std::string_view provider, std::string_view workspace_id, WorkspaceVisibility visibility,
    const BridgeWorkspaceRequestContext& context);
// PATCH P / "workspaces" / {id} ? context, {"name": the trimmed name of 1 to 128 characters}.
CoreResult<AuthedCustomRequest> rename_workspace_request(
    std::string_view provider, std::string_view workspace_id, std::string_view name,
    const BridgeWorkspaceRequestContext& context);
// GET P / "workspaces" / "managed".
CoreResult<AuthedCustomRequest> managed_workspaces_list_request(std::string_view provider);
// POST P / "workspaces" with {"name", "image_profile", "repositories": [{"url"}, ...]}; the
// repositories only when there are any, each URL trimmed.
CoreResult<AuthedCustomRequest> create_hosted_workspace_request(
    std::string_view provider, std::string_view name,
    const std::vector<std::string>& repository_urls, bool developer_image);
// DELETE P / "workspaces" / {id}, POST .../{id}/restore, DELETE .../{id}/permanent; each with
// the context pairs.
CoreResult<AuthedCustomRequest> delete_hosted_workspace_request(
    std::string_view provider, std::string_view workspace_id,
    const BridgeWorkspaceRequestContext& context);
CoreResult<AuthedCustomRequest> restore_hosted_workspace_request(
    std::string_view provider, std::string_view workspace_id,
    const BridgeWorkspaceRequestContext& context);
CoreResult<AuthedCustomRequest> permanently_delete_hosted_workspace_request(
    std::string_view provider, std::string_view workspace_id,
    const BridgeWorkspaceRequestContext& context);
// DELETE P / "workspaces" / "preparations" / {id}, POST .../{id}/complete.
CoreResult<AuthedCustomRequest> discard_hosted_workspace_preparation_request(
    std::string_view provider, std::string_view preparation_id);
CoreResult<AuthedCustomRequest> complete_hosted_workspace_preparation_request(
    std::string_view provider, std::string_view preparation_id);
}  // namespace requests

CoreResult<WorkspaceVisibility> parse_workspace_visibility(AuthedResponse answer);
// Matrix "rename workspace response is missing workspace" when the summary has no identity.
CoreResult<BridgeWorkspaceSummaryDto> parse_renamed_workspace(AuthedResponse answer);
// Summaries and deleted workspaces without identity (or without a deletion time) are left out.
CoreResult<ManagedWorkspaceListDto> parse_managed_workspaces(AuthedResponse answer);
// Matrix "create hosted workspace response is missing workspace or preparation" when neither a
// usable workspace nor a preparation came.
CoreResult<CreateHostedWorkspaceResponseDto> parse_created_hosted_workspace(std::string_view body);

// {"workspace": the summary}: the answer to a rename and to adding a client agent's folder.
std::string workspace_response_json(const BridgeWorkspaceSummaryDto& workspace);

}  // namespace bridge_workspace

// The operations: the active client first (NotLoggedIn before any argument is checked), then
// the request, then one send (or up to three where the change may be repeated safely).
base::Task<CoreResult<WorkspaceVisibility>> set_workspace_visibility(
    MatrixCore core, std::string provider, std::string workspace_id,
    WorkspaceVisibility visibility, bridge_workspace::BridgeWorkspaceRequestContext context);
base::Task<CoreResult<BridgeWorkspaceSummaryDto>> rename_workspace(
    MatrixCore core, std::string provider, std::string workspace_id, std::string name,
    bridge_workspace::BridgeWorkspaceRequestContext context);
base::Task<CoreResult<ManagedWorkspaceListDto>> list_managed_workspaces(MatrixCore core,
                                                                        std::string provider);
// Sent once: a creating request is never repeated. Matrix "create hosted workspace request
// timed out" after kHostedWorkspaceCreationLimit.
base::Task<CoreResult<CreateHostedWorkspaceResponseDto>> create_hosted_workspace(
    MatrixCore core, std::string provider, std::string name,
    std::vector<std::string> repository_urls, HostedWorkspaceImageProfile profile);
// The same for finishing a preparation ("complete hosted workspace request timed out").
base::Task<CoreResult<CreateHostedWorkspaceResponseDto>> complete_hosted_workspace_preparation(
    MatrixCore core, std::string provider, std::string preparation_id);
base::Task<CoreResult<void>> discard_hosted_workspace_preparation(MatrixCore core,
                                                                  std::string provider,
                                                                  std::string preparation_id);
// One attempt of at most 600 seconds each.
enum class HostedWorkspaceChange { Delete, Restore, PermanentDelete };
base::Task<CoreResult<void>> change_hosted_workspace(
    MatrixCore core, HostedWorkspaceChange change, std::string provider, std::string workspace_id,
    bridge_workspace::BridgeWorkspaceRequestContext context);

}  // namespace matrix_core

template <>
struct base::json::Codec<matrix_core::HostedWorkspaceImageProfile>
    : base::json::UnitEnum<matrix_core::HostedWorkspaceImageProfile> {
  using E = matrix_core::HostedWorkspaceImageProfile;
  static constexpr std::string_view name = "HostedWorkspaceImageProfile";
  static constexpr std::array texts = {text(E::Basic, "basic"), text(E::Developer, "developer")};
};
extern template struct base::json::UnitEnum<matrix_core::HostedWorkspaceImageProfile>;

template <>
struct base::json::Codec<matrix_core::DeletedHostedWorkspaceDto>
    : base::json::Record<matrix_core::DeletedHostedWorkspaceDto> {
  using R = matrix_core::DeletedHostedWorkspaceDto;
  static constexpr std::string_view name = "DeletedHostedWorkspaceDto";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("name", &R::name),
      field("deletedAt", &R::deleted_at),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
  };
};
extern template struct base::json::Record<matrix_core::DeletedHostedWorkspaceDto>;

template <>
struct base::json::Codec<matrix_core::ManagedWorkspaceListDto>
    : base::json::Record<matrix_core::ManagedWorkspaceListDto> {
  using R = matrix_core::ManagedWorkspaceListDto;
  static constexpr std::string_view name = "ManagedWorkspaceListDto";
  static constexpr auto fields = Fields{
      field("workspaces", &R::workspaces),
      field("deletedWorkspaces", &R::deleted_workspaces),
      field("hostedQuota", &R::hosted_quota),
  };
};
extern template struct base::json::Record<matrix_core::ManagedWorkspaceListDto>;

template <>
struct base::json::Codec<matrix_core::CreateHostedWorkspaceResponseDto>
    : base::json::Record<matrix_core::CreateHostedWorkspaceResponseDto> {
  using R = matrix_core::CreateHostedWorkspaceResponseDto;
  static constexpr std::string_view name = "CreateHostedWorkspaceResponseDto";
  static constexpr auto fields = Fields{
      field("workspace", &R::workspace),
      field("preparation", &R::preparation),
      field("hostedQuota", &R::hosted_quota),
  };
};
extern template struct base::json::Record<matrix_core::CreateHostedWorkspaceResponseDto>;
