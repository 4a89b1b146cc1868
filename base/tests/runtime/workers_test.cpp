// The runtime's worker threads: every function posted runs, from any thread and at any moment a
// worker may be parking; idle workers are woken newest first; shutdown with idle or busy workers.

#include <gtest/gtest.h>

#include <asio/defer.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "base/runtime/detail/worker_pool.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"

namespace base {
namespace {

// Posts from many outside threads, from the workers themselves (as new work and as
// continuations) and spawned tasks, all at once: each runs exactly once.
// Each case with the idle spin off and on: a spinning worker is woken by nobody.
struct PoolCase {
  std::size_t workers;
  std::chrono::microseconds spin;
};
constexpr PoolCase kPools[] = {{1, std::chrono::microseconds(0)},
                               {3, std::chrono::microseconds(0)},
                               {8, std::chrono::microseconds(0)},
                               {1, std::chrono::microseconds(500)},
                               {3, std::chrono::microseconds(500)},
                               {8, std::chrono::microseconds(500)}};

RuntimeOptions options_of(const PoolCase& c) {
  return RuntimeOptions{.worker_threads = c.workers, .idle_spin = c.spin, .blocking_threads = 1};
}

TEST(Workers, EveryFunctionPostedFromAnyThreadRunsOnce) {
  for (const PoolCase& c : kPools) {
    SCOPED_TRACE(::testing::Message() << c.workers << " workers, spin " << c.spin.count());
    Runtime runtime(options_of(c));
    constexpr int kPosters = 8;
    constexpr int kEach = 2000;
    // Each outside post also posts one more from its worker, alternately as new work and as a
    // continuation, and every tenth spawns a task.
    constexpr int kTotal = kPosters * kEach * 2 + kPosters * kEach / 10;
    std::vector<std::atomic<int>> runs(kTotal);
    std::latch done(kTotal);
    auto executor = runtime.executor();
    auto mark = [&](int i) {
      runs[i].fetch_add(1);
      done.count_down();
    };
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
      posters.emplace_back([&, p] {
        for (int k = 0; k < kEach; ++k) {
          int i = p * kEach + k;
          asio::post(executor, [&, i, executor] {
            mark(i);
            int second = kPosters * kEach + i;
            if (i % 2) {
              asio::post(executor, [&, second] { mark(second); });
            } else {
              asio::defer(executor, [&, second] { mark(second); });
            }
            if (i % 10 == 0) {
              int third = 2 * kPosters * kEach + i / 10;
              spawn(executor, [](std::function<void()> f) -> Task<void> {
                f();
                co_return;
              }([&, third] { mark(third); })).detach();
            }
          });
        }
      });
    }
    for (auto& t : posters) t.join();
    done.wait();
    for (int i = 0; i < kTotal; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
  }
}

// One post at a time into an idle runtime, each the moment the last one has run: the worker
// that ran it is on its way to park when the next arrives, which is where a wake-up gets lost.
TEST(Workers, APostWhileTheWorkersParkIsNeverLost) {
  for (const PoolCase& c : kPools) {
    SCOPED_TRACE(::testing::Message() << c.workers << " workers, spin " << c.spin.count());
    Runtime runtime(options_of(c));
    for (int i = 0; i < 3000; ++i) {
      std::promise<void> ran;
      asio::post(runtime.executor(), [&] { ran.set_value(); });
      ran.get_future().get();
    }
  }
}

// With every worker parked, a post goes to the one that parked last (the one that ran the last
// function), not to the one that has slept longest: calls made one after another, as a page's
// commands are, all land on one warm thread.
TEST(Workers, APostWakesTheWorkerThatParkedLast) {
  asio::io_context io;
  auto& pool = asio::make_service<detail::WorkerPool>(io, std::chrono::microseconds(0));
  std::optional<asio::any_io_executor> work(
      asio::require(detail::WorkerExecutor(pool), asio::execution::outstanding_work.tracked));
  constexpr std::size_t kWorkers = 4;
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < kWorkers; ++i) workers.emplace_back([&] { pool.run(); });
  auto all_parked = [&] {
    while (pool.parked() != kWorkers) std::this_thread::yield();
  };
  all_parked();
  std::set<std::thread::id> used;
  for (int i = 0; i < 200; ++i) {
    std::promise<std::thread::id> ran;
    asio::post(detail::WorkerExecutor(pool), [&] { ran.set_value(std::this_thread::get_id()); });
    used.insert(ran.get_future().get());
    all_parked();
  }
  EXPECT_EQ(used.size(), 1u);
  work.reset();
  for (auto& t : workers) t.join();
  EXPECT_TRUE(pool.stopped());
}

// A spinner the system has taken off its core (here: held in the pause hook) is not counted on:
// a post made meanwhile wakes a parked worker instead of waiting for the spinner to run again.
std::atomic<bool> spinner_held{false};
std::atomic<bool> spinner_in_pause{false};

void hold_spinner() {
  while (spinner_held.load()) {
    spinner_in_pause.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(Workers, APostDoesNotWaitForASpinnerThatWasPreempted) {
  asio::io_context io;
  // A spin far longer than the test, so the spinner would still be spinning when it resumed.
  auto& pool = asio::make_service<detail::WorkerPool>(io, std::chrono::seconds(30));
  std::optional<asio::any_io_executor> work(
      asio::require(detail::WorkerExecutor(pool), asio::execution::outstanding_work.tracked));
  std::vector<std::thread> workers;
  for (int i = 0; i < 2; ++i) workers.emplace_back([&] { pool.run(); });
  auto run_one = [&] {
    auto ran = std::make_shared<std::promise<void>>();
    asio::post(detail::WorkerExecutor(pool), [ran] { ran->set_value(); });
    return ran->get_future();
  };
  // Work that comes back quickly makes the worker that runs out of it spin, and the spinner is
  // held as soon as it looks at the queue.
  spinner_in_pause.store(false);
  spinner_held.store(true);
  detail::WorkerPool::spin_pause_for_testing.store(&hold_spinner);
  for (int i = 0; i < 1000 && !spinner_in_pause.load(); ++i) {
    if (run_one().wait_for(std::chrono::seconds(5)) != std::future_status::ready) break;
  }
  EXPECT_TRUE(spinner_in_pause.load());
  std::this_thread::sleep_for(std::chrono::milliseconds(2));

  auto held = run_one();
  EXPECT_EQ(held.wait_for(std::chrono::seconds(5)), std::future_status::ready);

  spinner_held.store(false);
  detail::WorkerPool::spin_pause_for_testing.store(nullptr);
  held.wait();
  work.reset();
  pool.stop();
  for (auto& t : workers) t.join();
}

// A function that keeps posting itself as a continuation does not starve work posted from
// outside: the queue is served in order.
TEST(Workers, ASelfPostingLoopDoesNotStarveOtherWork) {
  Runtime runtime(RuntimeOptions{.worker_threads = 1, .blocking_threads = 1});
  std::atomic<bool> stop{false};
  std::promise<void> loop_ended;
  auto executor = runtime.executor();
  std::function<void()> loop = [&] {
    if (stop.load()) {
      loop_ended.set_value();
      return;
    }
    asio::defer(executor, loop);
  };
  asio::post(executor, loop);
  std::promise<void> other;
  asio::post(executor, [&] {
    stop.store(true);
    other.set_value();
  });
  other.get_future().get();
  loop_ended.get_future().get();
}

// With one worker, functions posted from one thread run in the order they were posted.
TEST(Workers, OneWorkerRunsPostsInOrder) {
  Runtime runtime(RuntimeOptions{.worker_threads = 1, .blocking_threads = 1});
  std::vector<int> order;
  std::promise<void> done;
  for (int i = 0; i < 1000; ++i) {
    asio::post(runtime.executor(), [&, i] {
      order.push_back(i);
      if (i == 999) done.set_value();
    });
  }
  done.get_future().get();
  ASSERT_EQ(order.size(), 1000u);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

// Idle workers are parked; shutdown wakes them at once rather than waiting out the grace (an
// hour here, so a shutdown that waited for it would hang the test).
TEST(Workers, ShutdownWithIdleWorkersEndsThem) {
  for (int round = 0; round < 100; ++round) {
    // Half the rounds with a long spin, so that shutdown meets a spinning worker too (and ends
    // its spin).
    Runtime runtime(RuntimeOptions{.worker_threads = 4,
                                   .idle_spin = std::chrono::microseconds(round % 2 ? 50000 : 0),
                                   .blocking_threads = 1,
                                   .shutdown_grace = std::chrono::hours(1)});
    for (int i = 0; i < 3; ++i) {
      std::promise<void> ran;
      asio::post(runtime.executor(), [&] { ran.set_value(); });
      ran.get_future().get();
    }
    runtime.shutdown();
    EXPECT_TRUE(executor_stopped(runtime.executor()));
  }
}

// A task sleeping on a timer (pending on the timer thread) is aborted by shutdown and unwinds on
// a worker; the workers then end without waiting out the grace.
TEST(Workers, ShutdownAbortsATaskWaitingOnATimer) {
  Runtime runtime(RuntimeOptions{.worker_threads = 2,
                                 .blocking_threads = 1,
                                 .shutdown_grace = std::chrono::hours(1)});
  std::promise<void> waiting;
  std::atomic<bool> unwound_on_worker{false};
  auto handle = spawn(runtime, [](Runtime& rt, std::promise<void>& waiting,
                                  std::atomic<bool>& unwound) -> Task<void> {
    struct OnUnwind {
      Runtime& rt;
      std::atomic<bool>& unwound;
      ~OnUnwind() { unwound = rt.on_worker_thread(); }
    } on_unwind{rt, unwound};
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
    waiting.set_value();
    co_await timer.async_wait(asio::use_awaitable);
  }(runtime, waiting, unwound_on_worker));
  waiting.get_future().get();
  runtime.shutdown();
  EXPECT_TRUE(handle.is_finished());
  EXPECT_TRUE(unwound_on_worker.load());
}

// A shutdown while a worker is busy and more is queued: the queued functions never run, and
// they are destroyed (nothing they hold leaks) when the runtime goes.
TEST(Workers, FunctionsStillQueuedAtShutdownAreDestroyedUnrun) {
  auto token = std::make_shared<int>(0);
  std::atomic<int> ran{0};
  {
    Runtime runtime(RuntimeOptions{.worker_threads = 1,
                                   .blocking_threads = 1,
                                   .shutdown_grace = std::chrono::milliseconds(0)});
    std::promise<void> started;
    std::promise<void> release;
    auto released = release.get_future().share();
    asio::post(runtime.executor(), [&started, released] {
      started.set_value();
      released.wait();
    });
    started.get_future().get();
    for (int i = 0; i < 100; ++i) {
      asio::post(runtime.executor(), [token, &ran] { ++ran; });
    }
    EXPECT_EQ(token.use_count(), 101);
    std::thread stopper([&] { runtime.shutdown(); });
    // The grace is zero, so shutdown stops the workers; the busy one ends after its function.
    while (!executor_stopped(runtime.executor())) std::this_thread::yield();
    release.set_value();
    stopper.join();
  }
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(token.use_count(), 1);
}

}  // namespace
}  // namespace base
