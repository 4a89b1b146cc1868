// Writers of the agent runtime and effort level inside the agent settings results: each puts its
// key and value into an object the caller has opened (a comma first unless `first`). An absent
// runtime or user/room effort is written as null; the effective effort is always a level.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "matrix_core/agent_settings/agent_settings.hpp"
#include "matrix_core/dto/json_fields.hpp"

namespace matrix_core {

// `key` is "runtimeType" or "fixedRuntimeType".
inline void write_runtime_field(std::string& out, bool& first, std::string_view key,
                                std::optional<AgentRuntimeType> runtime) {
  write_field(out, first, key, runtime);
}

inline void write_effort_level(std::string& out, AgentEffortLevel level) {
  base::json::write(level, out);
}

inline void write_effort_field(std::string& out, bool& first,
                               std::optional<AgentEffortLevel> effort) {
  write_field(out, first, "effort", effort);
}

}  // namespace matrix_core
