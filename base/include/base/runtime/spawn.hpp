#pragma once
// Spawning tasks. `spawn(executor or runtime, task)` starts `task` on its own strand and returns
// a JoinHandle: `co_await handle.join()` gives the task's value or a JoinError, `abort()` cancels
// it, `detach()` lets it run on. Dropping a handle detaches the task as well; keep an AbortHandle
// (or the JoinHandle) to stop it later.
//
// Abort emits terminal Asio cancellation into the task's cancellation slot, on the task's strand.
// The operation the task is suspended in (a timer, a socket, a channel wait, anything honouring
// the bound cancellation slot) completes with operation_aborted, which unwinds the coroutine like
// an exception; an await started after the abort throws at once. A task never started is not run.

#include <asio/any_io_executor.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution_context.hpp>
#include <asio/strand.hpp>
#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/runtime/detail/offload.hpp"
#include "base/runtime/detail/wait_queue.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/task.hpp"

namespace base {

struct JoinError {
  enum class Kind {
    kAborted,  // aborted, or cancelled by the runtime shutting down
    kFailed,   // the task ended with an exception (a program error)
  };
  Kind kind = Kind::kAborted;
  std::string message;

  bool aborted() const { return kind == Kind::kAborted; }
};

namespace detail {

class JoinStateBase : public std::enable_shared_from_this<JoinStateBase> {
 public:
  explicit JoinStateBase(asio::any_io_executor strand) : strand_(std::move(strand)) {}
  virtual ~JoinStateBase() = default;

  void request_abort();
  // Emits the cancellation right here: only when nothing runs the executor (context shutdown).
  void abort_now();
  bool finished() const;
  bool abort_requested() const;
  asio::cancellation_slot slot() { return signal_.slot(); }
  void set_detached();
  // Called on the strand when the coroutine has ended.
  void finish(std::exception_ptr error);

  mutable std::mutex mu;
  WaitQueue waiters;
  bool done = false;

 protected:
  // Stores the task's error as its result; called under `mu`.
  virtual void set_error(JoinError error) = 0;

 private:
  asio::any_io_executor strand_;
  asio::cancellation_signal signal_;
  bool abort_requested_ = false;
  bool detached_ = false;
};

template <class T>
class JoinState final : public JoinStateBase {
 public:
  using JoinStateBase::JoinStateBase;
  void set_value(Boxed<T> value) {
    std::lock_guard lock(mu);
    result.emplace(std::move(value));
  }
  std::optional<std::expected<Boxed<T>, JoinError>> result;

 private:
  void set_error(JoinError error) override {
    if (!result) result.emplace(std::unexpected(std::move(error)));
  }
};

// The live tasks spawned on one execution context, so that shutting it down aborts them.
class TaskRegistry final : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;
  explicit TaskRegistry(asio::execution_context& context);

  // Finished tasks are swept out lazily, when the table has doubled.
  void add(std::weak_ptr<JoinStateBase> task);
  void abort_all();
  // Tasks not yet finished.
  std::size_t live() const;

 private:
  void shutdown() override;

  mutable std::mutex mu_;
  std::vector<std::weak_ptr<JoinStateBase>> tasks_;
  std::size_t sweep_at_ = 64;
};

template <class T>
Task<void> run_joined(Task<T> task, std::shared_ptr<JoinState<T>> state) {
  // Aborted between spawn and its first run: the body never starts.
  if (state->abort_requested()) throw_cancelled();
  // A task whose callee turned the cancellation into an ordinary value (the HTTP client answers
  // an aborted transfer with a Cancelled error) still ends as aborted: once abort() was asked
  // before the task finished, join() reports kAborted, whatever the body returned.
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
    if (state->abort_requested()) throw_cancelled();
    state->set_value(Unit{});
  } else {
    auto value = co_await std::move(task);
    if (state->abort_requested()) throw_cancelled();
    state->set_value(std::move(value));
  }
}

Task<void> wait_finished(std::shared_ptr<JoinStateBase> state);

// Starts `task` (a run_joined body) on `strand`, bound to the state's cancellation slot, and
// registers the state with the context's registry. One definition for every task type: the
// coroutine machinery of co_spawn is generated once, in runtime.cpp.
void start_joined(const asio::any_io_executor& strand, Task<void> task,
                  const std::shared_ptr<JoinStateBase>& state);

}  // namespace detail

// Stops a task; copyable, outlives the task harmlessly.
class AbortHandle {
 public:
  AbortHandle() = default;
  explicit AbortHandle(std::weak_ptr<detail::JoinStateBase> state) : state_(std::move(state)) {}
  void abort() const {
    if (auto st = state_.lock()) st->request_abort();
  }
  bool is_finished() const {
    auto st = state_.lock();
    return !st || st->finished();
  }

 private:
  std::weak_ptr<detail::JoinStateBase> state_;
};

template <class T>
class JoinHandle {
 public:
  using Value = detail::Boxed<T>;

  JoinHandle() = default;
  explicit JoinHandle(std::shared_ptr<detail::JoinState<T>> state) : state_(std::move(state)) {}
  JoinHandle(JoinHandle&&) noexcept = default;
  JoinHandle& operator=(JoinHandle&& other) noexcept {
    if (this != &other) {
      detach();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~JoinHandle() { detach(); }

  bool valid() const { return state_ != nullptr; }
  bool is_finished() const { return state_ && state_->finished(); }
  void abort() const {
    if (state_) state_->request_abort();
  }
  AbortHandle abort_handle() const { return AbortHandle(state_); }
  // Lets the task run on with nobody waiting; a failure is then reported on stderr.
  void detach() {
    if (state_) std::exchange(state_, nullptr)->set_detached();
  }

  // Waits for the task to end. Once per handle. Cancelling the waiter does not abort the task.
  Task<std::expected<Value, JoinError>> join() {
    return join_state(std::exchange(state_, nullptr));
  }

 private:
  static Task<std::expected<Value, JoinError>> join_state(
      std::shared_ptr<detail::JoinState<T>> state) {
    if (!state) co_return std::unexpected(JoinError{JoinError::Kind::kFailed, "already joined"});
    co_await detail::wait_finished(state);
    std::lock_guard lock(state->mu);
    co_return std::move(*state->result);
  }

  std::shared_ptr<detail::JoinState<T>> state_;
};

template <class T>
JoinHandle<T> spawn(const asio::any_io_executor& executor, Task<T> task) {
  // The strand first: Asio shuts services down newest first, and the registry must be shut down
  // (its tasks aborted) while the strands can still take the resulting completions.
  asio::any_io_executor strand = asio::make_strand(executor);
  auto state = std::make_shared<detail::JoinState<T>>(strand);
  detail::start_joined(strand, detail::run_joined(std::move(task), state), state);
  return JoinHandle<T>(std::move(state));
}

template <class T>
JoinHandle<T> spawn(Runtime& runtime, Task<T> task) {
  return spawn(runtime.executor(), std::move(task));
}

}  // namespace base
