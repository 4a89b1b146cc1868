// A small function posted to the runtime's workers from an outside thread (as the UI thread
// posts a command) and the time until its effect is seen there. The poster watches for the
// effect without sleeping, so the figure is the pool's alone: the post, the wake or pick-up of a
// worker, and the run. Rounds follow each other back to back, 100 us apart (within a worker's
// idle spin), 1 ms apart (workers parked), and 100 us apart with every core kept busy by other
// threads (a spinner the system preempts must not hold the work up).
#include <benchmark/benchmark.h>

#include <asio/post.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "base/runtime/runtime.hpp"
#include "support/smoke.hpp"

namespace {

using Clock = std::chrono::steady_clock;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// One post and its wait, in microseconds.
double round_trip(const asio::any_io_executor& executor, std::atomic<std::uint64_t>& seen,
                  std::uint64_t n) {
  const auto start = Clock::now();
  asio::post(executor, [&seen, n] { seen.store(n, std::memory_order_release); });
  while (seen.load(std::memory_order_acquire) != n) relax();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct Figures {
  double p50 = 0;
  double p99 = 0;
};

Figures measure(std::chrono::microseconds gap, int rounds) {
  base::Runtime runtime(base::RuntimeOptions{.blocking_threads = 1});
  auto executor = runtime.executor();
  std::atomic<std::uint64_t> seen{0};
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(rounds));
  for (int i = 0; i < rounds + rounds / 10; ++i) {
    if (gap.count() > 0) {
      const auto until = Clock::now() + gap;
      while (Clock::now() < until) relax();
    }
    const double t = round_trip(executor, seen, static_cast<std::uint64_t>(i) + 1);
    if (i >= rounds / 10) us.push_back(t);  // the first tenth warms up
  }
  std::sort(us.begin(), us.end());
  return Figures{us[us.size() / 2], us[us.size() * 99 / 100]};
}

// Keeps every core busy while alive.
class Load {
 public:
  Load() {
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) {
      threads_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) relax();
      });
    }
  }
  ~Load() {
    stop_.store(true);
    for (auto& t : threads_) t.join();
  }
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void BM_PostRoundTrip(benchmark::State& state) {
  base::Runtime runtime(base::RuntimeOptions{.blocking_threads = 1});
  auto executor = runtime.executor();
  std::atomic<std::uint64_t> seen{0};
  std::uint64_t n = 0;
  for (auto _ : state) round_trip(executor, seen, ++n);
}
BENCHMARK(BM_PostRoundTrip);

void print_summary() {
  using std::chrono::microseconds;
  const Figures back = measure(microseconds(0), bench::sized(20000, 200));
  const Figures spun = measure(microseconds(100), bench::sized(10000, 100));
  const Figures parked = measure(microseconds(1000), bench::sized(2000, 20));
  Figures loaded;
  {
    Load load;
    loaded = measure(microseconds(100), bench::sized(10000, 100));
  }
  std::fprintf(stderr,
               "SUMMARY runtime: post-p50-us=%.1f post-p99-us=%.1f spin-p50-us=%.1f "
               "spin-p99-us=%.1f parked-p50-us=%.1f parked-p99-us=%.1f loaded-p50-us=%.1f "
               "loaded-p99-us=%.1f\n",
               back.p50, back.p99, spun.p50, spun.p99, parked.p50, parked.p99, loaded.p50,
               loaded.p99);
}

}  // namespace

int main(int argc, char** argv) {
  bench::BenchmarkArgs args(argc, argv);
  benchmark::Initialize(args.argc(), args.argv());
  if (benchmark::ReportUnrecognizedArguments(*args.argc(), args.argv())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  return 0;
}
