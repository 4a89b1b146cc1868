/*
 * Runs a task to its end from synchronous code, by driving an io_context on the calling thread or
 * by blocking while a runtime's executor runs it; both rethrow the task's exception.
 */
#include "base/runtime/testing.hpp"

#include <asio/co_spawn.hpp>
#include <cassert>
#include <exception>
#include <future>
#include <stdexcept>
#include <utility>

namespace base::testing::detail {

void run_void_until_complete(asio::io_context& io, Task<void> task) {
  std::exception_ptr error;
  bool done = false;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) {
    error = e;
    done = true;
  });
  // Clears the stopped state an earlier run may have left, which would make run_one() return 0 at
  // once.
  io.restart();
  while (!done) {
    if (io.run_one() == 0) throw std::logic_error("the task can never finish: no work is left");
  }
  if (error) std::rethrow_exception(error);
}

namespace {

Task<void> fulfil(Task<void> task, std::promise<void>& promise) {
  try {
    co_await std::move(task);
    promise.set_value();
  } catch (...) {
    promise.set_exception(std::current_exception());
  }
}

}  // namespace

void block_on_void(Runtime& runtime, Task<void> task) {
  // A blocked worker could be the one the task needs.
  assert(!runtime.on_worker_thread());
  std::promise<void> promise;
  auto future = promise.get_future();
  spawn_void_detached(runtime.executor(), fulfil(std::move(task), promise));
  future.get();
}

void spawn_void_detached(const asio::any_io_executor& executor, Task<void> task) {
  // Drops the exception, so fulfil() catches it first.
  asio::co_spawn(executor, std::move(task), [](std::exception_ptr) {});
}

}  // namespace base::testing::detail
