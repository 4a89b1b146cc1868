/*
 * Runs coroutines on a pool of worker threads, with one thread for the io_context and a separate
 * pool for blocking jobs. start_joined spawns a task on its own strand, ties it to a JoinState
 * that records the outcome, and lists it in the TaskRegistry. shutdown() goes through that
 * registry to abort the tasks, then lets the workers drain, and stops the io thread and the
 * blocking pool last. The pools and the registry are services of the io_context and so live as
 * long as it does.
 */
#include "base/runtime/runtime.hpp"

#include <asio/post.hpp>
#include <algorithm>
#include <cassert>
#include <cstdio>
#include <exception>
#include <memory>
#include <typeinfo>
#include <utility>

#include "base/runtime/blocking.hpp"
#include "base/runtime/detail/worker_pool.hpp"
#include "base/runtime/spawn.hpp"

namespace base {
namespace {

// Set on the workers and also on the io thread, so on_worker_thread() is true there as well.
thread_local Runtime* current_runtime = nullptr;

std::size_t default_workers() {
  std::size_t cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown, which gives 2 workers; 16 cores
  // give 8.
  return std::clamp<std::size_t>(cores, 2, 8);
}

}  // namespace

Runtime::Runtime(RuntimeOptions options)
    : options_(options), pool_(&asio::make_service<detail::WorkerPool>(io_, options_.idle_spin)) {
  asio::make_service<BlockingPool>(io_, std::max<std::size_t>(options_.blocking_threads, 1));
  // Tracked work keeps the workers running while there is nothing to do; shutdown() releases it so
  // that they can finish.
  work_.emplace(asio::require(detail::WorkerExecutor(*pool_),
                              asio::execution::outstanding_work.tracked));
  io_work_.emplace(io_.get_executor());
  io_thread_ = std::thread([this] {
    current_runtime = this;
    io_.run();
    current_runtime = nullptr;
  });
  std::size_t n = options_.worker_threads ? options_.worker_threads : default_workers();
  // Set before the threads start, because each of them decrements it on its way out.
  workers_running_ = n;
  workers_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) workers_.emplace_back([this] { worker_main(); });
}

Runtime::~Runtime() {
  shutdown();
}

void Runtime::worker_main() {
  current_runtime = this;
  pool_->run();
  current_runtime = nullptr;
  // Counted down under the mutex that shutdown() waits with, so the last worker's notification
  // cannot be missed.
  std::lock_guard lock(mu_);
  --workers_running_;
  workers_done_cv_.notify_all();
}

asio::any_io_executor Runtime::executor() {
  return detail::WorkerExecutor(*pool_);
}

// Tells whether the executor's context has stopped. An empty executor or one of another type
// counts as not stopped.
bool executor_stopped(const asio::any_io_executor& executor) {
  // This Asio's target<T>() does not check the type: compare it first.
  if (!executor) return false;
  if (executor.target_type() == typeid(asio::io_context::executor_type)) {
    return executor.target<asio::io_context::executor_type>()->context().stopped();
  }
  if (executor.target_type() == typeid(detail::WorkerExecutor)) {
    return executor.target<detail::WorkerExecutor>()->pool().stopped();
  }
  return false;
}

asio::any_io_executor Runtime::blocking_executor() {
  return blocking_pool(*this).executor();
}

bool Runtime::on_worker_thread() const {
  return current_runtime == this;
}

Runtime* Runtime::current() {
  return current_runtime;
}

// Must not be called from a thread of this runtime, since it joins them. Only the first call does
// the work; a later one returns at once.
void Runtime::shutdown() {
  assert(!on_worker_thread() && "a worker cannot join itself");
  {
    std::lock_guard lock(mu_);
    if (shut_down_) return;
    shut_down_ = true;
  }
  // Aborts are requested before the work guard is released, so the workers are still there to run
  // the cancellations.
  asio::use_service<detail::TaskRegistry>(io_).abort_all();
  work_.reset();
  {
    std::unique_lock lock(mu_);
    // Gives the tasks the grace period to unwind; if workers are still busy after it, the pool is
    // stopped. A function already running must still return before the joins below succeed.
    if (!workers_done_cv_.wait_for(lock, options_.shutdown_grace,
                                   [this] { return workers_running_ == 0; })) {
      pool_->stop();
    }
  }
  for (auto& t : workers_) t.join();
  workers_.clear();
  // Nothing is left to take the completions of timers and sockets still pending; they are
  // destroyed with the context, as the workers' queued functions are.
  io_work_.reset();
  io_.stop();
  if (io_thread_.joinable()) io_thread_.join();
  // Waits for blocking jobs however long they take; the grace period does not apply to them.
  blocking_pool(*this).join();
}

BlockingPool::BlockingPool(asio::execution_context& context, std::size_t threads)
    : asio::execution_context::service(context), pool_(threads) {}

BlockingPool::~BlockingPool() {
  join();
}

asio::any_io_executor BlockingPool::executor() {
  return pool_.get_executor();
}

void BlockingPool::post(std::function<void()> job) {
  asio::post(pool_, std::move(job));
}

// Lets queued jobs finish before returning. The lock is held during the wait, so a second caller
// returns only once the pool is done, and joined_ lets the destructor, the service shutdown and
// the runtime all call it.
void BlockingPool::join() {
  std::lock_guard lock(mu_);
  if (joined_) return;
  joined_ = true;
  pool_.join();
}

bool BlockingPool::on_pool_thread() const {
  return pool_.get_executor().running_in_this_thread();
}

void BlockingPool::shutdown() {
  join();
}

BlockingPool& blocking_pool(asio::execution_context& context) {
  return asio::use_service<BlockingPool>(context);
}

BlockingPool& blocking_pool(Runtime& runtime) {
  return blocking_pool(runtime.io_context());
}

namespace detail {

void JoinState::request_abort() {
  {
    std::lock_guard lock(mu);
    if (done || abort_requested_) return;
    // Set before the signal is sent, so finish() treats an error that arrives in the meantime as
    // an abort.
    abort_requested_ = true;
  }
  // The slot belongs to the task's strand: emit there.
  asio::post(strand_, [self = shared_from_this()] {
    self->signal_.emit(asio::cancellation_type::terminal);
  });
}

// Emits on the calling thread, so nothing else may be running the task's strand. An earlier
// request does not stop it, because the emit that request posted may never have run.
void JoinState::abort_now() {
  {
    std::lock_guard lock(mu);
    if (done) return;
    abort_requested_ = true;
  }
  signal_.emit(asio::cancellation_type::terminal);
}

bool JoinState::finished() const {
  std::lock_guard lock(mu);
  return done;
}

bool JoinState::abort_requested() const {
  std::lock_guard lock(mu);
  return abort_requested_;
}

void JoinState::set_detached() {
  std::lock_guard lock(mu);
  detached_ = true;
}

void JoinState::set_value(void* value, void (*destroy)(void*)) {
  // Owned before the lock is taken, so the value is freed even if locking throws.
  std::unique_ptr<void, void (*)(void*)> owned(value, destroy);
  std::lock_guard lock(mu);
  value_ = std::move(owned);
}

// The first outcome wins: an error never replaces a stored value or an earlier error. The caller
// must hold mu, as finish() does.
void JoinState::set_error(JoinError error) {
  if (!value_ && !error_) error_ = std::move(error);
}

std::shared_ptr<JoinState> new_join_state(const asio::any_io_executor& executor) {
  // The strand first: Asio shuts services down newest first, and the registry must be shut down
  // (its tasks aborted) while the strands can still take the resulting completions.
  asio::any_io_executor strand = asio::make_strand(executor);
  return std::make_shared<JoinState>(std::move(strand));
}

// Records how the task ended and wakes those waiting for it. A null error means normal completion,
// even if an abort was requested; the result set by set_value then stands.
void JoinState::finish(std::exception_ptr error) {
  std::string failure;
  bool report = false;
  {
    std::lock_guard lock(mu);
    if (error) {
      bool cancelled = abort_requested_;
      std::string message;
      try {
        std::rethrow_exception(error);
      } catch (const std::system_error& e) {
        // A task whose operation was cancelled counts as aborted even when no abort was requested
        // through this state.
        cancelled = cancelled || e.code() == asio::error::operation_aborted;
        message = e.what();
      } catch (const std::exception& e) {
        message = e.what();
      } catch (...) {
        message = "unknown exception";
      }
      if (cancelled) {
        set_error(JoinError{JoinError::Kind::kAborted, "task aborted"});
      } else {
        set_error(JoinError{JoinError::Kind::kFailed, message});
        // A detached task has nobody to receive the error, so it goes to standard error; aborts
        // are not reported.
        report = detached_;
        failure = std::move(message);
      }
    }
    done = true;
    waiters.wake_all();
  }
  // Printed after the lock is released, so slow output does not hold up threads that query the
  // state.
  if (report) std::fprintf(stderr, "detached task failed: %s\n", failure.c_str());
}

Task<void> wait_finished(std::shared_ptr<JoinState> state) {
  for (;;) {
    std::optional<Parked> parked;
    {
      std::lock_guard lock(state->mu);
      if (state->done) co_return;
      // Joins the queue under the lock that finish() sets done with, so the wake cannot fall
      // between the check and the wait.
      parked.emplace(state, state->mu, state->waiters);
    }
    co_await parked->wait();
  }
}

void start_joined(Task<void> task, const std::shared_ptr<JoinState>& state) {
  const asio::any_io_executor& strand = state->strand();
  auto& registry = asio::use_service<TaskRegistry>(asio::query(strand, asio::execution::context));
  asio::co_spawn(strand, std::move(task),
                 asio::bind_cancellation_slot(state->slot(),
                                              [state](std::exception_ptr e) { state->finish(e); }));
  // Registered after co_spawn so that an abort from the registry never races the slot's setup.
  registry.add(state);
}

TaskRegistry::TaskRegistry(asio::execution_context& context)
    : asio::execution_context::service(context) {}

void TaskRegistry::add(std::weak_ptr<JoinState> task) {
  std::lock_guard lock(mu_);
  // Finished tasks are swept out only when the list reaches a threshold that grows with it: if 100
  // stay, the next sweep comes at 200; if 10 stay, at 64. The cost per added task thus stays
  // small.
  if (tasks_.size() >= sweep_at_) {
    std::erase_if(tasks_, [](const std::weak_ptr<JoinState>& w) {
      auto t = w.lock();
      return !t || t->finished();
    });
    sweep_at_ = std::max<std::size_t>(64, tasks_.size() * 2);
  }
  tasks_.push_back(std::move(task));
}

void TaskRegistry::abort_all() {
  std::vector<std::weak_ptr<JoinState>> tasks;
  {
    std::lock_guard lock(mu_);
    // Swapped out so that request_abort runs without the registry's lock. Tasks added afterwards
    // go into the emptied list.
    tasks.swap(tasks_);
  }
  for (auto& w : tasks) {
    if (auto t = w.lock()) t->request_abort();
  }
}

// Counts the tasks not yet finished; the list itself may still hold finished ones until the next
// sweep.
std::size_t TaskRegistry::live() const {
  std::lock_guard lock(mu_);
  return std::count_if(tasks_.begin(), tasks_.end(), [](const std::weak_ptr<JoinState>& w) {
    auto t = w.lock();
    return t && !t->finished();
  });
}

void TaskRegistry::shutdown() {
  // The context is being destroyed and nothing runs it any more, so emitting here does not race
  // the tasks' strands. The completions this posts are destroyed with the context's queues,
  // which frees the coroutine frames instead of leaving them parked forever.
  std::vector<std::weak_ptr<JoinState>> tasks;
  {
    std::lock_guard lock(mu_);
    tasks.swap(tasks_);
  }
  for (auto& w : tasks) {
    if (auto t = w.lock()) t->abort_now();
  }
}

}  // namespace detail
}  // namespace base
