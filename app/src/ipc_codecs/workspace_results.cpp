#include "app/ipc_codecs/workspace_results.hpp"

// The codecs declared in workspace_results.hpp, generated once, here.
template struct base::json::Record<app::ipc::WorkspaceResponseDto>;
template struct base::json::Record<app::ipc::CreateHostedWorkspaceResponseDto>;
