/*
 * Implements a cancellation flag that coroutines can wait for and that passes from parent tokens
 * to their children. Copies of a token share one TokenState, whose mutex guards the flag, the
 * waiters and the list of children. Cancelling is one-way: it sets the flag, wakes the waiters and
 * then walks down the children.
 */
#include "base/runtime/cancellation_token.hpp"

#include <optional>
#include <utility>

#include "base/runtime/detail/wait_queue.hpp"

namespace base {
namespace detail {

struct TokenState {
  std::mutex mu;
  bool cancelled = false;
  WaitQueue waiters;
  // Weak, so a parent does not keep its children alive; cancellation reaches further down only
  // through states that still exist.
  std::vector<std::weak_ptr<TokenState>> children;
};

namespace {

void cancel_state(const std::shared_ptr<TokenState>& state) {
  std::vector<std::weak_ptr<TokenState>> children;
  {
    std::lock_guard lock(state->mu);
    // Makes a repeated cancel a no-op; the waiters and children were dealt with the first time.
    if (state->cancelled) return;
    state->cancelled = true;
    state->waiters.wake_all();
    children.swap(state->children);
  }
  // Outside the parent's lock, so that lock order never matters.
  for (auto& weak : children) {
    if (auto child = weak.lock()) cancel_state(child);
  }
}

}  // namespace
}  // namespace detail

CancellationToken::CancellationToken() : state_(std::make_shared<detail::TokenState>()) {}

CancellationToken::CancellationToken(std::shared_ptr<detail::TokenState> state)
    : state_(std::move(state)) {}

void CancellationToken::cancel() const {
  detail::cancel_state(state_);
}

bool CancellationToken::is_cancelled() const {
  std::lock_guard lock(state_->mu);
  return state_->cancelled;
}

namespace {

Task<void> wait_cancelled(std::shared_ptr<detail::TokenState> state) {
  for (;;) {
    std::optional<detail::Parked> parked;
    {
      std::lock_guard lock(state->mu);
      if (state->cancelled) co_return;
      // Registered under the same lock as the check, so a cancel cannot slip in between and leave
      // this waiter asleep.
      parked.emplace(state, state->mu, state->waiters);
    }
    co_await parked->wait();
  }
}

}  // namespace

Task<void> CancellationToken::cancelled() const {
  // The task gets its own reference to the state, so it may outlive the token.
  return wait_cancelled(state_);
}

CancellationToken CancellationToken::child_token() const {
  auto child = std::make_shared<detail::TokenState>();
  bool cancel_now = false;
  {
    std::lock_guard lock(state_->mu);
    if (state_->cancelled) {
      cancel_now = true;
    } else {
      // Clears out dead children at each insertion, so a long-lived parent does not collect them.
      std::erase_if(state_->children, [](const auto& w) { return w.expired(); });
      state_->children.push_back(child);
    }
  }
  // No lock is needed, as nobody else has seen the child yet.
  if (cancel_now) child->cancelled = true;
  return CancellationToken(std::move(child));
}

}  // namespace base
