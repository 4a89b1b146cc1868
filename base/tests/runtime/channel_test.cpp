#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "base/runtime/broadcast.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/mpsc.hpp"
#include "base/runtime/oneshot.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"
#include "base/runtime/time.hpp"
#include "base/runtime/watch.hpp"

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
    auto handle = spawn(io.get_executor(), rx.recv());
    io.poll();
    EXPECT_FALSE(handle.is_finished());
    ASSERT_TRUE(tx.send("late").has_value());
    EXPECT_EQ(run_until_complete(io, handle.join())->value(), "late");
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
  auto lost = run_until_complete(io, timeout(clock, 0s, rx.recv()));
  EXPECT_FALSE(lost.has_value());
  ASSERT_TRUE(tx.send(8).has_value());
  EXPECT_EQ(rx.try_recv(), 8);
}

TEST(Watch, ASendBeforeTheFirstWaitIsNotLost) {
  asio::io_context io;
  auto [tx, rx] = watch::channel(0);
  tx.send(1);
  EXPECT_TRUE(rx.has_changed());
  EXPECT_TRUE(run_until_complete(io, rx.changed()).has_value());
  EXPECT_EQ(rx.borrow(), 1);
  EXPECT_FALSE(rx.has_changed());
}

TEST(Watch, ChangedAwaitsANewerVersionAndSeesTheLatest) {
  asio::io_context io;
  auto [tx, rx] = watch::channel(std::string("a"));
  auto waiter = [](watch::Receiver<std::string>& rx) -> Task<std::string> {
    (void)co_await rx.changed();
    co_return rx.borrow_and_update();
  };
  auto handle = spawn(io.get_executor(), waiter(rx));
  io.poll();
  EXPECT_FALSE(handle.is_finished());
  tx.send("b");
  tx.send("c");
  EXPECT_EQ(run_until_complete(io, handle.join())->c_str(), std::string("c"));
  EXPECT_FALSE(rx.has_changed());
}

TEST(Watch, ClosedWhenTheSenderIsGoneAndAllIsSeen) {
  asio::io_context io;
  auto [tx, rx] = watch::channel(0);
  tx.send(1);
  { auto gone = std::move(tx); }
  EXPECT_TRUE(run_until_complete(io, rx.changed()).has_value());  // the last value still counts
  EXPECT_EQ(run_until_complete(io, rx.changed()), std::unexpected(watch::Closed{}));
}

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

}  // namespace
}  // namespace base
