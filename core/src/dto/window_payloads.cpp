// The codecs declared in matrix_core/dto/window_payloads.hpp, generated once, here (see docs/json.md).
#include "matrix_core/dto/window_payloads.hpp"

template struct base::json::Record<matrix_core::MediaPreviewOpenWith>;
template struct base::json::Record<matrix_core::CodeViewBridgeWorkspacePayload>;
template struct base::json::UnitEnum<matrix_core::WorkspaceAliasPolicy>;
