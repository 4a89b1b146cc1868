/*
 * Provides sleeping and time reading on a real and on a virtual clock, plus a race between two
 * tasks. SystemClock and sleep() wait on Asio timers of the awaiting coroutine's executor.
 * VirtualClock stands still until advance() moves it: sleep_until parks the coroutine in a map
 * ordered by deadline, and advance wakes the entries that have come due. Its times and sleepers
 * are guarded by one mutex in a shared State.
 */
#include "base/runtime/clock.hpp"

#include <asio/co_spawn.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/runtime/detail/wait_queue.hpp"
#include "base/runtime/time.hpp"

namespace base {

Task<void> Clock::sleep_for(Duration duration) {
  // Not a coroutine itself, so the deadline is fixed when sleep_for is called and not when the
  // task is first awaited.
  return sleep_until(monotonic_now() + duration);
}

Clock::WallTime SystemClock::wall_now() const {
  return std::chrono::system_clock::now();
}

Clock::MonotonicTime SystemClock::monotonic_now() const {
  return std::chrono::steady_clock::now();
}

Task<void> SystemClock::sleep_until(MonotonicTime deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  co_await timer.async_wait(asio::use_awaitable);
}

SystemClock& SystemClock::instance() {
  static SystemClock clock;
  return clock;
}

Task<void> sleep(Duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

namespace detail {

// Runs both tasks and reports which finished first, with that task's error. The group then cancels
// the other one and waits for it to end before completing; the loser's error is dropped.
Task<RaceWinner> race_void(Task<void> a, Task<void> b) {
  auto ex = co_await asio::this_coro::executor;
  auto [order, error_a, error_b] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(ex, std::move(a), asio::experimental::deferred),
          asio::co_spawn(ex, std::move(b), asio::experimental::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  std::size_t index = order[0];
  co_return RaceWinner{index, index == 0 ? error_a : error_b};
}

}  // namespace detail

struct VirtualClock::State {
  mutable std::mutex mu;
  WallTime wall;
  MonotonicTime monotonic;
  // Makes the keys unique, so sleepers with the same deadline keep separate entries, woken in the
  // order they registered.
  std::uint64_t next_seq = 0;
  // One queue per sleeper, so that a cancelled sleeper can leave without a search.
  std::map<std::pair<MonotonicTime, std::uint64_t>, std::unique_ptr<detail::WaitQueue>> sleepers;
};

namespace {

// 2024-01-01T00:00:00Z.
constexpr std::chrono::seconds kDefaultWallStart{1704067200};

}  // namespace

VirtualClock::VirtualClock() : VirtualClock(WallTime(kDefaultWallStart)) {}

VirtualClock::VirtualClock(WallTime wall_start) : state_(std::make_shared<State>()) {
  state_->wall = wall_start;
  // Starts well above zero, so a time somewhat before the start is still a positive value.
  state_->monotonic = MonotonicTime(std::chrono::hours(1000));
}

Clock::WallTime VirtualClock::wall_now() const {
  std::lock_guard lock(state_->mu);
  return state_->wall;
}

Clock::MonotonicTime VirtualClock::monotonic_now() const {
  std::lock_guard lock(state_->mu);
  return state_->monotonic;
}

Task<void> VirtualClock::sleep_until(MonotonicTime deadline) {
  // A local reference keeps the state, and with it the mutex and the queue, alive while parked
  // even if the clock is destroyed.
  auto state = state_;
  std::optional<detail::Parked> parked;
  {
    std::lock_guard lock(state->mu);
    if (deadline <= state->monotonic) co_return;
    auto& queue = state->sleepers[{deadline, state->next_seq++}];
    queue = std::make_unique<detail::WaitQueue>();
    parked.emplace(state, state->mu, *queue, [] {});  // the queue goes with its wake
  }
  co_await parked->wait();
}

// Wakes the sleepers due up to and including the target, earliest first: with deadlines 5 s and 8
// s ahead, advancing by 6 s wakes only the first. The lock is held throughout, so a woken sleeper
// that reads the clock sees the target time and not its own deadline.
void VirtualClock::advance(Duration duration) {
  std::lock_guard lock(state_->mu);
  auto target = state_->monotonic + duration;
  auto& sleepers = state_->sleepers;
  while (!sleepers.empty() && sleepers.begin()->first.first <= target) {
    auto it = sleepers.begin();
    // Leaving the (possibly empty, if cancelled) queue in the map until here keeps it valid for
    // a cancellation racing this wake.
    it->second->wake_all();
    sleepers.erase(it);
  }
  state_->monotonic = target;
  state_->wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
}

// Leaves the sleepers alone, because their deadlines are on the monotonic clock.
void VirtualClock::set_wall_now(WallTime wall) {
  std::lock_guard lock(state_->mu);
  state_->wall = wall;
}

std::size_t VirtualClock::sleepers() const {
  std::lock_guard lock(state_->mu);
  std::size_t n = 0;
  // Counts waiters and not map entries, since a cancelled sleeper leaves an empty queue behind
  // until its deadline passes.
  for (auto& [key, queue] : state_->sleepers) n += queue->size();
  return n;
}

std::size_t VirtualClock::sleepers_until(MonotonicTime deadline) const {
  std::lock_guard lock(state_->mu);
  std::size_t n = 0;
  // Sequence numbers start at 0, so this key is the lowest possible one for the deadline; only
  // exact matches are counted.
  for (auto it = state_->sleepers.lower_bound({deadline, 0});
       it != state_->sleepers.end() && it->first.first == deadline; ++it) {
    n += it->second->size();
  }
  return n;
}

std::optional<Clock::MonotonicTime> VirtualClock::next_deadline() const {
  std::lock_guard lock(state_->mu);
  for (auto& [key, queue] : state_->sleepers) {
    // An empty queue belongs to a cancelled sleeper, so its deadline no longer matters.
    if (!queue->empty()) return key.first;
  }
  return std::nullopt;
}

}  // namespace base
