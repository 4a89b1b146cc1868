// The memory of queued functions: a small function posted to the workers, once the pool has run
// for a while, costs no heap allocation; larger ones, and more small ones in flight than the
// pool keeps nodes for, still run exactly once and are destroyed exactly once, also when they
// are destroyed unrun (the pool stopped, shut down, or gone with them queued).
//
// This file replaces the global operator new of the test binary, to count the allocations a
// post makes while `counting` is on.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "base/runtime/detail/worker_pool.hpp"

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> allocations{0};

void* counted(std::size_t size, std::size_t align) {
  if (counting.load(std::memory_order_relaxed)) {
    allocations.fetch_add(1, std::memory_order_relaxed);
  }
  if (size == 0) size = 1;
  void* p = align <= alignof(std::max_align_t)
                ? std::malloc(size)
                : std::aligned_alloc(align, (size + align - 1) / align * align);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

// Every form, so that whatever this binary allocates with one form and frees with another
// meets the same pair of malloc and free.
void* operator new(std::size_t size) {
  return counted(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size) {
  return counted(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, std::align_val_t align) {
  return counted(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return counted(size, static_cast<std::size_t>(align));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted(size, alignof(std::max_align_t));
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  try {
    return counted(size, static_cast<std::size_t>(align));
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return operator new(size, align, std::nothrow);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace base {
namespace {

using detail::WorkerExecutor;
using detail::WorkerPool;

// A pool run by `workers` threads of the test until destroyed.
class RunningPool {
 public:
  explicit RunningPool(std::size_t workers, std::chrono::microseconds spin)
      : pool_(asio::make_service<WorkerPool>(io_, spin)),
        work_(asio::require(WorkerExecutor(pool_), asio::execution::outstanding_work.tracked)) {
    for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { pool_.run(); });
    // Every worker has started (and made its wait slot) once all have parked.
    while (pool_.parked() != workers) std::this_thread::yield();
  }
  ~RunningPool() {
    work_.reset();
    for (auto& t : threads_) t.join();
  }
  RunningPool(const RunningPool&) = delete;
  RunningPool& operator=(const RunningPool&) = delete;

  WorkerExecutor executor() { return WorkerExecutor(pool_); }

 private:
  asio::io_context io_;
  WorkerPool& pool_;
  std::optional<WorkerExecutor> work_;
  std::vector<std::thread> threads_;
};

// Posts `f` and waits until it has run, without allocating.
template <typename F>
void post_and_wait(WorkerExecutor executor, std::atomic<int>& done, F f) {
  const int before = done.load();
  asio::post(executor, [&done, f]() mutable {
    f();
    done.fetch_add(1, std::memory_order_release);
  });
  while (done.load(std::memory_order_acquire) == before) std::this_thread::yield();
}

TEST(PostAllocation, ASmallPostAfterWarmUpAllocatesNothing) {
  struct Case {
    std::size_t workers;
    std::chrono::microseconds spin;
  };
  for (const Case& c : {Case{1, std::chrono::microseconds(0)}, Case{4, std::chrono::microseconds(0)},
                        Case{4, std::chrono::microseconds(500)}}) {
    SCOPED_TRACE(::testing::Message() << c.workers << " workers, spin " << c.spin.count());
    RunningPool pool(c.workers, c.spin);
    std::atomic<int> done{0};
    std::array<char, 64> payload{};  // a handler of a typical size: a few pointers and values
    std::atomic<std::size_t> sum{0};
    auto small = [&sum, payload] { sum.fetch_add(payload.size()); };
    for (int i = 0; i < 100; ++i) post_and_wait(pool.executor(), done, small);

    allocations.store(0);
    counting.store(true);
    for (int i = 0; i < 1000; ++i) post_and_wait(pool.executor(), done, small);
    counting.store(false);
    EXPECT_EQ(allocations.load(), 0u);
    EXPECT_EQ(sum.load(), 1100u * payload.size());
  }
}

// Functions that hold a counted resource: each runs once and lets it go once, whether it ran or
// was destroyed unrun, small or large, with more of them queued at once than there are nodes.
struct Held {
  std::shared_ptr<int> token;
  std::atomic<int>* runs;
};

template <std::size_t kBytes>
struct Sized {
  Held held;
  std::array<char, kBytes> pad{};
  void operator()() const { held.runs->fetch_add(1); }
};

template <std::size_t kBytes>
void post_many_then(std::size_t n, bool run) {
  auto token = std::make_shared<int>(0);
  std::atomic<int> runs{0};
  {
    asio::io_context io;
    auto& pool = asio::make_service<WorkerPool>(io, std::chrono::microseconds(0));
    for (std::size_t i = 0; i < n; ++i) {
      asio::post(WorkerExecutor(pool), Sized<kBytes>{Held{token, &runs}});
    }
    EXPECT_EQ(token.use_count(), static_cast<long>(n) + 1);
    if (run) {
      // Every function runs, then the pool finds no work left and returns.
      pool.run();
      EXPECT_EQ(runs.load(), static_cast<int>(n));
    }
    // Unrun ones are destroyed with the pool.
  }
  EXPECT_EQ(token.use_count(), 1);
  if (!run) {
    EXPECT_EQ(runs.load(), 0);
  }
}

TEST(PostAllocation, QueuedFunctionsRunOrAreDestroyedExactlyOnce) {
  for (bool run : {true, false}) {
    SCOPED_TRACE(run ? "run" : "destroyed unrun");
    post_many_then<8>(10, run);
    post_many_then<8>(1000, run);  // more than the nodes: the rest from the heap
    post_many_then<512>(10, run);  // too large for a node
    post_many_then<512>(1000, run);
  }
}

TEST(PostAllocation, APostAfterShutdownIsDestroyedAtOnce) {
  struct Context : asio::io_context {
    using asio::io_context::shutdown;
  };
  auto token = std::make_shared<int>(0);
  std::atomic<int> runs{0};
  Context io;
  auto& pool = asio::make_service<WorkerPool>(io, std::chrono::microseconds(0));
  asio::post(WorkerExecutor(pool), Sized<8>{Held{token, &runs}});
  io.shutdown();  // destroys the queued one
  EXPECT_EQ(token.use_count(), 1);
  asio::post(WorkerExecutor(pool), Sized<8>{Held{token, &runs}});
  asio::post(WorkerExecutor(pool), Sized<512>{Held{token, &runs}});
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_EQ(runs.load(), 0);
}

// Many threads post small functions to several pools at once, each function posting another
// from its worker, so that nodes are taken and given back on every side concurrently: each
// function runs exactly once.
TEST(PostAllocation, NodesSharedByPoolsAndThreadsServeEachFunctionOnce) {
  constexpr int kPools = 3;
  constexpr int kPosters = 6;
  constexpr int kEach = 3000;
  std::vector<std::atomic<int>> runs(static_cast<std::size_t>(kPosters * kEach * 2));
  std::atomic<int> done{0};
  {
    std::vector<std::unique_ptr<RunningPool>> pools;
    for (int p = 0; p < kPools; ++p) {
      pools.push_back(std::make_unique<RunningPool>(2, std::chrono::microseconds(p * 200)));
    }
    std::vector<std::thread> posters;
    for (int t = 0; t < kPosters; ++t) {
      posters.emplace_back([&, t] {
        for (int k = 0; k < kEach; ++k) {
          const int i = t * kEach + k;
          auto executor = pools[static_cast<std::size_t>(i % kPools)]->executor();
          asio::post(executor, [&, i, executor] {
            runs[static_cast<std::size_t>(i)].fetch_add(1);
            done.fetch_add(1);
            const int second = kPosters * kEach + i;
            asio::post(executor, [&, second] {
              runs[static_cast<std::size_t>(second)].fetch_add(1);
              done.fetch_add(1);
            });
          });
        }
      });
    }
    for (auto& t : posters) t.join();
    while (done.load() != kPosters * kEach * 2) std::this_thread::yield();
  }
  for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
}

}  // namespace
}  // namespace base
