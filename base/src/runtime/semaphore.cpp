/*
 * Hands out counted permits in arrival order, and builds an async lock by taking one permit. An
 * acquirer takes its permits at once or queues in the shared state, and each release serves that
 * queue from the front. Permits share ownership of the state, so they may outlive the semaphore.
 */
#include "base/runtime/semaphore.hpp"

#include <utility>

namespace base {
namespace detail {

void SemaphoreState::grant() {
  // The caller holds mu. Only the front waiter is considered, so small requests cannot overtake a
  // large one: with 2 permits and waiters wanting 3 and 1, nobody wakes.
  while (!waiters.empty() && permits >= waiters.front()->wanted) {
    permits -= waiters.front()->wanted;
    waiters.wake(waiters.front());
  }
}

void SemaphoreState::release(std::size_t n) {
  std::lock_guard lock(mu);
  permits += n;
  grant();
}

}  // namespace detail

SemaphorePermit::SemaphorePermit(SemaphorePermit&& other) noexcept
    : state_(std::move(other.state_)), n_(other.n_) {}

SemaphorePermit& SemaphorePermit::operator=(SemaphorePermit&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    n_ = other.n_;
  }
  return *this;
}

void SemaphorePermit::release() {
  // Emptying state_ first makes a second call a no-op, so permits are never returned twice.
  if (auto state = std::exchange(state_, nullptr)) state->release(n_);
}

Semaphore::Semaphore(std::size_t permits) : state_(std::make_shared<detail::SemaphoreState>()) {
  state_->permits = permits;
}

Task<SemaphorePermit> Semaphore::acquire(std::size_t n) {
  auto state = state_;
  std::optional<detail::Parked> parked;
  {
    std::lock_guard lock(state->mu);
    if (state->waiters.empty() && state->permits >= n) {
      state->permits -= n;
      co_return SemaphorePermit(state, n);
    }
    // Permits granted to a waiter that cannot take them go back to the next in line.
    auto* raw = state.get();
    // Parked's destructor runs this with mu held, so it must not call release(), which locks mu
    // again.
    parked.emplace(state, state->mu, state->waiters, [raw, n] {
      raw->permits += n;
      raw->grant();
    });
    parked->node().wanted = n;
  }
  // grant() has already subtracted n by the time this resumes.
  co_await parked->wait();
  co_return SemaphorePermit(state, n);
}

std::optional<SemaphorePermit> Semaphore::try_acquire(std::size_t n) {
  std::lock_guard lock(state_->mu);
  if (!state_->waiters.empty() || state_->permits < n) return std::nullopt;
  state_->permits -= n;
  return SemaphorePermit(state_, n);
}

void Semaphore::add_permits(std::size_t n) {
  state_->release(n);
}

std::size_t Semaphore::available_permits() const {
  std::lock_guard lock(state_->mu);
  return state_->permits;
}

Task<AsyncMutex::Guard> AsyncMutex::lock() {
  co_return Guard(co_await semaphore_.acquire(1));
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  auto permit = semaphore_.try_acquire(1);
  if (!permit) return std::nullopt;
  return Guard(std::move(*permit));
}

}  // namespace base
