#pragma once
// The asynchronous runtime: a few worker threads for coroutines over one io_context (whose
// timers and sockets are driven by a thread of its own), and a separate pool for blocking work
// (SQLite, files, encoding). See docs/runtime.md for what runs where.

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace base {
namespace detail {
class WorkerPool;
}  // namespace detail

struct RuntimeOptions {
  // Threads running coroutines; 0 picks the number of cores, at least 2 and at most 8.
  std::size_t worker_threads = 0;
  // How long a worker that has run out of work keeps watching for more before it sleeps (one
  // worker at a time, and only while work keeps coming back that soon). Work that follows
  // within it, such as a page's next command, starts without waking a thread. 0: never.
  std::chrono::microseconds idle_spin{500};
  // Threads of the blocking pool.
  std::size_t blocking_threads = 4;
  // How long shutdown() lets aborted tasks unwind before it stops the workers regardless.
  std::chrono::milliseconds shutdown_grace{5000};
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Calls shutdown().
  ~Runtime();

  // Executor of the worker threads. Tasks spawned on it each get their own strand. Its context
  // is io_context(): timers and sockets made from it belong there.
  asio::any_io_executor executor();
  // Executor of the blocking pool; normally reached through `blocking(fn)`.
  asio::any_io_executor blocking_executor();
  asio::io_context& io_context() { return io_; }

  // Aborts every task spawned on this runtime, gives them `shutdown_grace` to unwind, then stops
  // and joins the worker threads and the blocking pool. Idempotent; must not be called from a
  // worker thread of this runtime.
  void shutdown();

  // True on a worker thread of this runtime (or the thread that drives its timers and sockets).
  bool on_worker_thread() const;
  // The runtime whose worker thread calls this, or null.
  static Runtime* current();

 private:
  void worker_main();

  RuntimeOptions options_;
  asio::io_context io_;
  detail::WorkerPool* pool_;  // a service of io_
  // Keeps the workers running until shutdown (a tracked executor of the pool).
  std::optional<asio::any_io_executor> work_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> io_work_;
  std::vector<std::thread> workers_;
  std::thread io_thread_;
  std::mutex mu_;
  std::condition_variable workers_done_cv_;
  std::size_t workers_running_ = 0;
  bool shut_down_ = false;
};

// True once nothing runs `executor`'s functions any more: its io_context or the runtime's
// workers have stopped. False for an executor of another kind.
bool executor_stopped(const asio::any_io_executor& executor);

}  // namespace base
