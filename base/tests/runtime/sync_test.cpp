/*
 * Exercises a lock, a counting semaphore and a tree of cancellation tokens from the test's thread.
 * Tasks are spawned and polled until they queue; then the test releases a guard, adds permits or
 * cancels, and checks who proceeds. Guards live in optionals or coroutine locals, so reset() or
 * the end of a coroutine gives the lock or the permits back.
 */
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <vector>

#include "base/runtime/cancellation_token.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/semaphore.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"
#include "base/runtime/time.hpp"

namespace base {
namespace {

using namespace std::chrono_literals;
using testing::run_until_complete;

TEST(AsyncMutex, WaitersGetTheLockInArrivalOrder) {
  asio::io_context io;
  AsyncMutex mutex;
  VirtualClock clock;
  std::vector<int> order;
  auto held = mutex.try_lock();
  ASSERT_TRUE(held.has_value());
  auto worker = [](AsyncMutex& m, Clock& c, int id, std::vector<int>& out) -> Task<void> {
    auto guard = co_await m.lock();
    out.push_back(id);
    co_await c.sleep_for(1s);  // held across a suspension
    out.push_back(-id);
  };
  std::vector<JoinHandle<void>> handles;
  for (int id = 1; id <= 4; ++id) {
    handles.push_back(spawn(io.get_executor(), worker(mutex, clock, id, order)));
    io.poll();  // let it queue before the next one arrives
  }
  EXPECT_FALSE(mutex.try_lock().has_value());
  held.reset();
  // Each round polls the current holder up to its sleep and then moves the clock to its deadline.
  // The first round records 1; the poll of the second records -1, passes the lock on and records
  // 2, and so on. The last holder records -4 in the poll after the loop.
  for (int i = 0; i < 4; ++i) {
    io.poll();
    clock.advance(1s);
  }
  io.poll();
  EXPECT_EQ(order, (std::vector<int>{1, -1, 2, -2, 3, -3, 4, -4}));
  EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(AsyncMutex, AnAbortedWaiterLeavesTheQueue) {
  asio::io_context io;
  AsyncMutex mutex;
  auto held = mutex.try_lock();
  auto waiter = [](AsyncMutex& m) -> Task<int> {
    auto guard = co_await m.lock();
    co_return 1;
  };
  auto aborted = spawn(io.get_executor(), waiter(mutex));
  auto next = spawn(io.get_executor(), waiter(mutex));
  io.poll();
  // The first waiter leaves while the lock is still held, so the later release must reach the
  // second one rather than an entry nobody waits on.
  aborted.abort();
  EXPECT_FALSE(run_until_complete(io, aborted.join()).has_value());
  held.reset();
  EXPECT_EQ(run_until_complete(io, next.join()).value(), 1);
  EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(Semaphore, TryAcquireTakesFreePermitsOnly) {
  Semaphore semaphore(2);
  auto a = semaphore.try_acquire();
  auto b = semaphore.try_acquire();
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(semaphore.try_acquire().has_value());
  a.reset();
  EXPECT_EQ(semaphore.available_permits(), 1u);
  auto c = semaphore.try_acquire();
  EXPECT_TRUE(c.has_value());
  EXPECT_FALSE(semaphore.try_acquire(2).has_value());
}

TEST(Semaphore, TryAcquireDoesNotJumpTheQueue) {
  asio::io_context io;
  Semaphore semaphore(1);
  auto waiter = spawn(io.get_executor(), [](Semaphore& s) -> Task<std::size_t> {
    auto permit = co_await s.acquire(2);
    co_return permit.count();
  }(semaphore));
  io.poll();
  // The waiter wants 2 permits with 1 free. It takes nothing while it queues, so that permit still
  // counts as available, yet try_acquire() is refused. Adding one makes 2, which serves the
  // waiter.
  EXPECT_EQ(semaphore.available_permits(), 1u);
  EXPECT_FALSE(semaphore.try_acquire().has_value());  // the waiter asked first
  semaphore.add_permits(1);
  EXPECT_EQ(run_until_complete(io, waiter.join()).value(), 2u);
  EXPECT_EQ(semaphore.available_permits(), 2u);  // given back by the guard
}

TEST(Semaphore, ACancelledAcquireHoldsNothing) {
  asio::io_context io;
  VirtualClock clock;
  Semaphore semaphore(0);
  auto r = spawn(io.get_executor(), timeout(clock, 1s, semaphore.acquire()));
  io.poll();
  clock.advance(1s);
  EXPECT_FALSE(run_until_complete(io, r.join())->has_value());
  // Were the timed-out request still queued, this permit would go to it and the count would read
  // 0.
  semaphore.add_permits(1);
  EXPECT_EQ(semaphore.available_permits(), 1u);
}

TEST(CancellationToken, CancelWakesWaitersAndChildren) {
  asio::io_context io;
  CancellationToken parent;
  auto child = parent.child_token();
  auto grandchild = child.child_token();
  auto waiting = spawn(io.get_executor(), grandchild.cancelled());
  io.poll();
  EXPECT_FALSE(waiting.is_finished());
  parent.cancel();
  EXPECT_TRUE(run_until_complete(io, waiting.join()).has_value());
  EXPECT_TRUE(child.is_cancelled());
  // A token derived after the cancellation starts out cancelled; it does not wait for another
  // cancel().
  EXPECT_TRUE(parent.child_token().is_cancelled());
}

TEST(CancellationToken, CancellingAChildLeavesTheParent) {
  CancellationToken parent;
  auto child = parent.child_token();
  child.cancel();
  EXPECT_TRUE(child.is_cancelled());
  EXPECT_FALSE(parent.is_cancelled());
}

}  // namespace
}  // namespace base
