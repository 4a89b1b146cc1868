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

// The state of one spawned task, whatever its value's type: the value is kept behind a pointer
// whose deleter knows the type, so that this class and its shared_ptr are generated once.
class JoinState : public std::enable_shared_from_this<JoinState> {
 public:
  explicit JoinState(asio::any_io_executor strand) : strand_(std::move(strand)) {}

  void request_abort();
  // Emits the cancellation right here: only when nothing runs the executor (context shutdown).
  void abort_now();
  bool finished() const;
  bool abort_requested() const;
  asio::cancellation_slot slot() { return signal_.slot(); }
  const asio::any_io_executor& strand() const { return strand_; }
  void set_detached();
  // Called on the strand when the coroutine has ended.
  void finish(std::exception_ptr error);

  // The task's value, owned from here on and freed with `destroy`.
  void set_value(void* value, void (*destroy)(void*));
  // Under `mu`, once finished: the error the task ended with, or null when it gave a value.
  const JoinError* error() const { return error_ ? &*error_ : nullptr; }
  void* value() const { return value_.get(); }

  mutable std::mutex mu;
  WaitQueue waiters;
  bool done = false;

 private:
  // Stores the task's error as its result unless it has one; called under `mu`.
  void set_error(JoinError error);

  asio::any_io_executor strand_;
  asio::cancellation_signal signal_;
  bool abort_requested_ = false;
  bool detached_ = false;
  std::unique_ptr<void, void (*)(void*)> value_{nullptr, nullptr};
  std::optional<JoinError> error_;
};

// A new task state on a strand of its own made from `executor`.
std::shared_ptr<JoinState> new_join_state(const asio::any_io_executor& executor);

template <class V>
void delete_value(void* value) {
  delete static_cast<V*>(value);
}

template <class V>
void set_joined_value(JoinState& state, V value) {
  state.set_value(new V(std::move(value)), &delete_value<V>);
}

// Under `mu`, once finished.
template <class V>
std::expected<V, JoinError> take_joined(JoinState& state) {
  if (const JoinError* error = state.error()) return std::unexpected(*error);
  if (void* value = state.value()) return std::move(*static_cast<V*>(value));
  return std::unexpected(JoinError{JoinError::Kind::kFailed, "task gave no result"});
}

// The live tasks spawned on one execution context, so that shutting it down aborts them.
class TaskRegistry final : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;
  explicit TaskRegistry(asio::execution_context& context);

  // Finished tasks are swept out lazily, when the table has doubled.
  void add(std::weak_ptr<JoinState> task);
  void abort_all();
  // Tasks not yet finished.
  std::size_t live() const;

 private:
  void shutdown() override;

  mutable std::mutex mu_;
  std::vector<std::weak_ptr<JoinState>> tasks_;
  std::size_t sweep_at_ = 64;
};

template <class T>
Task<void> run_joined(Task<T> task, std::shared_ptr<JoinState> state) {
  // Aborted between spawn and its first run: the body never starts.
  if (state->abort_requested()) throw_cancelled();
  // A task whose callee turned the cancellation into an ordinary value (the HTTP client answers
  // an aborted transfer with a Cancelled error) still ends as aborted: once abort() was asked
  // before the task finished, join() reports kAborted, whatever the body returned.
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
    if (state->abort_requested()) throw_cancelled();
    set_joined_value(*state, Unit{});
  } else {
    auto value = co_await std::move(task);
    if (state->abort_requested()) throw_cancelled();
    set_joined_value<T>(*state, std::move(value));
  }
}

Task<void> wait_finished(std::shared_ptr<JoinState> state);

// Starts `task` (a run_joined body) on the state's strand, bound to its cancellation slot, and
// registers the state with the context's registry. One definition for every task type: the
// coroutine machinery of co_spawn is generated once, in runtime.cpp.
void start_joined(Task<void> task, const std::shared_ptr<JoinState>& state);

}  // namespace detail

// Stops a task; copyable, outlives the task harmlessly.
class AbortHandle {
 public:
  AbortHandle() = default;
  explicit AbortHandle(std::weak_ptr<detail::JoinState> state) : state_(std::move(state)) {}
  void abort() const {
    if (auto st = state_.lock()) st->request_abort();
  }
  bool is_finished() const {
    auto st = state_.lock();
    return !st || st->finished();
  }

 private:
  std::weak_ptr<detail::JoinState> state_;
};

template <class T>
class JoinHandle {
 public:
  using Value = detail::Boxed<T>;

  JoinHandle() = default;
  explicit JoinHandle(std::shared_ptr<detail::JoinState> state) : state_(std::move(state)) {}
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
      std::shared_ptr<detail::JoinState> state) {
    if (!state) co_return std::unexpected(JoinError{JoinError::Kind::kFailed, "already joined"});
    auto finished = detail::wait_finished(state);
    co_await std::move(finished);
    std::lock_guard lock(state->mu);
    co_return detail::take_joined<Value>(*state);
  }

  std::shared_ptr<detail::JoinState> state_;
};

template <class T>
JoinHandle<T> spawn(const asio::any_io_executor& executor, Task<T> task) {
  auto state = detail::new_join_state(executor);
  detail::start_joined(detail::run_joined(std::move(task), state), state);
  return JoinHandle<T>(std::move(state));
}

template <class T>
JoinHandle<T> spawn(Runtime& runtime, Task<T> task) {
  return spawn(runtime.executor(), std::move(task));
}

}  // namespace base
