// Parsing and serialising the kinds of URLs the messenger handles all day: homeserver API paths
// with percent-encoded identifiers, media URLs with queries, relative references and IDNA hosts.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "base/url/url.hpp"
#include "support/smoke.hpp"

namespace {

constexpr std::array<std::string_view, 8> kInputs = {
    "https://matrix.example.org/_matrix/client/v3/rooms/%21abc%3Aexample.org/send/m.room.message/"
    "txn42",
    "https://matrix.example.org/_matrix/client/v3/sync?since=s72594_4483_1934&timeout=30000"
    "&filter=%7B%22room%22%3A%7B%7D%7D",
    "https://matrix.example.org/_matrix/client/v1/media/thumbnail/example.org/AbCdEf?width=96"
    "&height=96&method=crop",
    "tamsi.messenger://open?room_id=%21room%3Aexample.org&thread_root_event_id=%24event",
    "https://user:secret@[2001:db8::1]:8448/path/../other/./file.txt#fragment",
    "HTTPS://Bücher.Example/Straße?q=ä",
    "https://wexel.example.com/api/v1/task-items/123/comments?page=1&pageSize=20",
    "file:///home/user/Downloads/report%20final.pdf",
};

std::size_t total_bytes() {
  std::size_t n = 0;
  for (auto s : kInputs) n += s.size();
  return n;
}

void BM_ParseAndSerialise(benchmark::State& state) {
  for (auto _ : state) {
    for (auto input : kInputs) {
      auto url = base::url::Url::parse(input);
      benchmark::DoNotOptimize(url);
      if (url) {
        auto href = url->href();
        benchmark::DoNotOptimize(href);
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kInputs.size()));
}
BENCHMARK(BM_ParseAndSerialise);

void BM_ResolveRelative(benchmark::State& state) {
  auto base = base::url::Url::parse("https://matrix.example.org/_matrix/client/v3/rooms/");
  for (auto _ : state) {
    auto url = base::url::Url::parse("../../media/v3/download/example.org/AbCdEf?x=1", &*base);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ResolveRelative);

// One summary line for `make bench`: nanoseconds per URL parsed and serialised, measured
// outside Google Benchmark's own loop so the figure does not depend on its reporter.
void print_summary() {
  const int kRounds = bench::sized(20000, 200);
  auto start = std::chrono::steady_clock::now();
  std::size_t ok = 0;
  for (int i = 0; i < kRounds; ++i) {
    for (auto input : kInputs) {
      auto url = base::url::Url::parse(input);
      if (url) {
        ok += url->href().size() > 0;
      }
    }
  }
  auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start);
  double per_url = ns.count() / (kRounds * static_cast<double>(kInputs.size()));
  double mb_s = (kRounds * static_cast<double>(total_bytes())) / (ns.count() / 1e9) / 1e6;
  std::fprintf(stderr, "SUMMARY url: parse-serialise-ns=%.0f mb-per-s=%.1f parsed=%zu\n", per_url,
               mb_s, ok);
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
