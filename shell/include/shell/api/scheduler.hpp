#pragma once
// Delayed jobs on the main thread. The real shell uses GLib timeouts; tests use a manual
// scheduler that they advance themselves, so debounces are tested without sleeping.

#include <chrono>
#include <functional>

namespace shell {

class Scheduler {
 public:
  virtual ~Scheduler() = default;
  // Runs `fn` on the main thread once `delay` has passed. Safe to call from any thread.
  virtual void schedule(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
};

}  // namespace shell
