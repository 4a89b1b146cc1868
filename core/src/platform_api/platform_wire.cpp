// The codecs declared in matrix_core/platform_api/platform_wire.hpp, direct_reads.hpp and
// direct_tasks.hpp, generated once, here (see docs/json.md).
#include "matrix_core/platform_api/platform_wire.hpp"

#include "matrix_core/platform_api/direct_reads.hpp"
#include "matrix_core/platform_api/direct_tasks.hpp"

template struct base::json::Record<matrix_core::platform_api::PlatformTokenWire>;
template struct base::json::Record<matrix_core::platform_api::CurrentOrganization>;
template struct base::json::Record<matrix_core::platform_api::WexelTaskConversationDto>;
template struct base::json::Record<matrix_core::platform_api::WexelTaskDetailDto>;
