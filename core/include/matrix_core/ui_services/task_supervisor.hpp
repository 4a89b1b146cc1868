// The registry of the active account's background tasks, and the account's queue of rooms whose
// avatars and members need refreshing.
//
// AccountTaskSupervisor runs every background task of one signed-in account, so that all of them
// can be stopped together and so that one can tell whether they are all gone. A task is spawned
// under the registry's lock: a spawn after the supervisor closed drops the task unrun; otherwise
// the task gets the next id and its abort handle is recorded under it before a one-shot start
// signal lets the body run, so that the entry always exists before the task can remove it. The
// task owns a registration that removes its id when the task's frame goes, however it ends
// (finished, failed, aborted, or never started), and wakes a waiting shutdown(). Copies share one
// registry; a registration holds it weakly, so a task never keeps the supervisor alive.
#pragma once

#include <asio/any_io_executor.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/runtime/task.hpp"

namespace base::mpsc {
template <class T>
class Sender;
template <class T>
class Receiver;
}  // namespace base::mpsc

namespace matrix_core {

class AccountTaskSupervisor {
 public:
  explicit AccountTaskSupervisor(asio::any_io_executor executor);

  // Runs `body` as a supervised task. Once the supervisor is closed the body is dropped unrun,
  // and whatever it owned is released at once.
  void spawn(base::Task<void> body) const;
  // Closes the supervisor, aborts every task and completes once every one of them has ended and
  // dropped its state. At once on a closed, empty supervisor.
  [[nodiscard]] base::Task<void> shutdown() const;
  // Closes the supervisor and aborts every task without waiting for them (for callers that
  // cannot wait); the tasks end on their own strands.
  void close() const;
  bool is_shut_down() const;
  // Tasks spawned whose registration still exists.
  std::size_t live_tasks() const;
  // Their ids, in increasing order.
  std::vector<std::uint64_t> live_task_ids() const;

 private:
  // The registry, and what a waiting shutdown is woken by; defined with the members.
  struct State;
  struct Idle;
  friend class AccountTaskRegistration;

  asio::any_io_executor executor_;
  std::shared_ptr<State> state_;
  std::shared_ptr<Idle> idle_;
};

// Rooms whose member avatars need a refresh. Producers add rooms and then give the wake-up once;
// the refresh task takes the rooms out when woken. Copies share one queue.
class AvatarMemberRefreshState {
 public:
  AvatarMemberRefreshState();

  void queue(const std::vector<std::string>& room_ids) const;
  // Takes every queued room (an empty set when none).
  std::set<std::string> take() const;
  // Forgets every queued room; a stored wake-up stays.
  void clear() const;
  // Waits for a wake-up without taking it; a wake-up given while nobody waited counts at once.
  // Raced against another wait, it can lose without losing the wake-up: the winner of the race
  // takes it with take_wake_up().
  base::Task<void> woken() const;
  // Takes the stored wake-up, if any.
  void take_wake_up() const;
  // Whether a wake-up is stored, taking nothing.
  bool has_wake_up() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::shared_ptr<base::mpsc::Sender<int>> wake_;
  std::shared_ptr<base::mpsc::Receiver<int>> woken_;
};

}  // namespace matrix_core
