// The codecs declared in matrix_core/bridge_workspace/records/workspace_records.hpp, generated once, here (see docs/json.md).
#include "matrix_core/bridge_workspace/records/workspace_records.hpp"

// Instantiates the JSON codecs for workspace summaries, quotas, renaming, visibility and member
// provisioning. WorkspaceVisibility is the only enum and takes UnitEnum; successful and failed
// provisions are separate records, so a change to one layout leaves the other as it is.
template struct base::json::Record<matrix_core::RawBridgeWorkspaceSummary>;
template struct base::json::Record<matrix_core::RawHostedWorkspaceQuota>;
template struct base::json::UnitEnum<matrix_core::WorkspaceVisibility>;
template struct base::json::Record<matrix_core::RawWorkspaceMemberProvision>;
template struct base::json::Record<matrix_core::RawWorkspaceMemberProvisionFailure>;
template struct base::json::Record<matrix_core::RawBridgeWorkspaceListResponse>;
template struct base::json::Record<matrix_core::RawRenameWorkspaceResponse>;
template struct base::json::Record<matrix_core::SetWorkspaceVisibilityResponseDto>;
template struct base::json::Record<matrix_core::RawWorkspaceMemberProvisionResponse>;
