// The codecs declared in matrix_core/platform_api/platform_wire.hpp, generated once, here (see docs/json.md).
#include "matrix_core/platform_api/platform_wire.hpp"

template struct base::json::Record<matrix_core::platform_api::PlatformTokenWire>;
template struct base::json::Record<matrix_core::platform_api::CurrentOrganization>;
