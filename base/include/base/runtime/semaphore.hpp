#pragma once
// A fair counting semaphore for coroutines: waiters are served strictly in arrival order, and a
// permit taken is given back by its guard. try_acquire() never jumps the queue.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include "base/runtime/detail/wait_queue.hpp"
#include "base/runtime/task.hpp"

namespace base {

namespace detail {

struct SemaphoreState {
  std::mutex mu;
  std::size_t permits = 0;
  WaitQueue waiters;

  // Under the lock: hands permits to waiters at the head while they fit.
  void grant();
  void release(std::size_t n);
};

}  // namespace detail

// Holds permits until destroyed (or release()).
class SemaphorePermit {
 public:
  SemaphorePermit() = default;
  SemaphorePermit(std::shared_ptr<detail::SemaphoreState> state, std::size_t n)
      : state_(std::move(state)), n_(n) {}
  SemaphorePermit(SemaphorePermit&& other) noexcept;
  SemaphorePermit& operator=(SemaphorePermit&& other) noexcept;
  ~SemaphorePermit() { release(); }

  std::size_t count() const { return state_ ? n_ : 0; }
  void release();

 private:
  std::shared_ptr<detail::SemaphoreState> state_;
  std::size_t n_ = 0;
};

class Semaphore {
 public:
  explicit Semaphore(std::size_t permits);
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Waits for `n` permits behind everyone already waiting. Cancellable: a cancelled acquire
  // holds nothing.
  Task<SemaphorePermit> acquire(std::size_t n = 1);
  // The permits at once, or nothing when they are not free or others wait.
  std::optional<SemaphorePermit> try_acquire(std::size_t n = 1);
  void add_permits(std::size_t n);
  std::size_t available_permits() const;

 private:
  std::shared_ptr<detail::SemaphoreState> state_;
};

// A mutex for coroutines that may be held across co_await; FIFO among waiters.
class AsyncMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(SemaphorePermit permit) : permit_(std::move(permit)) {}
    bool owns_lock() const { return permit_.count() > 0; }
    void unlock() { permit_.release(); }

   private:
    SemaphorePermit permit_;
  };

  AsyncMutex() : semaphore_(1) {}
  Task<Guard> lock();
  std::optional<Guard> try_lock();

 private:
  Semaphore semaphore_;
};

}  // namespace base
