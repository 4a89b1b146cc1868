/*
 * Starts coroutines as tasks and checks how their end reaches the join: as a value, an abort or an
 * exception's message. The Spawn tests use a bare io_context in the test thread, where poll()
 * takes a task to its suspension and run_until_complete() drives it to the end; the Runtime tests
 * use worker threads instead. Channel ends moved into a coroutine serve as probes: once its frame
 * is destroyed, the other end reports closed.
 */
#include "base/runtime/spawn.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <stdexcept>

#include "base/runtime/mpsc.hpp"
#include "base/runtime/oneshot.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "base/runtime/time.hpp"

namespace base {
namespace {

using namespace std::chrono_literals;
using testing::run_until_complete;

TEST(Spawn, JoinGivesTheValue) {
  asio::io_context io;
  auto handle = spawn(io.get_executor(), []() -> Task<int> { co_return 42; }());
  auto result = run_until_complete(io, handle.join());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 42);
}

TEST(Spawn, AbortWakesASleepingTask) {
  asio::io_context io;
  bool after_sleep = false;
  // The flag is passed as a parameter, not captured: a coroutine keeps its parameters in its
  // frame, while captures live in the lambda object, a temporary that is gone once this statement
  // ends.
  auto handle = spawn(io.get_executor(), [](bool& after) -> Task<void> {
    co_await sleep(1h);
    after = true;
  }(after_sleep));
  io.poll();  // the task is now parked in its timer
  handle.abort();
  auto result = run_until_complete(io, handle.join());
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().aborted());
  EXPECT_FALSE(after_sleep);
}

TEST(Spawn, AbortWakesATaskWaitingOnAChannelAndFreesIt) {
  asio::io_context io;
  auto [tx, rx] = mpsc::unbounded_channel<int>();
  auto handle = spawn(io.get_executor(), [](mpsc::Receiver<int> rx) -> Task<int> {
    auto v = co_await rx.recv();
    co_return v.value_or(-1);
  }(std::move(rx)));
  io.poll();
  EXPECT_FALSE(tx.is_closed());
  handle.abort();
  auto result = run_until_complete(io, handle.join());
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().aborted());
  // The coroutine unwound: its receiver is gone, so the channel is closed for the sender.
  EXPECT_TRUE(tx.is_closed());
}

TEST(Spawn, AbortBeforeTheTaskRunsSkipsItsBody) {
  asio::io_context io;
  bool ran_past_first_await = false;
  auto handle = spawn(io.get_executor(), [](bool& ran) -> Task<void> {
    co_await sleep(0ms);
    ran = true;
  }(ran_past_first_await));
  // No poll() comes before the abort, so the zero sleep cannot have completed and the line after
  // it must not run.
  handle.abort();
  auto result = run_until_complete(io, handle.join());
  EXPECT_FALSE(result.has_value());
  EXPECT_FALSE(ran_past_first_await);
}

TEST(Spawn, AFailingTaskReportsFailedNotAborted) {
  asio::io_context io;
  auto handle = spawn(io.get_executor(), []() -> Task<int> {
    throw std::runtime_error("broken invariant");
    // Unreachable, but it makes the lambda a coroutine. Without it the throw would leave the call
    // itself, before spawn() was given a task.
    co_return 0;
  }());
  auto result = run_until_complete(io, handle.join());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, JoinError::Kind::kFailed);
  EXPECT_EQ(result.error().message, "broken invariant");
}

TEST(Spawn, DroppingTheHandleDetachesTheTask) {
  asio::io_context io;
  auto [tx, rx] = oneshot::channel<int>();
  {
    // The handle dies at the end of this block while the task still has to sleep and send, so the
    // 7 arrives only if the task runs on without it.
    auto handle = spawn(io.get_executor(), [](oneshot::Sender<int> tx) -> Task<void> {
      co_await sleep(1ms);
      (void)tx.send(7);
    }(std::move(tx)));
  }
  auto v = run_until_complete(io, rx.recv());
  EXPECT_EQ(v, 7);
}

TEST(Spawn, AbortHandleStopsTheTaskAndReportsFinished) {
  asio::io_context io;
  auto handle = spawn(io.get_executor(), []() -> Task<void> { co_await sleep(1h); }());
  AbortHandle abort = handle.abort_handle();
  handle.detach();
  io.poll();
  EXPECT_FALSE(abort.is_finished());
  abort.abort();
  io.run();  // returns once the aborted task has ended: nothing else holds work
  EXPECT_TRUE(abort.is_finished());
}

TEST(Runtime, ShutdownAbortsTasksParkedForever) {
  auto [tx, rx] = oneshot::channel<int>();
  {
    // The sender stays alive and silent in the test, so the receiver's wait can end only through
    // the shutdown.
    Runtime runtime(RuntimeOptions{.worker_threads = 2, .blocking_threads = 1});
    auto handle = spawn(runtime, [](oneshot::Receiver<int> rx) -> Task<void> {
      (void)co_await rx.recv();
    }(std::move(rx)));
    handle.detach();
    runtime.shutdown();
  }
  // The parked coroutine was unwound, dropping its receiver.
  EXPECT_TRUE(tx.is_closed());
}

TEST(Spawn, DestroyingABareContextFreesTasksParkedForever) {
  auto [tx, rx] = oneshot::channel<int>();
  {
    asio::io_context io;
    // The handle is discarded, so it falls to the destruction of the io_context to free the parked
    // coroutine frame and the receiver in it.
    spawn(io.get_executor(), [](oneshot::Receiver<int> rx) -> Task<void> {
      (void)co_await rx.recv();
    }(std::move(rx)));
    io.poll();
    EXPECT_FALSE(tx.is_closed());
  }
  EXPECT_TRUE(tx.is_closed());
}

TEST(Runtime, TasksRunOnTheWorkerThreads) {
  Runtime runtime(RuntimeOptions{.worker_threads = 3, .blocking_threads = 1});
  EXPECT_FALSE(runtime.on_worker_thread());
  auto on_worker = testing::block_on(runtime, [](Runtime& rt) -> Task<bool> {
    co_await sleep(0ms);
    co_return rt.on_worker_thread() && Runtime::current() == &rt;
  }(runtime));
  EXPECT_TRUE(on_worker);
}

TEST(Runtime, ManyTasksJoinAcrossThreads) {
  Runtime runtime(RuntimeOptions{.worker_threads = 4, .blocking_threads = 1});
  auto total = testing::block_on(runtime, [](Runtime& rt) -> Task<int> {
    std::vector<JoinHandle<int>> handles;
    for (int i = 0; i < 200; ++i) {
      handles.push_back(spawn(rt, [](int i) -> Task<int> {
        co_await sleep(0ms);
        co_return i;
      }(i)));
    }
    int sum = 0;
    // Joining in spawn order works whatever order the tasks finish in. The sum 0 + 1 + ... + 199
    // is 19900, so a lost result would show.
    for (auto& h : handles) sum += (co_await h.join()).value();
    co_return sum;
  }(runtime));
  EXPECT_EQ(total, 199 * 200 / 2);
}

}  // namespace
}  // namespace base
