#pragma once
// Sleeping on a 32-bit word with the kernel's futex, for threads that must wake at once when the
// word changes. std::atomic::wait is not used for this: the standard library here spins and then
// yields the processor before it sleeps, and on a busy machine a thread that yields comes back
// only at the scheduler's next tick (4 ms here), long after the change it waited for.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace base {

// Sleeps while `word` holds `expected` (returns at once when it does not). May return without a
// change or a wake (a signal): callers check the word again.
void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t expected);
// Like futex_wait, until `deadline` at the latest. False once the deadline has passed.
bool futex_wait_until(std::atomic<std::uint32_t>& word, std::uint32_t expected,
                      std::chrono::steady_clock::time_point deadline);
// Wakes up to `count` threads sleeping on `word`.
void futex_wake(std::atomic<std::uint32_t>& word, int count);

// A 32-bit atomic word that threads wait on until it changes, like std::atomic<uint32_t>'s
// wait/notify, sleeping in the kernel at once (see above). A notify costs no system call while
// nobody waits. Store the new value first, then notify; as with std::atomic, the word must
// outlive a notify made while a waiter may already have seen the change and gone on.
class WaitWord {
 public:
  constexpr explicit WaitWord(std::uint32_t value = 0) noexcept : word_(value) {}
  WaitWord(const WaitWord&) = delete;
  WaitWord& operator=(const WaitWord&) = delete;

  std::uint32_t load(std::memory_order order = std::memory_order_seq_cst) const noexcept {
    return word_.load(order);
  }
  void store(std::uint32_t value, std::memory_order order = std::memory_order_seq_cst) noexcept {
    word_.store(value, order);
  }
  std::uint32_t fetch_add(std::uint32_t n,
                          std::memory_order order = std::memory_order_seq_cst) noexcept {
    return word_.fetch_add(n, order);
  }

  // Returns once the word holds a value other than `old`, read with `order`.
  void wait(std::uint32_t old, std::memory_order order = std::memory_order_seq_cst) noexcept;
  // Like wait, until `deadline` at the latest: false if the word still holds `old` then.
  bool wait_until(std::uint32_t old, std::chrono::steady_clock::time_point deadline,
                  std::memory_order order = std::memory_order_seq_cst) noexcept;
  void notify_one() noexcept;
  void notify_all() noexcept;

 private:
  // Whether anybody may be asleep on the word (see the source for the order of the steps).
  bool has_waiters() noexcept;

  std::atomic<std::uint32_t> word_;
  // Threads between announcing their wait and leaving it.
  std::atomic<std::uint32_t> waiters_{0};
};

}  // namespace base
