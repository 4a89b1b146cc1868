#include "base/runtime/futex.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace base {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

namespace {

std::uint32_t* address_of(std::atomic<std::uint32_t>& word) {
  return reinterpret_cast<std::uint32_t*>(&word);
}

}  // namespace

void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
  syscall(SYS_futex, address_of(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

bool futex_wait_until(std::atomic<std::uint32_t>& word, std::uint32_t expected,
                      std::chrono::steady_clock::time_point deadline) {
  // The bitset form takes an absolute time on CLOCK_MONOTONIC, the steady clock's.
  const auto since_epoch = deadline.time_since_epoch();
  if (since_epoch.count() < 0) return false;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  timespec at{};
  at.tv_sec = static_cast<time_t>(secs.count());
  at.tv_nsec = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - secs).count());
  const long r = syscall(SYS_futex, address_of(word), FUTEX_WAIT_BITSET_PRIVATE, expected, &at,
                         nullptr, FUTEX_BITSET_MATCH_ANY);
  return !(r == -1 && errno == ETIMEDOUT);
}

void futex_wake(std::atomic<std::uint32_t>& word, int count) {
  syscall(SYS_futex, address_of(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

// A waiter adds itself to `waiters_` (a read-modify-write) before it reads the word a last time
// and sleeps; a notifier reads `waiters_` with a read-modify-write too, after its store. Of two
// read-modify-writes of one atomic, one comes first: if the waiter's did, the notifier sees it
// and wakes (the kernel then either finds the waiter asleep or the waiter finds the new value);
// if the notifier's did, the waiter's reads from it, which makes the notifier's store visible to
// the waiter's last read, and the waiter does not sleep.
bool WaitWord::has_waiters() noexcept {
  return waiters_.fetch_add(0, std::memory_order_acq_rel) != 0;
}

void WaitWord::wait(std::uint32_t old, std::memory_order order) noexcept {
  while (word_.load(order) == old) {
    waiters_.fetch_add(1, std::memory_order_acq_rel);
    if (word_.load(order) == old) futex_wait(word_, old);
    waiters_.fetch_sub(1, std::memory_order_relaxed);
  }
}

bool WaitWord::wait_until(std::uint32_t old, std::chrono::steady_clock::time_point deadline,
                          std::memory_order order) noexcept {
  while (word_.load(order) == old) {
    waiters_.fetch_add(1, std::memory_order_acq_rel);
    bool in_time = true;
    if (word_.load(order) == old) in_time = futex_wait_until(word_, old, deadline);
    waiters_.fetch_sub(1, std::memory_order_relaxed);
    if (!in_time) return word_.load(order) != old;
  }
  return true;
}

void WaitWord::notify_one() noexcept {
  if (has_waiters()) futex_wake(word_, 1);
}

void WaitWord::notify_all() noexcept {
  if (has_waiters()) futex_wake(word_, INT_MAX);
}

}  // namespace base
