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

template <class F>
struct OffloadState : std::enable_shared_from_this<OffloadState<F>> {
  using R = Boxed<OffloadResult<F>>;
  explicit OffloadState(F f) : fn(std::move(f)) {}

  F fn;
  // 0 waiting to start, 1 started, 2 cancelled before it started.
  std::atomic<int> phase{0};
  std::move_only_function<void(std::exception_ptr, std::optional<R>)> complete;

  void run() {
    int expected = 0;
    if (!phase.compare_exchange_strong(expected, 1)) return;
    std::exception_ptr error;
    std::optional<R> result;
    try {
      if constexpr (std::is_void_v<OffloadResult<F>>) {
        fn();
        result.emplace();
      } else {
        result.emplace(fn());
      }
    } catch (...) {
      error = std::current_exception();
    }
    auto done = std::exchange(complete, nullptr);
    done(error, std::move(result));
  }
};

template <class F>
struct OffloadCancel {
  std::weak_ptr<OffloadState<F>> state;
  void operator()(asio::cancellation_type type) {
    if (type == asio::cancellation_type::none) return;
    auto st = state.lock();
    if (!st) return;
    int expected = 0;
    if (!st->phase.compare_exchange_strong(expected, 2)) return;
    auto done = std::exchange(st->complete, nullptr);
    done(std::make_exception_ptr(std::system_error(asio::error::operation_aborted, "co_await")),
         std::nullopt);
  }
};

// `post_job(std::function<void()>)` hands the job to the other thread. The job owns the state;
// the awaiting coroutine does not, so a job that is dropped unrun frees the coroutine with it.
template <class F, class PostJob>
Task<Boxed<OffloadResult<F>>> offload(PostJob post_job, F fn) {
  using State = OffloadState<F>;
  using R = typename State::R;
  auto state = std::make_shared<State>(std::move(fn));
  auto initiate = [&post_job](auto handler, std::shared_ptr<State> st) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    st->complete = [handler = std::move(handler), work = std::move(work), slot](
                       std::exception_ptr e, std::optional<R> r) mutable {
      auto ex = work.get_executor();
      asio::post(ex, [handler = std::move(handler), slot, e, r = std::move(r)]() mutable {
        if (slot.is_connected()) slot.clear();
        std::move(handler)(e, std::move(r));
      });
      work.reset();
    };
    if (slot.is_connected()) slot.template emplace<OffloadCancel<F>>(OffloadCancel<F>{st});
    post_job(std::function<void()>([st] { st->run(); }));
  };
  std::optional<R> result =
      co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                    void(std::exception_ptr, std::optional<R>)>(
          std::move(initiate), asio::use_awaitable, std::move(state));
  co_return std::move(*result);
}

}  // namespace base::detail
