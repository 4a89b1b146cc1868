// The codecs declared in matrix_core/dto/agent_settings_fields.hpp, generated once, here (see docs/json.md).
#include "matrix_core/dto/agent_settings_fields.hpp"

template struct base::json::UnitEnum<matrix_core::AgentRuntimeType>;
template struct base::json::UnitEnum<matrix_core::AgentEffortLevel>;
