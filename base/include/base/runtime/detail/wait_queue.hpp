#pragma once
// Parking for coroutines that wait on a runtime primitive (channels, locks, clocks, join handles).
// A waiter is enqueued under the primitive's own lock, the lock is released, then the waiter is
// awaited. Either a wake from the primitive or an Asio cancellation of the awaiting coroutine
// completes it, whichever comes first; the loser of that race does nothing.

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>

#include "base/runtime/task.hpp"

namespace base::detail {

class WaitQueue;

struct WaitNode {
  enum class State { kQueued, kWoken, kCancelled };
  State state = State::kQueued;
  // Set once the coroutine has suspended; posts the completion to the coroutine's executor.
  std::move_only_function<void(std::error_code)> complete;
  std::list<std::shared_ptr<WaitNode>>::iterator pos;
  // Free for the primitive, e.g. the number of permits a semaphore waiter asks for.
  std::size_t wanted = 0;
};

// FIFO of parked waiters. Every member must be called with the owning primitive's mutex held.
class WaitQueue {
 public:
  WaitQueue() = default;
  WaitQueue(const WaitQueue&) = delete;
  WaitQueue& operator=(const WaitQueue&) = delete;

  bool empty() const { return nodes_.empty(); }
  std::size_t size() const { return nodes_.size(); }
  const std::shared_ptr<WaitNode>& front() const { return nodes_.front(); }

  // Takes `node` out of the queue and resumes its coroutine (never inline: it is posted).
  void wake(const std::shared_ptr<WaitNode>& node);
  // Wakes the oldest waiter; false when there is none.
  bool wake_one();
  void wake_all();

 private:
  friend class Parked;
  friend struct ParkCancel;
  std::shared_ptr<WaitNode> push();
  void erase(WaitNode& node);

  std::list<std::shared_ptr<WaitNode>> nodes_;
};

// One waiter's stay in a queue. Construct it with the primitive's mutex held, release the mutex,
// then `co_await wait()`. The destructor takes the mutex: destroy it only after unlocking.
//
// If the coroutine is woken but never gets to use the wake (it was cancelled at the same moment,
// or cancelled before it suspended), the wake is handed back through `on_lost_wake`, called with
// the mutex held; by default the next waiter is woken, so that no wake-up is lost.
class Parked {
 public:
  Parked(std::shared_ptr<void> owner, std::mutex& mu, WaitQueue& queue,
         std::move_only_function<void()> on_lost_wake = {});
  Parked(const Parked&) = delete;
  Parked& operator=(const Parked&) = delete;
  ~Parked();

  WaitNode& node() { return *node_; }

  // Completes when woken. Throws std::system_error(asio::error::operation_aborted), as Asio's own
  // operations do, when the awaiting coroutine is cancelled first.
  Task<void> wait();

 private:
  std::shared_ptr<void> owner_;
  std::mutex& mu_;
  WaitQueue& queue_;
  std::shared_ptr<WaitNode> node_;
  std::move_only_function<void()> on_lost_wake_;
  bool consumed_ = false;
};

// Throws the error a cancelled operation completes with, for primitives that finish a wait
// without parking.
[[noreturn]] void throw_cancelled();

}  // namespace base::detail
