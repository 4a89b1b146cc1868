#pragma once
// The asynchronous runtime: one io_context run by a few worker threads for coroutines, and a
// separate pool for blocking work (SQLite, files, encoding). See docs/runtime.md for what runs
// where.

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

struct RuntimeOptions {
  // Threads running coroutines; 0 picks the number of cores, at least 2 and at most 8.
  std::size_t worker_threads = 0;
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

  // Executor of the worker threads. Tasks spawned on it each get their own strand.
  asio::any_io_executor executor();
  // Executor of the blocking pool; normally reached through `blocking(fn)`.
  asio::any_io_executor blocking_executor();
  asio::io_context& io_context() { return io_; }

  // Aborts every task spawned on this runtime, gives them `shutdown_grace` to unwind, then stops
  // and joins the worker threads and the blocking pool. Idempotent; must not be called from a
  // worker thread of this runtime.
  void shutdown();

  // True on a worker thread of this runtime.
  bool on_worker_thread() const;
  // The runtime whose worker thread calls this, or null.
  static Runtime* current();

 private:
  void worker_main();

  RuntimeOptions options_;
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> workers_;
  std::mutex mu_;
  std::condition_variable workers_done_cv_;
  std::size_t workers_running_ = 0;
  bool shut_down_ = false;
};

}  // namespace base
