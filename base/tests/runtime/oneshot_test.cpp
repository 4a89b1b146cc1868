/*
 * Checks a single-value channel from both ends: a value sent before or during a wait arrives, and
 * closing or dropping one end is visible at the other. Tests that only send, close or query need
 * no event loop; those that await drive an io_context from the test's own thread, where poll()
 * runs a spawned receiver up to its wait.
 */
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "base/runtime/clock.hpp"
#include "base/runtime/oneshot.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"
#include "base/runtime/time.hpp"

namespace base {
namespace {

using namespace std::chrono_literals;
using testing::run_until_complete;

TEST(Oneshot, DeliversTheValueSentBeforeOrAfterTheWait) {
  asio::io_context io;
  {
    auto [tx, rx] = oneshot::channel<std::string>();
    ASSERT_TRUE(tx.send("early").has_value());
    EXPECT_EQ(run_until_complete(io, rx.recv()), "early");
  }
  {
    auto [tx, rx] = oneshot::channel<std::string>();
    // The poll parks the receiver in recv() before anything is sent, so the later send has to wake
    // a waiting task rather than leave a value to be found.
    auto handle = spawn(io.get_executor(), rx.recv());
    io.poll();
    EXPECT_FALSE(handle.is_finished());
    ASSERT_TRUE(tx.send("late").has_value());
    EXPECT_EQ(run_until_complete(io, handle.join())->value(), "late");
  }
}

TEST(Oneshot, AClosedReceiverTellsWhetherAValueCameAndRefusesLaterOnes) {
  {
    auto [tx, rx] = oneshot::channel<int>();
    ASSERT_TRUE(tx.send(1).has_value());
    EXPECT_TRUE(rx.close());
  }
  {
    auto [tx, rx] = oneshot::channel<int>();
    EXPECT_FALSE(rx.close());
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(tx.send(2).has_value());
  }
}

TEST(Oneshot, ReceiverLearnsTheSenderWasDropped) {
  asio::io_context io;
  auto [tx, rx] = oneshot::channel();
  auto handle = spawn(io.get_executor(), rx.recv());
  io.poll();
  { auto gone = std::move(tx); }
  auto result = run_until_complete(io, handle.join());
  EXPECT_EQ(*result, std::unexpected(oneshot::Closed{}));
}

TEST(Oneshot, SendReportsAGoneReceiverAndGivesTheValueBack) {
  auto [tx, rx] = oneshot::channel<int>();
  EXPECT_FALSE(tx.is_closed());
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  EXPECT_EQ(tx.send(5), std::unexpected(5));
}

TEST(Oneshot, ACancelledWaitLeavesTheValueForTheNextOne) {
  asio::io_context io;
  VirtualClock clock;
  auto [tx, rx] = oneshot::channel<int>();
  // The zero time-out ends this recv() without a value; the 8 sent afterwards must still be
  // reachable through the same receiver.
  auto lost = run_until_complete(io, timeout(clock, 0s, rx.recv()));
  EXPECT_FALSE(lost.has_value());
  ASSERT_TRUE(tx.send(8).has_value());
  EXPECT_EQ(rx.try_recv(), 8);
}

}  // namespace
}  // namespace base
