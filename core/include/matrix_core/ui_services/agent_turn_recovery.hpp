// Recovery of the agent turns of a room's threads from their history: threads with a trusted
// agent among their senders but no turn known, turns that ended or wait for the user without
// their conclusion seen, and turns restored from the turns file whose conclusion is known by its
// id only. Each thread's recent replies (or its conclusion event) are loaded, a few at a time,
// passed through the same classification as live events, and applied in one commit.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/runtime/task.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "matrix_core/ui_services/shared_state.hpp"
#include "matrix_core/ui_services/task_supervisor.hpp"
#include "matrix_core/ui_services/thread_snapshot.hpp"

namespace matrix_core {
struct RoomThreadSummary;
}  // namespace matrix_core

namespace matrix_core::ui_services {

// Recovery jobs of one run: at most this many loads at a time.
inline constexpr std::size_t kAgentTurnRecoveryConcurrency = 4;
// Replies asked for of a thread whose turn is to be recovered.
inline constexpr std::uint32_t kAgentTurnRecoveryRelationsLimit = 20;
// How often one key is tried while the account's services live.
inline constexpr std::uint8_t kAgentTurnRecoveryAttempts = 2;

AgentTurnRecoveryAttempts make_agent_turn_recovery_attempts();

struct AgentTurnRecoveryState {
  SharedReadModel read_model;
  AgentTurnRecoveryAttempts attempts;
  trust::SenderTrustPolicy policy;
  // Tells the writer of the turns file that the turns changed; may be empty.
  std::function<void()> schedule_persistence;
};

struct UiServices;
// The account's recovery state: its read model, attempt table, trust policy and turns file.
AgentTurnRecoveryState agent_turn_recovery_state(const UiServices& services);

// Recovers the turns of the listed threads, in the caller's task; never fails.
base::Task<void> recover_agent_thread_turns(AgentTurnRecoveryState state, ThreadRoom room,
                                            std::vector<RoomThreadSummary> summaries);
// The same as a supervised task (nothing runs on a closed supervisor).
void spawn_agent_thread_turn_recovery(const AccountTaskSupervisor& supervisor,
                                      AgentTurnRecoveryState state, ThreadRoom room,
                                      std::vector<RoomThreadSummary> summaries);

}  // namespace matrix_core::ui_services
