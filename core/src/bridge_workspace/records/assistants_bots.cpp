// The codecs declared in matrix_core/bridge_workspace/records/assistants_bots.hpp, generated once, here (see docs/json.md).
#include "matrix_core/bridge_workspace/records/assistants_bots.hpp"

// Instantiates the JSON codecs for workspace assistants, categories and the bot connection reply,
// using UnitEnum for the ensure and invite statuses and Record for the rest. The lines stand at
// global scope with full names because a template of base::json cannot be explicitly instantiated
// from inside namespace matrix_core.
template struct base::json::Record<matrix_core::WorkspaceAssistantDto>;
template struct base::json::Record<matrix_core::WorkspaceAssistantListResponseDto>;
template struct base::json::UnitEnum<matrix_core::WorkspaceAssistantEnsureStatus>;
template struct base::json::Record<matrix_core::WorkspaceAssistantEnsureResultDto>;
template struct base::json::Record<matrix_core::WorkspaceAssistantEnsureResponseDto>;
template struct base::json::UnitEnum<matrix_core::WorkspaceAssistantInviteStatus>;
template struct base::json::Record<matrix_core::WorkspaceAssistantInviteResponseDto>;
template struct base::json::Record<matrix_core::BridgeWorkspaceCategoryDto>;
template struct base::json::Record<matrix_core::BridgeWorkspaceCategoryListDto>;
template struct base::json::Record<matrix_core::WexelCategoryDto>;
template struct base::json::Record<matrix_core::detail::WexelBotWire>;
template struct base::json::Record<matrix_core::WexelBotConnectResponseDto>;
