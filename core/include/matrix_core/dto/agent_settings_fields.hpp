// The agent runtime a model runs on and the effort level an agent uses, read from the agent
// settings answers and the front end's arguments, and the writers that put them into the agent
// settings results: each puts its key and value into an object the caller has opened (a comma
// first unless `first`). An absent runtime or user/room effort is written as null; the effective
// effort is always a level.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json/codec.hpp"
#include "matrix_core/dto/json_fields.hpp"

namespace matrix_core {

// Not the kind of agent (`AgentType`): the runtime text is "claude-code" where that is "claude".
enum class AgentRuntimeType { ClaudeCode, Codex };
// Lowest effort first.
enum class AgentEffortLevel { Low, Medium, High, Xhigh, Max };

}  // namespace matrix_core

template <>
struct base::json::Codec<matrix_core::AgentRuntimeType>
    : base::json::UnitEnum<matrix_core::AgentRuntimeType> {
  using E = matrix_core::AgentRuntimeType;
  static constexpr std::string_view name = "AgentRuntimeType";
  static constexpr std::array texts = {text(E::ClaudeCode, "claude-code"), text(E::Codex, "codex")};
};
extern template struct base::json::UnitEnum<matrix_core::AgentRuntimeType>;

template <>
struct base::json::Codec<matrix_core::AgentEffortLevel>
    : base::json::UnitEnum<matrix_core::AgentEffortLevel> {
  using E = matrix_core::AgentEffortLevel;
  static constexpr std::string_view name = "AgentEffortLevel";
  static constexpr std::array texts = {text(E::Low, "low"), text(E::Medium, "medium"),
                                       text(E::High, "high"), text(E::Xhigh, "xhigh"),
                                       text(E::Max, "max")};
};
extern template struct base::json::UnitEnum<matrix_core::AgentEffortLevel>;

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
