#pragma once
// Injectable time. Code with back-offs, debounces or expiry takes a `Clock&`: SystemClock in the
// product, VirtualClock in tests, where time stands still until the test advances it.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/runtime/task.hpp"

namespace base {

class Clock {
 public:
  using WallTime = std::chrono::system_clock::time_point;
  using MonotonicTime = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  // Calendar time, for timestamps shown or stored; may jump.
  virtual WallTime wall_now() const = 0;
  // For measuring intervals and deadlines; never goes back.
  virtual MonotonicTime monotonic_now() const = 0;
  // Completes once the monotonic time has reached `deadline`; cancellable.
  virtual Task<void> sleep_until(MonotonicTime deadline) = 0;
  Task<void> sleep_for(Duration duration);
};

class SystemClock final : public Clock {
 public:
  WallTime wall_now() const override;
  MonotonicTime monotonic_now() const override;
  Task<void> sleep_until(MonotonicTime deadline) override;

  // The process's one real clock.
  static SystemClock& instance();
};

// A clock for tests. advance(d) moves both times forward and wakes, in deadline order (ties in
// the order they went to sleep), every sleeper whose deadline is reached. The woken coroutines
// run when their executor next runs (e.g. io_context::poll), not inside advance().
class VirtualClock final : public Clock {
 public:
  // Both clocks start at fixed, arbitrary points; the wall clock at 2024-01-01T00:00:00Z.
  VirtualClock();
  explicit VirtualClock(WallTime wall_start);
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  WallTime wall_now() const override;
  MonotonicTime monotonic_now() const override;
  Task<void> sleep_until(MonotonicTime deadline) override;

  void advance(Duration duration);
  // Sets the wall clock alone (a user changing the system time); sleepers are not affected.
  void set_wall_now(WallTime wall);
  // Coroutines currently sleeping on this clock.
  std::size_t sleepers() const;
  // The earliest deadline of a sleeper.
  std::optional<MonotonicTime> next_deadline() const;
  // Coroutines sleeping until exactly this deadline (one waiter told apart from the others).
  std::size_t sleepers_until(MonotonicTime deadline) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace base
