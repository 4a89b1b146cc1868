// Waiting on a word until it changes: a wait returns at once when the word already differs,
// every change that is notified wakes its waiter (two threads handing a turn back and forth, and
// several waiters at once), and a timed wait ends at its deadline, not before.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "base/runtime/futex.hpp"

namespace base {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(Futex, AWaitOnAWordThatAlreadyChangedReturnsAtOnce) {
  std::atomic<std::uint32_t> raw{7};
  futex_wait(raw, 6);
  EXPECT_TRUE(futex_wait_until(raw, 6, Clock::now() + std::chrono::hours(1)));

  WaitWord word(7);
  word.wait(6);
  EXPECT_TRUE(word.wait_until(6, Clock::now() + std::chrono::hours(1)));
  // Even past its deadline, a wait for a change that has happened succeeds.
  EXPECT_TRUE(word.wait_until(6, Clock::now() - milliseconds(1)));
  EXPECT_TRUE(word.wait_until(6, Clock::time_point{}));
}

TEST(Futex, ATimedWaitEndsAtItsDeadline) {
  struct Case {
    milliseconds timeout;
  };
  for (const Case& c : {Case{milliseconds(0)}, Case{milliseconds(5)}, Case{milliseconds(30)}}) {
    SCOPED_TRACE(c.timeout.count());
    WaitWord word(1);
    const auto start = Clock::now();
    EXPECT_FALSE(word.wait_until(1, start + c.timeout));
    EXPECT_GE(Clock::now() - start, c.timeout);
    EXPECT_EQ(word.load(), 1u);

    std::atomic<std::uint32_t> raw{1};
    const auto raw_start = Clock::now();
    EXPECT_FALSE(futex_wait_until(raw, 1, raw_start + c.timeout));
    EXPECT_GE(Clock::now() - raw_start, c.timeout);
  }
  WaitWord word(1);
  EXPECT_FALSE(word.wait_until(1, Clock::now() - milliseconds(1)));
  EXPECT_FALSE(word.wait_until(1, Clock::time_point{}));
}

// Two threads take turns: each waits for the word to become its number, then hands the turn to
// the other. A change whose wake were lost would leave a thread asleep past the generous deadline.
TEST(Futex, EveryNotifiedChangeWakesItsWaiter) {
  for (bool timed : {false, true}) {
    SCOPED_TRACE(timed ? "wait_until" : "wait");
    constexpr std::uint32_t kTurns = 20000;
    WaitWord word(0);
    std::atomic<bool> lost{false};
    auto player = [&](std::uint32_t parity) {
      for (std::uint32_t turn = parity; turn < kTurns; turn += 2) {
        for (std::uint32_t seen = word.load(std::memory_order_acquire); seen != turn;
             seen = word.load(std::memory_order_acquire)) {
          if (!timed) {
            word.wait(seen, std::memory_order_acquire);
          } else if (!word.wait_until(seen, Clock::now() + std::chrono::seconds(10),
                                      std::memory_order_acquire)) {
            lost.store(true);
            return;
          }
        }
        word.store(turn + 1, std::memory_order_release);
        word.notify_one();
      }
    };
    std::thread even(player, 0u);
    std::thread odd(player, 1u);
    even.join();
    odd.join();
    EXPECT_FALSE(lost.load());
    EXPECT_EQ(word.load(), kTurns);
  }
}

TEST(Futex, NotifyAllWakesEveryWaiter) {
  for (int round = 0; round < 50; ++round) {
    WaitWord word(0);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 6; ++i) {
      waiters.emplace_back([&] {
        word.wait(0);
        woken.fetch_add(1);
      });
    }
    if (round % 2) std::this_thread::sleep_for(milliseconds(1));  // most of them asleep by now
    word.store(1);
    word.notify_all();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 6);
  }
}

}  // namespace
}  // namespace base
