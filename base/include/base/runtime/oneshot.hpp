#pragma once
// One-shot channel: one value, sent at most once, received at most once. The receiver learns
// when the sender was dropped unsent; the sender learns whether the receiver still exists.
// Both halves may be used from any thread.

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/runtime/detail/offload.hpp"
#include "base/runtime/detail/wait_queue.hpp"
#include "base/runtime/task.hpp"

namespace base::oneshot {

// The other half is gone: the sender was dropped unsent, or the value was already taken.
struct Closed {
  friend bool operator==(Closed, Closed) = default;
};

enum class TryRecvError { kEmpty, kClosed };

namespace detail {

template <class T>
struct State {
  std::mutex mu;
  std::optional<T> value;
  bool sender_alive = true;
  bool receiver_alive = true;
  base::detail::WaitQueue waiters;
};

}  // namespace detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { drop(); }

  // Delivers `value`; gives it back when the receiver is gone or this sender was used already.
  std::expected<void, T> send(T value) {
    auto state = std::exchange(state_, nullptr);
    if (!state) return std::unexpected(std::move(value));
    std::lock_guard lock(state->mu);
    state->sender_alive = false;
    if (!state->receiver_alive) return std::unexpected(std::move(value));
    state->value.emplace(std::move(value));
    state->waiters.wake_all();
    return {};
  }

  // True once the receiver has been dropped (or this sender used).
  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mu);
    return !state_->receiver_alive;
  }

 private:
  void drop() {
    if (auto state = std::exchange(state_, nullptr)) {
      std::lock_guard lock(state->mu);
      state->sender_alive = false;
      state->waiters.wake_all();
    }
  }

  std::shared_ptr<detail::State<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { drop(); }

  // The value, or Closed when the sender is dropped unsent. Cancellable: a cancelled wait leaves
  // a value that arrives later for a later recv().
  Task<std::expected<T, Closed>> recv() { return recv_state(state_); }

  // Stops listening: a later send fails as for a dropped receiver. True when a value had been
  // sent before (it is dropped).
  bool close() {
    auto state = std::exchange(state_, nullptr);
    if (!state) return false;
    std::lock_guard lock(state->mu);
    state->receiver_alive = false;
    return state->value.has_value();
  }

  std::expected<T, TryRecvError> try_recv() {
    if (!state_) return std::unexpected(TryRecvError::kClosed);
    std::lock_guard lock(state_->mu);
    if (state_->value) {
      return take(*state_);
    }
    if (!state_->sender_alive) return std::unexpected(TryRecvError::kClosed);
    return std::unexpected(TryRecvError::kEmpty);
  }

 private:
  static T take(detail::State<T>& state) {
    T v = std::move(*state.value);
    state.value.reset();
    return v;
  }

  static Task<std::expected<T, Closed>> recv_state(std::shared_ptr<detail::State<T>> state) {
    if (!state) co_return std::unexpected(Closed{});
    for (;;) {
      std::optional<base::detail::Parked> parked;
      {
        std::lock_guard lock(state->mu);
        if (state->value) {
          co_return take(*state);
        }
        if (!state->sender_alive) co_return std::unexpected(Closed{});
        parked.emplace(state, state->mu, state->waiters);
      }
      co_await parked->wait();
    }
  }

  void drop() {
    if (auto state = std::exchange(state_, nullptr)) {
      std::lock_guard lock(state->mu);
      state->receiver_alive = false;
    }
  }

  std::shared_ptr<detail::State<T>> state_;
};

// A channel; `channel()` with no type carries no value.
template <class T = base::Unit>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::State<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace base::oneshot
