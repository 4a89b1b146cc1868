#pragma once
// Time on the real clock, and combinators: `sleep(d)`, `race(a, b)` (the first task to finish
// wins, the other is cancelled and awaited) and `timeout(d, task)`. For time that tests control,
// take a base::Clock and use the overloads that accept one.

#include <chrono>
#include <cstddef>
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

// Runs `task` and keeps its value in `out` (base::Unit for a void task).
template <class T>
Task<void> keep_value(Task<T> task, std::optional<Boxed<T>>& out) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
    out.emplace(Unit{});
  } else {
    out.emplace(co_await std::move(task));
  }
}

// Which of two tasks finished first, and how: its exception, when it failed.
struct RaceWinner {
  std::size_t index = 0;
  std::exception_ptr error;
};

// The race itself, on void tasks: one definition for every pair of task types (the parallel
// group and co_spawn machinery is generated once, in clock.cpp).
Task<RaceWinner> race_void(Task<void> a, Task<void> b);

}  // namespace detail

// Runs both tasks on the caller's executor; the first to finish, by value or by exception, wins
// and the other is cancelled, then awaited before this returns. The result is the winner's
// value at its index (void tasks give base::Unit); the winner's exception is rethrown.
template <class A, class B>
Task<std::variant<detail::Boxed<A>, detail::Boxed<B>>> race(Task<A> a, Task<B> b) {
  using Result = std::variant<detail::Boxed<A>, detail::Boxed<B>>;
  std::optional<detail::Boxed<A>> value_a;
  std::optional<detail::Boxed<B>> value_b;
  auto first = detail::keep_value(std::move(a), value_a);
  auto second = detail::keep_value(std::move(b), value_b);
  auto raced = detail::race_void(std::move(first), std::move(second));
  detail::RaceWinner winner = co_await std::move(raced);
  if (winner.error) std::rethrow_exception(winner.error);
  if (winner.index == 0) co_return Result(std::in_place_index<0>, std::move(*value_a));
  co_return Result(std::in_place_index<1>, std::move(*value_b));
}

namespace detail {

// What a timeout gives once `task` (raced as index 0 against a sleep) or the sleep has won.
template <class T>
std::expected<Boxed<T>, TimedOut> timed_result(RaceWinner winner, std::optional<Boxed<T>>& value) {
  if (winner.error) std::rethrow_exception(winner.error);
  if (winner.index == 1) return std::unexpected(TimedOut{});
  return std::move(*value);
}

}  // namespace detail

// The task's value, or TimedOut after `duration`, in which case the task has been cancelled.
template <class T>
Task<std::expected<detail::Boxed<T>, TimedOut>> timeout(Duration duration, Task<T> task) {
  std::optional<detail::Boxed<T>> value;
  auto first = detail::keep_value(std::move(task), value);
  auto raced = detail::race_void(std::move(first), sleep(duration));
  detail::RaceWinner winner = co_await std::move(raced);
  co_return detail::timed_result<T>(std::move(winner), value);
}

// The same on a clock that tests may control.
template <class T>
Task<std::expected<detail::Boxed<T>, TimedOut>> timeout(Clock& clock, Duration duration,
                                                        Task<T> task) {
  std::optional<detail::Boxed<T>> value;
  auto first = detail::keep_value(std::move(task), value);
  auto raced = detail::race_void(std::move(first), clock.sleep_for(duration));
  detail::RaceWinner winner = co_await std::move(raced);
  co_return detail::timed_result<T>(std::move(winner), value);
}

}  // namespace base
