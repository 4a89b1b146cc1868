/*
 * Runs two tasks against each other and checks which result comes out, how an exception ends the
 * race, and that a cancelled side gives up its sleep. Where a VirtualClock is used, the test
 * decides the order with advance(), and sleepers() counts the waits still registered, so zero
 * after the join shows that no sleep was left behind.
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

TEST(Race, FirstToFinishWinsAndTheOtherIsCancelled) {
  asio::io_context io;
  VirtualClock clock;
  auto handle =
      spawn(io.get_executor(), race(value_after(clock, 3s, 1), value_after(clock, 1s, 2)));
  io.poll();
  clock.advance(1s);
  auto result = run_until_complete(io, handle.join());
  ASSERT_TRUE(result.has_value());
  // At 1s only the second task is due, so the variant holds index 1 with the value 2; the 3s
  // sleeper is cancelled, not waited for.
  EXPECT_EQ(result->index(), 1u);
  EXPECT_EQ(std::get<1>(*result), 2);
  EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(Race, AFailureFinishesTheRaceAtOnce) {
  asio::io_context io;
  auto failing = []() -> Task<int> {
    co_await sleep(0ms);
    throw std::runtime_error("failed early");
  };
  // Were failures ignored until the other side finished, this would wait an hour.
  EXPECT_THROW(run_until_complete(io, race(failing(), sleep(1h))), std::runtime_error);
}

TEST(Race, AbortingTheRacingTaskCancelsBothSides) {
  asio::io_context io;
  VirtualClock clock;
  auto handle = spawn(io.get_executor(), race(clock.sleep_for(1h), clock.sleep_for(2h)));
  io.poll();
  EXPECT_EQ(clock.sleepers(), 2u);
  handle.abort();
  auto result = run_until_complete(io, handle.join());
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().aborted());
  EXPECT_EQ(clock.sleepers(), 0u);
}

}  // namespace
}  // namespace base
