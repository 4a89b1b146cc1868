#pragma once
// Helpers for tests that use the runtime: a main thread the test drains by hand, and running a
// task to completion on an io_context owned by the test.

#include <asio/io_context.hpp>
#include <cassert>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "base/runtime/detail/offload.hpp"
#include "base/runtime/main_thread.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/task.hpp"
#include "base/runtime/time.hpp"

namespace base::testing {

// The main thread is the thread that created it; posted functions wait in a queue until the
// test calls run_pending().
class ManualMainThread final : public MainThread {
 public:
  ManualMainThread() : owner_(std::this_thread::get_id()) {}

  void post(std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(fn));
    }
    cv_.notify_all();
  }
  bool is_main_thread() const override { return std::this_thread::get_id() == owner_; }

  // Runs what is queued, including what those functions post; returns how many ran.
  std::size_t run_pending() {
    std::size_t ran = 0;
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mu_);
        if (queue_.empty()) return ran;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
      ++ran;
    }
  }
  // Blocks until something is queued, then runs what is queued.
  std::size_t wait_and_run() {
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return !queue_.empty(); });
    }
    return run_pending();
  }
  std::size_t pending() const {
    std::lock_guard lock(mu_);
    return queue_.size();
  }

 private:
  std::thread::id owner_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

namespace detail {

// Runs `io` on this thread until `task` has finished, rethrowing its exception; one definition
// for every task type (testing.cpp).
void run_void_until_complete(asio::io_context& io, Task<void> task);
// Starts `task` on `executor` with nobody waiting for it (it catches what it throws).
void spawn_void_detached(const asio::any_io_executor& executor, Task<void> task);

// Runs `task` on the runtime and blocks until it has finished, rethrowing what it threw.
void block_on_void(Runtime& runtime, Task<void> task);

}  // namespace detail

// Runs `io` on this thread until `task` has finished and returns its value (base::Unit for
// void), rethrowing its exception. Fails when `io` runs out of work first (a deadlock).
template <class T>
base::detail::Boxed<T> run_until_complete(asio::io_context& io, Task<T> task) {
  std::optional<base::detail::Boxed<T>> value;
  detail::run_void_until_complete(io, base::detail::keep_value(std::move(task), value));
  return std::move(*value);
}

// Runs `task` on the runtime and blocks this thread (not a worker of it) until it has finished.
template <class T>
base::detail::Boxed<T> block_on(Runtime& runtime, Task<T> task) {
  std::optional<base::detail::Boxed<T>> value;
  detail::block_on_void(runtime, base::detail::keep_value(std::move(task), value));
  return std::move(*value);
}

}  // namespace base::testing
