#pragma once
// Runs a function somewhere else (the blocking pool, the main thread) and resumes the awaiting
// coroutine on its own executor with the result. A cancellation that arrives before the function
// has started means it never starts; once started it runs to the end and its caller waits for it,
// because the function may refer to the caller's locals.

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/error.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>

#include "base/runtime/task.hpp"

namespace base {

// The value of a function or task that returns nothing.
struct Unit {
  friend bool operator==(Unit, Unit) = default;
};

}  // namespace base

namespace base::detail {

template <class T>
using Boxed = std::conditional_t<std::is_void_v<T>, Unit, T>;

template <class F>
using OffloadResult = std::invoke_result_t<F&>;

// Hands a job to the other thread. The job owns the function; the awaiting coroutine does not, so
// a job that is dropped unrun frees the coroutine with it.
using PostJob = std::move_only_function<void(std::function<void()>)>;

// Runs `job` through `post_job` (when empty, on the blocking pool of the awaiting coroutine's
// execution context) and completes once it has run, with the exception it threw if any. One
// definition for every function: the completion machinery is generated once, in offload.cpp.
Task<void> offload_job(PostJob post_job, std::move_only_function<void()> job);

// One coroutine per result type, not per function.
template <class R>
Task<Boxed<R>> offload_as(PostJob post_job, std::move_only_function<R()> fn) {
  // Written by the job while this frame waits for it: the job only runs while the awaiting
  // coroutine is parked in offload_job, which holds this frame alive until the job has run.
  std::optional<Boxed<R>> result;
  auto done = offload_job(std::move(post_job), [fn = std::move(fn), &result]() mutable {
    if constexpr (std::is_void_v<R>) {
      fn();
      result.emplace();
    } else {
      result.emplace(fn());
    }
  });
  co_await std::move(done);
  co_return std::move(*result);
}

template <class F, class P>
Task<Boxed<OffloadResult<F>>> offload(P post_job, F fn) {
  using R = OffloadResult<F>;
  return offload_as<R>(PostJob(std::move(post_job)), std::move_only_function<R()>(std::move(fn)));
}

}  // namespace base::detail
