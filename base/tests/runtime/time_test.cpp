/*
 * Drives sleeps and time-outs by hand: tasks are spawned, poll() lets them register with a
 * VirtualClock, advance() moves its time, and a poll() or a join lets the woken ones run.
 * sleepers() shows what is left over, since a finished or cancelled sleep must leave the count.
 * One test uses the real timer with a short limit instead.
 */
#include "base/runtime/time.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/runtime/clock.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"

namespace base {
namespace {

using namespace std::chrono_literals;
using testing::run_until_complete;

Task<int> value_after(Clock& clock, Duration d, int value) {
  co_await clock.sleep_for(d);
  co_return value;
}

TEST(VirtualClock, WakesSleepersInDeadlineOrder) {
  asio::io_context io;
  VirtualClock clock;
  std::vector<std::string> woken;
  auto sleeper = [](VirtualClock& c, Duration d, std::string name,
                    std::vector<std::string>& out) -> Task<void> {
    co_await c.sleep_for(d);
    out.push_back(name);
  };
  spawn(io.get_executor(), sleeper(clock, 30s, "c", woken));
  spawn(io.get_executor(), sleeper(clock, 10s, "a", woken));
  spawn(io.get_executor(), sleeper(clock, 20s, "b1", woken));
  spawn(io.get_executor(), sleeper(clock, 20s, "b2", woken));
  io.poll();
  EXPECT_EQ(clock.sleepers(), 4u);
  EXPECT_EQ(clock.next_deadline(), clock.monotonic_now() + 10s);
  // Counts the sleeps due at exactly that time, not up to it: 20s gives b1 and b2 although a is
  // due earlier, and 15s gives none.
  EXPECT_EQ(clock.sleepers_until(clock.monotonic_now() + 20s), 2u);
  EXPECT_EQ(clock.sleepers_until(clock.monotonic_now() + 15s), 0u);

  clock.advance(9s);
  io.poll();
  EXPECT_TRUE(woken.empty());

  auto wall_before = clock.wall_now();
  // 9s and 16s make 25s, past the deadlines at 10s and 20s but short of 30s, so one step wakes
  // three sleepers. b1 and b2 share a deadline and keep the order in which they went to sleep.
  clock.advance(16s);
  io.poll();
  EXPECT_EQ(woken, (std::vector<std::string>{"a", "b1", "b2"}));
  EXPECT_EQ(clock.wall_now() - wall_before, 16s);

  clock.advance(5s);
  io.poll();
  EXPECT_EQ(woken, (std::vector<std::string>{"a", "b1", "b2", "c"}));
  EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(VirtualClock, ADeadlineAlreadyPassedDoesNotSleep) {
  asio::io_context io;
  VirtualClock clock;
  EXPECT_EQ(run_until_complete(io, value_after(clock, 0s, 3)), 3);
  // A negative duration puts the deadline in the past. The clock is not advanced in this test, so
  // a sleep that did register would not end.
  EXPECT_EQ(run_until_complete(io, value_after(clock, -5s, 4)), 4);
}

TEST(Timeout, GivesTheValueWhenInTime) {
  asio::io_context io;
  VirtualClock clock;
  auto handle = spawn(io.get_executor(), timeout(clock, 10s, value_after(clock, 5s, 9)));
  io.poll();
  clock.advance(5s);
  auto result = run_until_complete(io, handle.join());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->value(), 9);
  EXPECT_EQ(clock.sleepers(), 0u);  // the time-out's own sleep was cancelled
}

TEST(Timeout, TimesOutAndCancelsTheInnerTask) {
  asio::io_context io;
  VirtualClock clock;
  bool inner_finished = false;
  auto inner = [](Clock& c, bool& finished) -> Task<void> {
    co_await c.sleep_for(1h);
    finished = true;
  };
  auto handle = spawn(io.get_executor(), timeout(clock, 2s, inner(clock, inner_finished)));
  io.poll();
  EXPECT_EQ(clock.sleepers(), 2u);
  clock.advance(2s);
  auto result = run_until_complete(io, handle.join());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, std::unexpected(TimedOut{}));
  EXPECT_EQ(clock.sleepers(), 0u);
  // Passes the inner deadline of one hour, so a sleep that was still registered would now wake and
  // set the flag.
  clock.advance(2h);
  io.poll();
  EXPECT_FALSE(inner_finished);
}

TEST(Timeout, RealTimerFires) {
  asio::io_context io;
  auto r = run_until_complete(io, timeout(1ms, sleep(1h)));
  EXPECT_FALSE(r.has_value());
}

}  // namespace
}  // namespace base
