// The codecs declared in matrix_core/tamsi_config/bridge_sections.hpp, generated once, here (see docs/json.md).
#include "matrix_core/tamsi_config/bridge_sections.hpp"

template struct base::json::Record<matrix_core::RawTamsiBridgeConfig>;
template struct base::json::Record<matrix_core::RawBridgeProviderConfig>;
template struct base::json::Record<matrix_core::RawTamsiWorkspacesConfig>;
