// Keeps the agent turn state of threads on disk (agent-thread-turns.json in the account folder).
// Agent turn events come in bursts, so a change is only announced with schedule(); one supervised
// writer task writes the file 30 seconds after the first change not yet saved, however many
// changes follow, so that a steady stream of changes never postpones the write for good. Stopping
// paths write at once with persist_now().
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>

#include "base/runtime/clock.hpp"
#include "base/runtime/semaphore.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/ui_services/shared_state.hpp"
#include "matrix_core/ui_services/task_supervisor.hpp"

namespace base::watch {
template <class T>
class Sender;
}  // namespace base::watch

namespace matrix_core::ui_services {

// How long after the first unsaved change the writer writes.
inline constexpr std::chrono::seconds kAgentTurnPersistDelay{30};

class AgentThreadTurnPersistence {
 public:
  // Spawns the writer through the supervisor (a closed supervisor drops it: changes are then
  // saved only by persist_now()).
  static AgentThreadTurnPersistence start(SharedReadModel read_model,
                                          std::filesystem::path account_dir,
                                          const AccountTaskSupervisor& supervisor,
                                          base::Clock& clock);

  // Announces that the agent turn state changed. Never blocks, never fails.
  void schedule() const;
  // Writes the current state now (after any write in progress).
  base::Task<void> persist_now() const;

  const SharedReadModel& read_model() const { return read_model_; }
  const std::filesystem::path& account_dir() const { return account_dir_; }

 private:
  AgentThreadTurnPersistence(SharedReadModel read_model, std::filesystem::path account_dir,
                             std::shared_ptr<base::watch::Sender<std::uint64_t>> changes,
                             std::shared_ptr<base::AsyncMutex> write_lock)
      : read_model_(std::move(read_model)),
        account_dir_(std::move(account_dir)),
        changes_(std::move(changes)),
        write_lock_(std::move(write_lock)) {}

  SharedReadModel read_model_;
  std::filesystem::path account_dir_;
  // The writer ends once every copy of this is gone.
  std::shared_ptr<base::watch::Sender<std::uint64_t>> changes_;
  // One write at a time, so that a later write never lands before an earlier one.
  std::shared_ptr<base::AsyncMutex> write_lock_;
};

// Takes the turns to persist under the read model's lock, then writes (or removes) the file on
// the blocking pool; a failure is logged as a warning.
base::Task<void> persist_agent_thread_turns(SharedReadModel read_model,
                                            std::filesystem::path account_dir);

}  // namespace matrix_core::ui_services
