#pragma once
// Helpers for tests that use the runtime: a main thread the test drains by hand, and running a
// task to completion on an io_context owned by the test.

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <cassert>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "base/runtime/detail/offload.hpp"
#include "base/runtime/main_thread.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/task.hpp"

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

// Runs `io` on this thread until `task` has finished and returns its value (base::Unit for
// void), rethrowing its exception. Fails when `io` runs out of work first (a deadlock).
template <class T>
detail::Boxed<T> run_until_complete(asio::io_context& io, Task<T> task) {
  std::optional<detail::Boxed<T>> value;
  std::exception_ptr error;
  bool done = false;
  auto wrapped = [](Task<T> t) -> Task<detail::Boxed<T>> {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(t);
      co_return Unit{};
    } else {
      co_return co_await std::move(t);
    }
  };
  asio::co_spawn(
      io,
      [](Task<detail::Boxed<T>> t, std::optional<detail::Boxed<T>>& out) -> Task<void> {
        out.emplace(co_await std::move(t));
      }(wrapped(std::move(task)), value),
      [&](std::exception_ptr e) {
        error = e;
        done = true;
      });
  io.restart();
  while (!done) {
    if (io.run_one() == 0) throw std::logic_error("the task can never finish: no work is left");
  }
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

// Runs `task` on the runtime and blocks this thread (not a worker of it) until it has finished.
template <class T>
detail::Boxed<T> block_on(Runtime& runtime, Task<T> task) {
  assert(!runtime.on_worker_thread());
  std::promise<detail::Boxed<T>> promise;
  auto future = promise.get_future();
  asio::co_spawn(
      runtime.executor(),
      [](Task<T> t, std::promise<detail::Boxed<T>>& p) -> Task<void> {
        try {
          if constexpr (std::is_void_v<T>) {
            co_await std::move(t);
            p.set_value(Unit{});
          } else {
            p.set_value(co_await std::move(t));
          }
        } catch (...) {
          p.set_exception(std::current_exception());
        }
      }(std::move(task), promise),
      [](std::exception_ptr) {});
  return future.get();
}

}  // namespace base::testing
