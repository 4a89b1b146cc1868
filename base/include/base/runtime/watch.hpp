#pragma once
// Watch channel: holds the latest value and a version. A receiver sees every version at most
// once and never misses the latest: a send made before the receiver first waits is seen by its
// next changed(). Values are handed out as copies. Usable from any thread.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/runtime/detail/wait_queue.hpp"
#include "base/runtime/task.hpp"

namespace base::watch {

// The sender has been dropped and there is no newer value to see.
struct Closed {
  friend bool operator==(Closed, Closed) = default;
};

namespace detail {

template <class T>
struct State {
  explicit State(T initial) : value(std::move(initial)) {}
  std::mutex mu;
  T value;
  std::uint64_t version = 0;
  bool sender_alive = true;
  std::size_t receivers = 0;
  base::detail::WaitQueue waiters;
};

}  // namespace detail

template <class T>
class Receiver {
 public:
  Receiver(std::shared_ptr<detail::State<T>> state, std::uint64_t seen)
      : state_(std::move(state)), seen_(seen) {
    std::lock_guard lock(state_->mu);
    ++state_->receivers;
  }
  Receiver(const Receiver& other) : Receiver(other.state_, other.seen_) {}
  Receiver& operator=(const Receiver& other) {
    if (this != &other) *this = Receiver(other);
    return *this;
  }
  Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)), seen_(other.seen_) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
      seen_ = other.seen_;
    }
    return *this;
  }
  ~Receiver() { drop(); }

  // The current value; does not mark it seen.
  T borrow() const {
    std::lock_guard lock(state_->mu);
    return state_->value;
  }
  // The current value, marked seen.
  T borrow_and_update() {
    std::lock_guard lock(state_->mu);
    seen_ = state_->version;
    return state_->value;
  }
  bool has_changed() const {
    std::lock_guard lock(state_->mu);
    return state_->version != seen_;
  }

  // Completes when a version this receiver has not seen exists, and marks it seen; Closed once
  // the sender is gone and everything has been seen. Cancellable.
  Task<std::expected<void, Closed>> changed() { return changed_state(state_, seen_); }

 private:
  // `seen` refers into the receiver, which outlives the awaited call.
  static Task<std::expected<void, Closed>> changed_state(std::shared_ptr<detail::State<T>> state,
                                                         std::uint64_t& seen) {
    for (;;) {
      std::optional<base::detail::Parked> parked;
      {
        std::lock_guard lock(state->mu);
        if (state->version != seen) {
          seen = state->version;
          co_return std::expected<void, Closed>{};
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
      --state->receivers;
    }
  }

  std::shared_ptr<detail::State<T>> state_;
  std::uint64_t seen_ = 0;
};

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

  // Stores `value` as a new version and wakes the receivers. The value is kept even when no
  // receiver exists yet, for those that subscribe later.
  void send(T value) {
    std::lock_guard lock(state_->mu);
    state_->value = std::move(value);
    ++state_->version;
    state_->waiters.wake_all();
  }
  // Changes the value in place; a new version only when `modify` returns true.
  template <class F>
  bool send_if_modified(F modify) {
    std::lock_guard lock(state_->mu);
    if (!modify(state_->value)) return false;
    ++state_->version;
    state_->waiters.wake_all();
    return true;
  }
  T borrow() const {
    std::lock_guard lock(state_->mu);
    return state_->value;
  }
  // A receiver that has seen the current version.
  Receiver<T> subscribe() const {
    std::uint64_t version;
    {
      std::lock_guard lock(state_->mu);
      version = state_->version;
    }
    return Receiver<T>(state_, version);
  }
  std::size_t receiver_count() const {
    std::lock_guard lock(state_->mu);
    return state_->receivers;
  }
  bool is_closed() const { return receiver_count() == 0; }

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

// A channel holding `initial` as version 0; the receiver starts having seen it.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(T initial) {
  auto state = std::make_shared<detail::State<T>>(std::move(initial));
  return {Sender<T>(state), Receiver<T>(state, 0)};
}

}  // namespace base::watch
