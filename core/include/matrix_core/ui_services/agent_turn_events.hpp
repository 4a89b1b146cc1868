// How a timeline event counts for the agent turn of its thread: unrelated, a new turn that resets
// the thread's state, or an update of the turn's status and conclusion. Apart from gap_recovery.hpp
// so that the records the streams share do not bring the agent-run records with them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "matrix_core/dto/agent_run.hpp"
#include "matrix_core/dto/turn_and_mention.hpp"

namespace base::json {
class Value;
}  // namespace base::json
namespace matrix_core::trust {
struct SenderTrustPolicy;
}  // namespace matrix_core::trust

namespace matrix_core::ui_services {

struct AgentTurnUnrelated {
  friend bool operator==(const AgentTurnUnrelated&, const AgentTurnUnrelated&) = default;
};
struct AgentTurnReset {
  std::string thread_root_event_id;
  std::int64_t origin_server_ts = 0;
  friend bool operator==(const AgentTurnReset&, const AgentTurnReset&) = default;
};
struct AgentTurnUpdate {
  std::optional<std::string> thread_root_event_id;
  std::optional<AgentTurnStatus> status;
  std::optional<TimelineStageConclusion> conclusion;
  std::int64_t origin_server_ts = 0;
};
using AgentTurnEventClass = std::variant<AgentTurnUnrelated, AgentTurnReset, AgentTurnUpdate>;

AgentTurnEventClass classify_agent_turn_event(const base::json::Value& event,
                                              std::string_view own_user_id,
                                              const trust::SenderTrustPolicy& policy);

}  // namespace matrix_core::ui_services
