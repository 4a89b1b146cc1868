#pragma once
// `co_await blocking(fn)`: runs `fn` on a blocking pool and resumes on the caller's executor with
// its result. Blocking work (SQLite, file I/O, encoding) never runs on a worker thread.
//
// Which pool: `blocking(runtime, fn)` uses that runtime's pool. `blocking(fn)` uses the pool that
// belongs to the execution context of the calling coroutine's executor: for a Runtime it is the
// runtime's pool; a bare io_context (in tests) gets a small pool of its own on first use, joined
// when the io_context is destroyed.
//
// A cancellation that arrives before `fn` has started means `fn` never runs and the await throws
// operation_aborted; once `fn` runs, the caller waits for it, since it may use the caller's locals.

#include <asio/any_io_executor.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution_context.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/runtime/detail/offload.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/task.hpp"

namespace base {

// The blocking pool of one execution context, kept as an Asio service of that context.
class BlockingPool final : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;
  static constexpr std::size_t kDefaultThreads = 2;

  explicit BlockingPool(asio::execution_context& context, std::size_t threads = kDefaultThreads);
  ~BlockingPool() override;

  asio::any_io_executor executor();
  void post(std::function<void()> job);
  // Waits for queued and running jobs, then ends the threads.
  void join();
  // True on one of this pool's threads.
  bool on_pool_thread() const;

 private:
  void shutdown() override;

  mutable asio::thread_pool pool_;
  std::mutex mu_;
  bool joined_ = false;
};

BlockingPool& blocking_pool(asio::execution_context& context);
BlockingPool& blocking_pool(Runtime& runtime);

template <class F>
Task<detail::Boxed<std::invoke_result_t<F&>>> blocking_on(BlockingPool& pool, F fn) {
  return detail::offload([&pool](std::function<void()> job) { pool.post(std::move(job)); },
                         std::move(fn));
}

// The result of `fn`; a function returning void gives base::Unit.
template <class F>
Task<detail::Boxed<std::invoke_result_t<F&>>> blocking(Runtime& runtime, F fn) {
  return detail::offload(
      [&runtime](std::function<void()> job) { blocking_pool(runtime).post(std::move(job)); },
      std::move(fn));
}

// On the blocking pool of the awaiting coroutine's execution context.
template <class F>
Task<detail::Boxed<std::invoke_result_t<F&>>> blocking(F fn) {
  return detail::offload(detail::PostJob(), std::move(fn));
}

}  // namespace base
