// The codecs declared in matrix_core/bridge_workspace/records/client_agents.hpp, generated once, here (see docs/json.md).
#include "matrix_core/bridge_workspace/records/client_agents.hpp"

template struct base::json::Record<matrix_core::RawClientAgentWorkspace>;
template struct base::json::Record<matrix_core::RawClientAgent>;
template struct base::json::Record<matrix_core::RawClientAgentListResponse>;
template struct base::json::Record<matrix_core::ExecutionEnvironmentCandidateDto>;
