// The codecs declared in matrix_core/platform_api/platform_wire.hpp and direct_reads.hpp, generated once, here (see docs/json.md).
#include "matrix_core/platform_api/direct_reads.hpp"
#include "matrix_core/platform_api/platform_wire.hpp"

template struct base::json::Record<matrix_core::platform_api::PlatformTokenWire>;
template struct base::json::Record<matrix_core::platform_api::CurrentOrganization>;
template struct base::json::Record<matrix_core::platform_api::WexelTaskConversationDto>;
