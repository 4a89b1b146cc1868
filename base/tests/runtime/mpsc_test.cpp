#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "base/runtime/clock.hpp"
#include "base/runtime/mpsc.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"
#include "base/runtime/time.hpp"

namespace base {
namespace {

using namespace std::chrono_literals;
using testing::run_until_complete;

TEST(Mpsc, ClosesWhenEverySenderIsGoneAfterDraining) {
  asio::io_context io;
  auto [tx, rx] = mpsc::unbounded_channel<int>();
  auto tx2 = tx;
  ASSERT_TRUE(tx.send(1).has_value());
  ASSERT_TRUE(tx2.send(2).has_value());
  { auto gone = std::move(tx); }
  auto handle = spawn(io.get_executor(), [](mpsc::Receiver<int>& rx) -> Task<std::vector<int>> {
    std::vector<int> got;
    while (auto v = co_await rx.recv()) got.push_back(*v);
    co_return got;
  }(rx));
  io.poll();
  EXPECT_FALSE(handle.is_finished());  // one sender is still there
  { auto gone = std::move(tx2); }
  EXPECT_EQ(run_until_complete(io, handle.join()).value(), (std::vector<int>{1, 2}));
  EXPECT_EQ(rx.try_recv(), std::unexpected(mpsc::TryRecvError::kDisconnected));
}

TEST(Mpsc, BoundedSendWaitsForRoom) {
  asio::io_context io;
  auto [tx, rx] = mpsc::channel<int>(1);
  ASSERT_TRUE(tx.try_send(1).has_value());
  auto full = tx.try_send(2);
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().kind, mpsc::TrySendError<int>::Kind::kFull);

  auto handle = spawn(io.get_executor(), tx.send(2));
  io.poll();
  EXPECT_FALSE(handle.is_finished());
  EXPECT_EQ(rx.try_recv(), 1);
  EXPECT_TRUE(run_until_complete(io, handle.join()).has_value());
  EXPECT_EQ(rx.try_recv(), 2);
}

TEST(Mpsc, SendToAClosedReceiverGivesTheValueBack) {
  asio::io_context io;
  auto [tx, rx] = mpsc::channel<std::string>(1);
  ASSERT_TRUE(tx.try_send("queued").has_value());
  auto blocked = spawn(io.get_executor(), tx.send("waiting"));
  io.poll();
  rx.close();
  auto r = run_until_complete(io, blocked.join());
  ASSERT_FALSE(r->has_value());
  EXPECT_EQ(r->error().value, "waiting");
  EXPECT_EQ(rx.try_recv(), "queued");  // what was queued before the close stays
}

TEST(Mpsc, AnAbortedSenderPassesTheRoomOnToTheNext) {
  asio::io_context io;
  auto [tx, rx] = mpsc::channel<int>(1);
  ASSERT_TRUE(tx.try_send(0).has_value());
  auto first = spawn(io.get_executor(), tx.send(1));
  auto second = spawn(io.get_executor(), tx.send(2));
  io.poll();
  first.abort();
  EXPECT_FALSE(run_until_complete(io, first.join()).has_value());
  EXPECT_EQ(rx.try_recv(), 0);
  EXPECT_TRUE(run_until_complete(io, second.join()).has_value());
  EXPECT_EQ(rx.try_recv(), 2);
}

TEST(Mpsc, ACancelledReceiveLosesNothing) {
  asio::io_context io;
  VirtualClock clock;
  auto [tx, rx] = mpsc::unbounded_channel<int>();
  auto handle = spawn(io.get_executor(), timeout(clock, 1s, rx.recv()));
  io.poll();
  clock.advance(1s);
  EXPECT_FALSE(run_until_complete(io, handle.join())->has_value());
  ASSERT_TRUE(tx.send(4).has_value());
  EXPECT_EQ(run_until_complete(io, rx.recv()), 4);
}

Task<void> at_once() { co_return; }

TEST(Mpsc, AReadinessWaitTakesNothingEvenWhenItLosesARace) {
  asio::io_context io;
  auto [tx, rx] = mpsc::unbounded_channel<int>();
  ASSERT_TRUE(tx.send(5).has_value());
  // Both sides finish at once; the readiness wait, started second, loses.
  auto raced = run_until_complete(io, race(at_once(), rx.ready()));
  EXPECT_EQ(raced.index(), 0u);
  auto left = rx.try_recv();
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(*left, 5);
  {
    auto gone = std::move(tx);
  }
  EXPECT_FALSE(run_until_complete(io, rx.ready()));
}

}  // namespace
}  // namespace base
