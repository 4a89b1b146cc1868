#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <string>
#include <system_error>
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

// A cancellation that comes while the task runs reaches no handler: it is only recorded. On
// worker threads it can come between the task's last check and its parking; the task then parks
// with the cancellation recorded, which this task (it keeps running once cancelled) shows
// without threads. The wait must end, or whatever raced the task waits for it for ever.
TEST(Mpsc, AReceiveCancelledBeforeItParksEnds) {
  asio::io_context io;
  asio::cancellation_signal cancel;
  auto [tx, rx] = mpsc::channel<int>(1);
  bool aborted = false;
  bool finished = false;
  auto task = [](mpsc::Receiver<int>& rx, bool& aborted) -> Task<void> {
    co_await asio::this_coro::throw_if_cancelled(false);
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    try {
      (void)co_await rx.recv();
    } catch (const std::system_error& e) {
      aborted = e.code() == asio::error::operation_aborted;
    }
  };
  asio::co_spawn(io, task(rx, aborted),
                 asio::bind_cancellation_slot(cancel.slot(),
                                              [&finished](std::exception_ptr) { finished = true; }));
  io.run_one();  // the task starts and passes the thread on
  cancel.emit(asio::cancellation_type::terminal);
  io.poll();
  EXPECT_TRUE(finished) << "the receive parked with its cancellation lost";
  EXPECT_TRUE(aborted);
  // The value sent afterwards waits for the next receiver.
  ASSERT_TRUE(tx.try_send(7).has_value());
  EXPECT_EQ(rx.try_recv(), 7);
}

}  // namespace
}  // namespace base
