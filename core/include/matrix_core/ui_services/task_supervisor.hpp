// The registry of the active account's background tasks, and the account's queue of rooms whose
// avatars and members need refreshing.
//
// AccountTaskSupervisor spawns each task under its lock: a task spawned after shutdown is dropped
// without running; otherwise it gets the next id, its abort handle is recorded under that id, and
// only then is it released by a one-shot start signal, so that shutdown always finds it. A task
// removes its id when it ends, normally or by being aborted. shutdown() aborts every registered
// task. Copies share one registry.
#pragma once

#include <asio/any_io_executor.hpp>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/runtime/mpsc.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/task.hpp"

namespace matrix_core {

class AccountTaskSupervisor {
 public:
  explicit AccountTaskSupervisor(asio::any_io_executor executor);

  // Whether the task was registered (false once shut down: the task is dropped unrun).
  bool spawn(base::Task<void> task);
  void shutdown();
  bool is_shut_down() const;
  // Tasks registered and not yet ended.
  std::size_t live_tasks() const;

 private:
  struct State {
    std::mutex mu;
    bool shut_down = false;
    std::uint64_t next_id = 0;
    std::map<std::uint64_t, base::AbortHandle> tasks;
  };
  asio::any_io_executor executor_;
  std::shared_ptr<State> state_;
};

// Rooms whose member avatars need a refresh. Producers add rooms and then give the wake-up once;
// the refresh task takes the rooms out when woken. Copies share one queue.
class AvatarMemberRefreshState {
 public:
  AvatarMemberRefreshState();

  void queue(const std::vector<std::string>& room_ids) const;
  // Takes every queued room (an empty set when none).
  std::set<std::string> take() const;
  // Waits for the next wake-up; a wake-up given while nobody waited counts at once.
  base::Task<void> woken() const;

 private:
  struct State {
    std::mutex mu;
    std::set<std::string> rooms;
  };
  std::shared_ptr<State> state_;
  std::shared_ptr<base::mpsc::Sender<int>> wake_;
  std::shared_ptr<base::mpsc::Receiver<int>> woken_;
};

}  // namespace matrix_core
