// The codecs declared in matrix_core/bridge_workspace/records/hosted_workspaces.hpp, generated once, here (see docs/json.md).
#include "matrix_core/bridge_workspace/records/hosted_workspaces.hpp"

// Instantiates the Record codecs for workspace preparation, with its repositories, and for the raw
// replies about creating, deleting and listing hosted workspaces; no enum codec is needed here.
template struct base::json::Record<matrix_core::WorkspacePreparationRepositoryDto>;
template struct base::json::Record<matrix_core::WorkspacePreparationDto>;
template struct base::json::Record<matrix_core::RawDeletedHostedWorkspace>;
template struct base::json::Record<matrix_core::RawCreateHostedWorkspaceResponse>;
template struct base::json::Record<matrix_core::RawManagedWorkspaceListResponse>;
