#pragma once
// Broadcast channel: every receiver gets a copy of every value sent after it subscribed, through
// a bounded ring. A receiver that falls more than `capacity` values behind gets Lagged{n}, n
// being how many it missed, and then goes on with the oldest value still held. Usable from any
// thread.

#include <cassert>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "base/runtime/detail/wait_queue.hpp"
#include "base/runtime/task.hpp"

namespace base::broadcast {

struct Lagged {
  std::uint64_t skipped = 0;
  friend bool operator==(Lagged, Lagged) = default;
};
// Every sender is gone and everything sent has been received.
struct Closed {
  friend bool operator==(Closed, Closed) = default;
};
// Nothing to receive yet (try_recv only).
struct Empty {
  friend bool operator==(Empty, Empty) = default;
};

using RecvError = std::variant<Lagged, Closed>;
using TryRecvError = std::variant<Lagged, Closed, Empty>;

namespace detail {

template <class T>
struct State {
  explicit State(std::size_t cap) : capacity(cap) {}
  std::mutex mu;
  std::size_t capacity;
  std::deque<T> ring;
  std::uint64_t head = 0;  // sequence number of ring.front()
  std::size_t senders = 0;
  std::size_t receivers = 0;
  base::detail::WaitQueue waiters;

  std::uint64_t tail() const { return head + ring.size(); }
};

}  // namespace detail

template <class T>
class Receiver {
 public:
  Receiver(std::shared_ptr<detail::State<T>> state, std::uint64_t next)
      : state_(std::move(state)), next_(next) {
    std::lock_guard lock(state_->mu);
    ++state_->receivers;
  }
  // A copy continues from the same position.
  Receiver(const Receiver& other) : Receiver(other.state_, other.position()) {}
  Receiver& operator=(const Receiver& other) {
    if (this != &other) *this = Receiver(other);
    return *this;
  }
  Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)), next_(other.next_) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
      next_ = other.next_;
    }
    return *this;
  }
  ~Receiver() { drop(); }

  // The next value; Lagged when values were lost to the ring's bound (the next recv() goes on),
  // Closed when every sender is gone and nothing is left. Cancellable, losing nothing. The
  // receiver must stay in place until the call completes.
  Task<std::expected<T, RecvError>> recv() { return recv_state(state_, next_); }

  std::expected<T, TryRecvError> try_recv() {
    std::lock_guard lock(state_->mu);
    auto r = take(*state_, next_);
    if (r) return std::move(*r);
    if (state_->senders == 0) return std::unexpected(Closed{});
    return std::unexpected(Empty{});
  }

 private:
  std::uint64_t position() const {
    std::lock_guard lock(state_->mu);
    return next_;
  }

  // Under the lock: a value, a lag, or nothing yet.
  static std::optional<std::expected<T, TryRecvError>> take(detail::State<T>& state,
                                                            std::uint64_t& next) {
    if (next < state.head) {
      auto skipped = state.head - next;
      next = state.head;
      return std::unexpected(Lagged{skipped});
    }
    if (next < state.tail()) {
      return state.ring[static_cast<std::size_t>(next++ - state.head)];
    }
    return std::nullopt;
  }

  static Task<std::expected<T, RecvError>> recv_state(std::shared_ptr<detail::State<T>> state,
                                                      std::uint64_t& next) {
    for (;;) {
      std::optional<base::detail::Parked> parked;
      {
        std::lock_guard lock(state->mu);
        if (auto r = take(*state, next)) {
          if (*r) co_return std::move(**r);
          co_return std::unexpected(std::get<Lagged>(r->error()));
        }
        if (state->senders == 0) co_return std::unexpected(Closed{});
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
  std::uint64_t next_ = 0;
};

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mu);
    ++state_->senders;
  }
  Sender(const Sender& other) : Sender(other.state_) {}
  Sender& operator=(const Sender& other) {
    if (this != &other) *this = Sender(other);
    return *this;
  }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { drop(); }

  // Sends to every current receiver; returns how many there are. With none, the value is
  // dropped: a receiver subscribing later only sees later values anyway.
  std::size_t send(T value) {
    std::lock_guard lock(state_->mu);
    if (state_->receivers == 0) return 0;
    state_->ring.push_back(std::move(value));
    if (state_->ring.size() > state_->capacity) {
      state_->ring.pop_front();
      ++state_->head;
    }
    state_->waiters.wake_all();
    return state_->receivers;
  }

  // A receiver of the values sent from now on.
  Receiver<T> subscribe() const {
    std::uint64_t tail;
    {
      std::lock_guard lock(state_->mu);
      tail = state_->tail();
    }
    return Receiver<T>(state_, tail);
  }

  std::size_t receiver_count() const {
    std::lock_guard lock(state_->mu);
    return state_->receivers;
  }

 private:
  void drop() {
    if (auto state = std::exchange(state_, nullptr)) {
      std::lock_guard lock(state->mu);
      if (--state->senders == 0) state->waiters.wake_all();
    }
  }

  std::shared_ptr<detail::State<T>> state_;
};

// `capacity` values are kept for slow receivers; at least one.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
  assert(capacity > 0);
  auto state = std::make_shared<detail::State<T>>(capacity == 0 ? 1 : capacity);
  Sender<T> sender(state);
  Receiver<T> receiver = sender.subscribe();
  return {std::move(sender), std::move(receiver)};
}

}  // namespace base::broadcast
