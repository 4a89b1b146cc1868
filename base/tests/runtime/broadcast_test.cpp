#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "base/runtime/broadcast.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"
#include "base/runtime/time.hpp"

namespace base {
namespace {

using namespace std::chrono_literals;
using testing::run_until_complete;

TEST(Broadcast, ASlowReceiverIsToldHowManyItMissedThenContinues) {
  asio::io_context io;
  auto [tx, rx] = broadcast::channel<int>(2);
  auto fast = tx.subscribe();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(tx.send(i), 2u);

  auto first = run_until_complete(io, rx.recv());
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(std::get<broadcast::Lagged>(first.error()).skipped, 3u);
  EXPECT_EQ(run_until_complete(io, rx.recv()), 3);
  EXPECT_EQ(run_until_complete(io, rx.recv()), 4);
  EXPECT_TRUE(std::holds_alternative<broadcast::Empty>(rx.try_recv().error()));

  // Each receiver has its own position.
  EXPECT_EQ(std::get<broadcast::Lagged>(fast.try_recv().error()).skipped, 3u);
  EXPECT_EQ(fast.try_recv(), 3);
}

TEST(Broadcast, EveryReceiverGetsEachValueAndClosedAtTheEnd) {
  asio::io_context io;
  auto [tx, rx1] = broadcast::channel<std::string>(8);
  auto rx2 = tx.subscribe();
  auto handle = spawn(io.get_executor(), rx2.recv());
  io.poll();
  tx.send("x");
  EXPECT_EQ(run_until_complete(io, handle.join())->value(), "x");
  EXPECT_EQ(run_until_complete(io, rx1.recv()), "x");
  { auto gone = std::move(tx); }
  EXPECT_TRUE(
      std::holds_alternative<broadcast::Closed>(run_until_complete(io, rx1.recv()).error()));
}

TEST(Broadcast, AReceiverSubscribedLaterSeesOnlyLaterValues) {
  auto [tx, rx] = broadcast::channel<int>(4);
  tx.send(1);
  auto late = tx.subscribe();
  tx.send(2);
  EXPECT_EQ(late.try_recv(), 2);
  EXPECT_EQ(rx.try_recv(), 1);
}

}  // namespace
}  // namespace base
