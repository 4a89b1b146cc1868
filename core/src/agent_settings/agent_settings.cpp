// The codecs declared in matrix_core/agent_settings/agent_settings.hpp, generated once, here (see docs/json.md).
#include "matrix_core/agent_settings/agent_settings.hpp"

// An explicit instantiation definition makes the compiler emit the codec's members in this object
// file. Each type listed here needs its field or name table visible through the header above. A
// second definition of the same instantiation in another source file would break the
// one-definition rule, so a new settings type gets its line here and nowhere else.
template struct base::json::UnitEnum<matrix_core::AgentType>;
template struct base::json::UnitEnum<matrix_core::AgentModelSettingSource>;
template struct base::json::UnitEnum<matrix_core::AgentEffortSettingSource>;
template struct base::json::Record<matrix_core::AgentModelOption>;
template struct base::json::Record<matrix_core::RawAgentModels>;
template struct base::json::Record<matrix_core::AgentModelScopeSetting>;
template struct base::json::Record<matrix_core::RawAgentRoomModelSetting>;
template struct base::json::Record<matrix_core::EffectiveAgentModelSetting>;
template struct base::json::Record<matrix_core::AgentModelScopeSupport>;
template struct base::json::Record<matrix_core::RawAgentModelSettings>;
template struct base::json::Record<matrix_core::AgentEffortScopeSetting>;
template struct base::json::Record<matrix_core::AgentRoomEffortSetting>;
template struct base::json::Record<matrix_core::EffectiveAgentEffortSetting>;
template struct base::json::Record<matrix_core::AgentEffortSettings>;
