#pragma once
// The smoke run: `make test` runs every benchmark once at a small size (TOVRA_BENCH_SMOKE=1, set
// by `scripts/bench.sh --smoke`) to see that each still runs through and prints its summary line;
// its figures mean little (bench_streams judges one: how its latency grows with the room count).
// `make bench` runs the full sizes.

#include <cstdlib>
#include <cstring>
#include <vector>

namespace bench {

inline bool smoke_run() {
  const char* v = std::getenv("TOVRA_BENCH_SMOKE");
  return v && *v && std::strcmp(v, "0") != 0;
}

// `full` in a measuring run, `small` in the smoke run.
template <class T>
T sized(T full, T small) {
  return smoke_run() ? small : full;
}

// The program's arguments as Google Benchmark is given them: in the smoke run each of its
// benchmarks runs for a moment only.
class BenchmarkArgs {
 public:
  BenchmarkArgs(int argc, char** argv) : args_(argv, argv + argc) {
    if (smoke_run()) args_.push_back(min_time_);
    argc_ = static_cast<int>(args_.size());
    args_.push_back(nullptr);
  }
  BenchmarkArgs(const BenchmarkArgs&) = delete;
  BenchmarkArgs& operator=(const BenchmarkArgs&) = delete;
  int* argc() { return &argc_; }
  char** argv() { return args_.data(); }

 private:
  char min_time_[32] = "--benchmark_min_time=0.001";
  std::vector<char*> args_;
  int argc_ = 0;
};

}  // namespace bench
