/*
 * Runs a blocking job elsewhere and resumes the awaiting coroutine on its own executor when the
 * job ends. offload_job wraps the job in an OffloadState and posts it; run() and OffloadCancel
 * then compete for the phase, and the winner alone takes and calls the completion. Cancellation
 * therefore works only until the job starts; after that the coroutine waits for the job to finish.
 */
#include "base/runtime/detail/offload.hpp"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/error.hpp>
#include <asio/execution/context.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <exception>
#include <memory>
#include <system_error>

#include "base/runtime/blocking.hpp"

namespace base::detail {
namespace {

struct OffloadState {
  explicit OffloadState(std::move_only_function<void()> f) : fn(std::move(f)) {}

  std::move_only_function<void()> fn;
  // 0 waiting to start, 1 started, 2 cancelled before it started.
  std::atomic<int> phase{0};
  // Taken out by whichever side moved phase away from 0, so it is called at most once.
  std::move_only_function<void(std::exception_ptr)> complete;

  void run() {
    int expected = 0;
    // Lost to a cancellation: the job is skipped, and the coroutine has already been told.
    if (!phase.compare_exchange_strong(expected, 1)) return;
    std::exception_ptr error;
    try {
      fn();
    } catch (...) {
      error = std::current_exception();
    }
    auto done = std::exchange(complete, nullptr);
    done(error);
  }
};

struct OffloadCancel {
  // Weak, so a handler left in the slot does not keep a dropped job's state alive.
  std::weak_ptr<OffloadState> state;
  void operator()(asio::cancellation_type type) {
    if (type == asio::cancellation_type::none) return;
    auto st = state.lock();
    if (!st) return;
    int expected = 0;
    if (!st->phase.compare_exchange_strong(expected, 2)) return;
    auto done = std::exchange(st->complete, nullptr);
    done(std::make_exception_ptr(std::system_error(asio::error::operation_aborted, "co_await")));
  }
};

}  // namespace

// The job owns the state; the awaiting coroutine does not, so a job that is dropped unrun frees
// the coroutine with it.
Task<void> offload_job(PostJob post_job, std::move_only_function<void()> job) {
  if (!post_job) {
    auto ex = co_await asio::this_coro::executor;
    auto& pool = blocking_pool(asio::query(ex, asio::execution::context));
    // The reference stays valid because the pool is a service of the context and lives as long as
    // it does.
    post_job = [&pool](std::function<void()> j) { pool.post(std::move(j)); };
  }
  auto state = std::make_shared<OffloadState>(std::move(job));
  auto initiate = [&post_job](auto handler, std::shared_ptr<OffloadState> st) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    // Keeps the coroutine's executor from running out of work while the job is on another thread.
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    st->complete = [handler = std::move(handler), work = std::move(work),
                    slot](std::exception_ptr e) mutable {
      auto ex = work.get_executor();
      // Posted because run() calls this on the job's thread; the slot and the handler may only be
      // touched on the coroutine's executor.
      asio::post(ex, [handler = std::move(handler), slot, e]() mutable {
        if (slot.is_connected()) slot.clear();
        std::move(handler)(e);
      });
      work.reset();
    };
    if (slot.is_connected()) slot.template emplace<OffloadCancel>(OffloadCancel{st});
    // Must come last, as the job may start at once and needs complete to be set. std::function
    // requires a copyable callable, so the lambda holds the shared state and not the move-only
    // job.
    post_job(std::function<void()>([st] { st->run(); }));
  };
  auto finished = asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(
      std::move(initiate), asio::use_awaitable, std::move(state));
  co_await std::move(finished);
}

}  // namespace base::detail
