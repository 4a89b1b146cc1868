/*
 * Checks on which thread a function runs when a coroutine sends it elsewhere, and where the
 * coroutine resumes. on_main() queues work that runs when the test pumps ManualMainThread, so the
 * test thread plays the main thread; blocking() uses a pool tied to the caller's execution
 * context. Both skip a function whose task is aborted before the function starts.
 */
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <atomic>
#include <latch>
#include <thread>

#include "base/runtime/blocking.hpp"
#include "base/runtime/on_main.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"

namespace base {
namespace {

using testing::ManualMainThread;

TEST(OnMain, RunsOnTheMainThreadAndResumesOnAWorker) {
  ManualMainThread main;
  Runtime runtime(RuntimeOptions{.worker_threads = 2, .blocking_threads = 1});
  struct Seen {
    bool fn_on_main = false;
    bool resumed_on_worker = false;
    int value = 0;
  };
  auto handle = spawn(runtime, [](MainThread& m, Runtime& rt) -> Task<Seen> {
    Seen seen;
    seen.value = co_await on_main(m, [&] {
      seen.fn_on_main = m.is_main_thread();
      return 41 + 1;
    });
    seen.resumed_on_worker = rt.on_worker_thread();
    co_return seen;
  }(main, runtime));
  // The function stays queued until this call runs it, so it has to come before block_on(): the
  // task cannot finish while its function is pending.
  EXPECT_EQ(main.wait_and_run(), 1u);
  auto seen = testing::block_on(runtime, handle.join()).value();
  EXPECT_TRUE(seen.fn_on_main);
  EXPECT_TRUE(seen.resumed_on_worker);
  EXPECT_EQ(seen.value, 42);
}

TEST(OnMain, AbortBeforeTheMainThreadRunsItSkipsTheFunction) {
  asio::io_context io;
  ManualMainThread main;
  bool ran = false;
  auto handle = spawn(io.get_executor(), on_main(main, [&] { ran = true; }));
  io.poll();
  EXPECT_EQ(main.pending(), 1u);
  handle.abort();
  auto result = testing::run_until_complete(io, handle.join());
  EXPECT_FALSE(result.has_value());
  main.run_pending();
  EXPECT_FALSE(ran);
}

TEST(Blocking, RunsOffTheWorkerThreadsAndResumesOnOne) {
  Runtime runtime(RuntimeOptions{.worker_threads = 2, .blocking_threads = 2});
  struct Seen {
    // Starts as true, so that the expected false proves the function ran and wrote it.
    bool fn_on_worker = true;
    bool fn_on_pool = false;
    bool resumed_on_worker = false;
  };
  auto seen = testing::block_on(runtime, [](Runtime& rt) -> Task<Seen> {
    Seen seen;
    co_await blocking(rt, [&] {
      seen.fn_on_worker = rt.on_worker_thread();
      seen.fn_on_pool = blocking_pool(rt).on_pool_thread();
    });
    seen.resumed_on_worker = rt.on_worker_thread();
    co_return seen;
  }(runtime));
  EXPECT_FALSE(seen.fn_on_worker);
  EXPECT_TRUE(seen.fn_on_pool);
  EXPECT_TRUE(seen.resumed_on_worker);
}

TEST(Blocking, FindsThePoolOfTheCallersContext) {
  Runtime runtime(RuntimeOptions{.worker_threads = 1, .blocking_threads = 1});
  auto on_pool = testing::block_on(runtime, [](Runtime& rt) -> Task<bool> {
    co_return co_await blocking([&] { return blocking_pool(rt).on_pool_thread(); });
  }(runtime));
  EXPECT_TRUE(on_pool);

  asio::io_context io;  // a bare context gets a pool of its own
  auto id = testing::run_until_complete(io, blocking([] { return std::this_thread::get_id(); }));
  EXPECT_NE(id, std::this_thread::get_id());
}

TEST(Blocking, AbortBeforeItStartsSkipsTheFunction) {
  asio::io_context io;
  BlockingPool& pool = blocking_pool(io);  // two threads: occupy both
  // The first latch holds both pool threads, the second tells the test that both are held. Only
  // then is the next function certain to stay queued until after the abort; with a free thread it
  // could run at once.
  std::latch release(1);
  std::latch busy(2);
  for (int i = 0; i < 2; ++i) {
    pool.post([&] {
      busy.count_down();
      release.wait();
    });
  }
  busy.wait();
  std::atomic<bool> ran = false;
  auto handle = spawn(io.get_executor(), blocking([&] { ran = true; }));
  io.poll();
  handle.abort();
  auto result = testing::run_until_complete(io, handle.join());
  EXPECT_FALSE(result.has_value());
  release.count_down();
  // Joining before the check gives a function still in the queue its chance to run, so `ran` is
  // not read too early. The release has to come first, since the two occupying functions end only
  // after it.
  pool.join();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace base
