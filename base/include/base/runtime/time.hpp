#pragma once
// Time on the real clock, and combinators: `sleep(d)`, `race(a, b)` (the first task to finish
// wins, the other is cancelled and awaited) and `timeout(d, task)`. For time that tests control,
// take a base::Clock and use the overloads that accept one.

#include <asio/co_spawn.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <expected>
#include <optional>
#include <utility>
#include <variant>

#include "base/runtime/clock.hpp"
#include "base/runtime/detail/offload.hpp"
#include "base/runtime/task.hpp"

namespace base {

using Duration = std::chrono::steady_clock::duration;

struct TimedOut {
  friend bool operator==(TimedOut, TimedOut) = default;
};

// Sleeps on the runtime's steady timer; cancellable.
Task<void> sleep(Duration duration);

namespace detail {

template <class T>
Task<std::optional<Boxed<T>>> boxed(Task<T> task) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
    co_return Unit{};
  } else {
    co_return co_await std::move(task);
  }
}

}  // namespace detail

// Runs both tasks on the caller's executor; the first to finish, by value or by exception, wins
// and the other is cancelled, then awaited before this returns. The result is the winner's
// value at its index (void tasks give base::Unit); the winner's exception is rethrown.
template <class A, class B>
Task<std::variant<detail::Boxed<A>, detail::Boxed<B>>> race(Task<A> a, Task<B> b) {
  using Result = std::variant<detail::Boxed<A>, detail::Boxed<B>>;
  auto ex = co_await asio::this_coro::executor;
  auto [order, error_a, value_a, error_b, value_b] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(ex, detail::boxed(std::move(a)), asio::experimental::deferred),
          asio::co_spawn(ex, detail::boxed(std::move(b)), asio::experimental::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (order[0] == 0) {
    if (error_a) std::rethrow_exception(error_a);
    co_return Result(std::in_place_index<0>, std::move(*value_a));
  }
  if (error_b) std::rethrow_exception(error_b);
  co_return Result(std::in_place_index<1>, std::move(*value_b));
}

// The task's value, or TimedOut after `duration`, in which case the task has been cancelled.
template <class T>
Task<std::expected<detail::Boxed<T>, TimedOut>> timeout(Duration duration, Task<T> task) {
  auto r = co_await race(std::move(task), sleep(duration));
  if (r.index() == 1) co_return std::unexpected(TimedOut{});
  co_return std::move(std::get<0>(r));
}

// The same on a clock that tests may control.
template <class T>
Task<std::expected<detail::Boxed<T>, TimedOut>> timeout(Clock& clock, Duration duration,
                                                        Task<T> task) {
  auto r = co_await race(std::move(task), clock.sleep_for(duration));
  if (r.index() == 1) co_return std::unexpected(TimedOut{});
  co_return std::move(std::get<0>(r));
}

}  // namespace base
