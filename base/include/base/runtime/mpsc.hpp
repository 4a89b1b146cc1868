#pragma once
// Multi-producer, single-consumer queue, bounded (send waits for room) or unbounded. The channel
// closes when every sender is gone: the receiver then drains what is left and gets nullopt.
// Senders may be used from any thread.

#include <cassert>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/runtime/detail/wait_queue.hpp"
#include "base/runtime/task.hpp"

namespace base::mpsc {

// The receiver is gone; the value comes back.
template <class T>
struct SendError {
  T value;
};

template <class T>
struct TrySendError {
  enum class Kind { kFull, kClosed };
  Kind kind;
  T value;
};

enum class TryRecvError { kEmpty, kDisconnected };

namespace detail {

template <class T>
struct State {
  explicit State(std::optional<std::size_t> cap) : capacity(cap) {}
  std::mutex mu;
  std::optional<std::size_t> capacity;  // none: unbounded
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_open = true;
  base::detail::WaitQueue receiver_waiters;
  base::detail::WaitQueue sender_waiters;

  bool full() const { return capacity && queue.size() >= *capacity; }

  // Under the lock.
  void push(T value) {
    queue.push_back(std::move(value));
    receiver_waiters.wake_all();
  }
};

template <class T>
class SenderBase {
 public:
  explicit SenderBase(std::shared_ptr<State<T>> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mu);
    ++state_->senders;
  }
  SenderBase(const SenderBase& other) : SenderBase(other.state_) {}
  SenderBase& operator=(const SenderBase& other) {
    if (this != &other) *this = SenderBase(other);
    return *this;
  }
  SenderBase(SenderBase&& other) noexcept : state_(std::move(other.state_)) {}
  SenderBase& operator=(SenderBase&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~SenderBase() { drop(); }

  // True once the receiver is gone or closed.
  bool is_closed() const {
    std::lock_guard lock(state_->mu);
    return !state_->receiver_open;
  }

 protected:
  std::shared_ptr<State<T>> state_;

 private:
  void drop() {
    if (auto state = std::exchange(state_, nullptr)) {
      std::lock_guard lock(state->mu);
      if (--state->senders == 0) state->receiver_waiters.wake_all();
    }
  }
};

}  // namespace detail

template <class T>
class Sender : public detail::SenderBase<T> {
 public:
  using detail::SenderBase<T>::SenderBase;

  // Waits for room, then queues `value`. Cancellable: a cancelled send queues nothing.
  Task<std::expected<void, SendError<T>>> send(T value) {
    return send_state(this->state_, std::move(value));
  }

  std::expected<void, TrySendError<T>> try_send(T value) {
    std::lock_guard lock(this->state_->mu);
    if (!this->state_->receiver_open) {
      return std::unexpected(TrySendError<T>{TrySendError<T>::Kind::kClosed, std::move(value)});
    }
    if (this->state_->full()) {
      return std::unexpected(TrySendError<T>{TrySendError<T>::Kind::kFull, std::move(value)});
    }
    this->state_->push(std::move(value));
    return {};
  }

 private:
  static Task<std::expected<void, SendError<T>>> send_state(std::shared_ptr<detail::State<T>> state,
                                                            T value) {
    for (;;) {
      std::optional<base::detail::Parked> parked;
      {
        std::lock_guard lock(state->mu);
        if (!state->receiver_open) co_return std::unexpected(SendError<T>{std::move(value)});
        if (!state->full()) {
          state->push(std::move(value));
          co_return std::expected<void, SendError<T>>{};
        }
        parked.emplace(state, state->mu, state->sender_waiters);
      }
      co_await parked->wait();
    }
  }
};

template <class T>
class UnboundedSender : public detail::SenderBase<T> {
 public:
  using detail::SenderBase<T>::SenderBase;

  std::expected<void, SendError<T>> send(T value) {
    std::lock_guard lock(this->state_->mu);
    if (!this->state_->receiver_open) return std::unexpected(SendError<T>{std::move(value)});
    this->state_->push(std::move(value));
    return {};
  }
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // The next value; nullopt once the channel is closed and drained. Cancellable, losing nothing.
  Task<std::optional<T>> recv() { return recv_state(state_); }

  // Completes once a value is queued (true) or the channel is closed and drained (false), taking
  // nothing: raced against another wait, it can lose the race without losing a value, which a
  // recv() that completed as the loser would (then follow it with try_recv()).
  Task<bool> ready() { return ready_state(state_); }

  std::expected<T, TryRecvError> try_recv() {
    if (!state_) return std::unexpected(TryRecvError::kDisconnected);
    std::lock_guard lock(state_->mu);
    if (!state_->queue.empty()) return pop(*state_);
    if (state_->senders == 0 || !state_->receiver_open) {
      return std::unexpected(TryRecvError::kDisconnected);
    }
    return std::unexpected(TryRecvError::kEmpty);
  }

  // Refuses further sends; what is queued can still be received.
  void close() {
    if (!state_) return;
    std::lock_guard lock(state_->mu);
    state_->receiver_open = false;
    state_->sender_waiters.wake_all();
  }

  std::size_t size() const {
    std::lock_guard lock(state_->mu);
    return state_->queue.size();
  }

 private:
  static T pop(detail::State<T>& state) {
    T v = std::move(state.queue.front());
    state.queue.pop_front();
    state.sender_waiters.wake_one();
    return v;
  }

  static Task<std::optional<T>> recv_state(std::shared_ptr<detail::State<T>> state) {
    if (!state) co_return std::nullopt;
    for (;;) {
      std::optional<base::detail::Parked> parked;
      {
        std::lock_guard lock(state->mu);
        if (!state->queue.empty()) co_return pop(*state);
        if (state->senders == 0 || !state->receiver_open) co_return std::nullopt;
        parked.emplace(state, state->mu, state->receiver_waiters);
      }
      co_await parked->wait();
    }
  }

  static Task<bool> ready_state(std::shared_ptr<detail::State<T>> state) {
    if (!state) co_return false;
    for (;;) {
      std::optional<base::detail::Parked> parked;
      {
        std::lock_guard lock(state->mu);
        if (!state->queue.empty()) co_return true;
        if (state->senders == 0 || !state->receiver_open) co_return false;
        parked.emplace(state, state->mu, state->receiver_waiters);
      }
      co_await parked->wait();
    }
  }

  std::shared_ptr<detail::State<T>> state_;
};

// Bounded: at most `capacity` values queued (at least one).
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
  assert(capacity > 0);
  auto state = std::make_shared<detail::State<T>>(capacity == 0 ? 1 : capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<UnboundedSender<T>, Receiver<T>> unbounded_channel() {
  auto state = std::make_shared<detail::State<T>>(std::nullopt);
  return {UnboundedSender<T>(state), Receiver<T>(state)};
}

}  // namespace base::mpsc
