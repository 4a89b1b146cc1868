// Applies a 500-room initial /v3/sync response the way the client does on first login: parses it
// into the sync model, opens a fresh passphrase-encrypted state store in a temporary folder,
// applies the response through the base layer and reads back the room list with names and unread
// counts. Each measured run is a process of its own (this program started again with
// --apply-one), so that its peak memory belongs to that one apply; opening the store (whose key
// derivation takes memory of its own) is timed and measured apart from the apply. The floor is
// the same bytes parsed, and nothing more, by simdjson's DOM parser, warm, in the process of each
// run right after its apply, so that both sides see the same machine and the same load. Beside it
// stands serde_json's typed parse of the text, in short passes that alternate with the runs.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mxc/base/base_client.hpp"
#include "mxc/base/push_rules.hpp"
#include "mxc/store/state_store.hpp"
#include "mxc/types/sync.hpp"
#include "simdjson_floor.hpp"
#include "support/smoke.hpp"
#include "sync_response.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kApplyOneFlag = "--apply-one";
// Writes the generated response to a file and stops, so that one apply can be profiled alone:
// `bench_sync --write-response F`, then `perf record bench_sync --apply-one F STORE_FOLDER`.
constexpr const char* kWriteResponseFlag = "--write-response";
const int kRuns = bench::sized(5, 1);
// Parses of serde_json after each run, so that both sides see the same load on the machine.
const int kFloorIterationsPerRun = bench::sized(3, 1);
// Warm simdjson parses after each apply, in its process.
const int kSimdjsonIterationsPerRun = bench::sized(9, 1);
// Google Benchmark's minimum time of the parse and the push rules.
const double kMinSeconds = bench::sized(1.0, 0.001);
// The client keeps its store key as a passphrase in the secret service.
constexpr const char* kPassphrase = "bench-sync store passphrase";

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

std::optional<std::string> slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const bench_sync::GeneratedSync& response() {
  static const bench_sync::GeneratedSync g = bench_sync::generate_initial_sync();
  return g;
}

// Our parse alone, the part of the apply that the floor also does.
void BM_ParseSyncResponse(benchmark::State& state) {
  const std::string& text = response().json;
  for (auto _ : state) {
    auto parsed = mxc::parse_sync_response(text);
    if (!parsed) state.SkipWithError(parsed.error().message.c_str());
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseSyncResponse)->Unit(benchmark::kMillisecond)->MinTime(kMinSeconds);

// The push rules of the account (the response's m.push_rules) over every timeline event of every
// joined room, as the apply evaluates them: one evaluator per room, the own display name set.
void BM_EvaluatePushRules(benchmark::State& state) {
  auto parsed = mxc::parse_sync_response(response().json);
  if (!parsed) {
    state.SkipWithError(parsed.error().message.c_str());
    return;
  }
  std::optional<mxc::PushRuleSet> rules;
  for (const mxc::Event& e : parsed->account_data.events) {
    if (e.type() == "m.push_rules") rules = mxc::PushRuleSet::from_account_data(e.content());
  }
  if (!rules) {
    state.SkipWithError("the response has no m.push_rules");
    return;
  }
  mxc::PushContext context;
  context.own_user_id = bench_sync::kOwnUserId;
  context.own_display_name = "Alex Morgan";
  context.member_count = 20;
  std::size_t events = 0, notified = 0;
  for (auto _ : state) {
    for (const auto& [room_id, room] : parsed->rooms.join) {
      mxc::PushRuleSet::RoomEvaluator evaluator(*rules, room_id, context);
      for (const mxc::Event& e : room.timeline.events) {
        auto actions = evaluator.evaluate(e, 0);
        notified += actions && actions->notify;
        ++events;
      }
    }
  }
  benchmark::DoNotOptimize(notified);
  state.counters["events"] = static_cast<double>(events) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EvaluatePushRules)->Unit(benchmark::kMillisecond)->MinTime(kMinSeconds);

// ---- one measured apply, in its own process ----

struct RoomRow {
  std::string name;
  std::uint64_t notifications = 0, highlights = 0, latest_ts = 0;
};

int fail(const char* what, const std::string& why) {
  std::fprintf(stderr, "bench_sync: %s: %s\n", what, why.c_str());
  return 1;
}

// The peak resident size of this process image, in KiB (VmHWM). Unlike ru_maxrss it starts
// afresh at exec, and it can be reset, so that the peak of one step can be told from another's.
long peak_rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

bool reset_peak_rss() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

// Applies the response once and prints one line of key=value figures on standard output.
int apply_one(const fs::path& response_file, const fs::path& store_folder) {
  auto text = slurp(response_file);
  if (!text) return fail("reading the response", response_file.string());

  // The store as the client builder opens it: a private folder, the key from a passphrase.
  auto t0 = Clock::now();
  std::error_code ec;
  fs::create_directories(store_folder, ec);
  if (ec) return fail("creating the store folder", ec.message());
  fs::permissions(store_folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  auto opened = mxc::store::StateStore::open(store_folder / "matrix-sdk-state.sqlite3",
                                             mxc::store::Passphrase{kPassphrase});
  if (!opened) return fail("opening the store", opened.error().message);
  std::shared_ptr<mxc::store::StateStore> store(std::move(*opened));
  mxc::BaseClient base(store, bench_sync::kOwnUserId);
  // As the client does: the batch goes to the store's writer thread.
  base.hand_off_sync_writes(true);
  if (auto loaded = base.load(); !loaded) return fail("loading the store", loaded.error().message);
  double open_ms = ms_since(t0);
  // The key derivation's memory is given back once the store is open; the apply's peak is
  // measured from here.
  long open_peak_kb = peak_rss_kb();
  bool apply_peak_alone = reset_peak_rss();

  t0 = Clock::now();
  auto parsed = mxc::parse_sync_response(*text);
  if (!parsed) return fail("parsing the response", parsed.error().message);
  double parse_ms = ms_since(t0);

  t0 = Clock::now();
  auto changes = base.receive_sync_response(*parsed);
  if (!changes) return fail("applying the response", changes.error().message);
  double apply_ms = ms_since(t0);

  // The room list as a client shows it: most recent first, with names and unread counts.
  t0 = Clock::now();
  std::vector<RoomRow> rows;
  std::size_t named = 0;
  for (const mxc::RoomInfo& info : base.rooms()) {
    rows.push_back({info.display_name.text, info.unread.notification_count,
                    info.unread.highlight_count, info.latest_event_ts.value_or(0)});
    named += info.display_name.kind == mxc::DisplayNameKind::Named;
  }
  std::sort(rows.begin(), rows.end(),
            [](const RoomRow& a, const RoomRow& b) { return a.latest_ts > b.latest_ts; });
  double list_ms = ms_since(t0);

  std::uint64_t notifications = 0, highlights = 0;
  std::size_t unnamed = 0;
  for (const RoomRow& row : rows) {
    notifications += row.notifications;
    highlights += row.highlights;
    unnamed += row.name.empty() || row.name == "Empty Room";
  }

  // What a restarted client reads back: every room info, decrypted, from the store.
  t0 = Clock::now();
  mxc::BaseClient again(store, bench_sync::kOwnUserId);
  if (auto loaded = again.load(); !loaded) {
    return fail("reloading the store", loaded.error().message);
  }
  std::size_t reloaded = again.rooms().size();
  double reload_ms = ms_since(t0);

  long apply_peak_kb = peak_rss_kb();
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  if (!apply_peak_alone || apply_peak_kb < 0) apply_peak_kb = usage.ru_maxrss;
  // The floor, after the peak is taken: its buffers are no part of the apply's memory.
  std::optional<double> simdjson_ms =
      bench_sync::simdjson_parse_ms(*text, kSimdjsonIterationsPerRun);
  std::printf(
      "rooms=%zu reloaded=%zu named=%zu unnamed=%zu notifications=%llu highlights=%llu "
      "parse-ms=%.3f open-ms=%.3f apply-ms=%.3f list-ms=%.3f reload-ms=%.3f peak-kb=%ld "
      "open-peak-kb=%ld maxrss-kb=%ld simdjson-ms=%.3f first=%s\n",
      rows.size(), reloaded, named, unnamed, static_cast<unsigned long long>(notifications),
      static_cast<unsigned long long>(highlights), parse_ms, open_ms, apply_ms, list_ms, reload_ms,
      apply_peak_kb, open_peak_kb, usage.ru_maxrss, simdjson_ms.value_or(-1),
      rows.empty() ? "-" : rows.front().name.c_str());
  return 0;
}

// ---- the parent: runs the children and the floor ----

using Figures = std::map<std::string, std::string>;

Figures parse_figures(const std::string& line) {
  Figures f;
  std::istringstream in(line);
  std::string item;
  while (in >> item) {
    auto eq = item.find('=');
    if (eq != std::string::npos) f[item.substr(0, eq)] = item.substr(eq + 1);
  }
  // The first room's name may hold spaces: keep all of it.
  if (auto p = line.find(" first="); p != std::string::npos) {
    auto v = line.substr(p + 7);
    while (!v.empty() && v.back() == '\n') v.pop_back();
    f["first"] = v;
  }
  return f;
}

double num(const Figures& f, const std::string& key) {
  auto it = f.find(key);
  return it == f.end() ? 0 : std::strtod(it->second.c_str(), nullptr);
}

// Starts this program again to apply the response once; returns its figures.
std::optional<Figures> run_child(const fs::path& response_file, const fs::path& store_folder) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::string a = response_file.string(), b = store_folder.string();
    char* argv[] = {const_cast<char*>("bench_sync"), const_cast<char*>(kApplyOneFlag), a.data(),
                    b.data(), nullptr};
    execv("/proc/self/exe", argv);
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) line.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return parse_figures(line);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One pass of the serde_json floor: its line is "parse-ms <median> rooms <n> events <n> bytes <n>".
struct FloorPass {
  double ms = 0;
  std::size_t rooms = 0, events = 0, bytes = 0;
};

std::optional<FloorPass> floor_pass(const fs::path& response_file, int iterations) {
  const char* peer = TOVRA_SYNC_SERDE_PEER;
  if (!fs::exists(peer)) {
    std::printf("serde_json floor: %s is not built\n", peer);
    return std::nullopt;
  }
  std::string cmd =
      std::string("'") + peer + "' '" + response_file.string() + "' " + std::to_string(iterations);
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  FloorPass f;
  int got = std::fscanf(p, "parse-ms %lf rooms %zu events %zu bytes %zu", &f.ms, &f.rooms,
                        &f.events, &f.bytes);
  int rc = pclose(p);
  if (got != 4 || rc != 0) {
    std::printf("serde_json floor: the peer failed (exit %d)\n", rc);
    return std::nullopt;
  }
  return f;
}

void compare() {
  const auto& g = response();
  std::printf(
      "response: %zu bytes, %zu rooms (%zu named, %zu direct), %zu state and %zu timeline "
      "events, %llu unread (%llu highlights)\n",
      g.json.size(), g.rooms, g.named_rooms, g.direct_rooms, g.state_events, g.timeline_events,
      static_cast<unsigned long long>(g.notification_total),
      static_cast<unsigned long long>(g.highlight_total));

  std::string tmpl = (fs::temp_directory_path() / "tovra_bench_sync.XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    std::fprintf(stderr, "bench_sync: no temporary folder: %s\n", std::strerror(errno));
    std::fprintf(stderr, "SUMMARY sync: apply-ms=n/a simdjson-ms=n/a rooms=%zu\n", g.rooms);
    return;
  }
  fs::path dir = tmpl;
  fs::path response_file = dir / "sync.json";
  std::ofstream(response_file, std::ios::binary) << g.json;

  std::vector<double> total, parse, open, apply, list, reload, peak, open_peak, floor_ms,
      simdjson_ms, per_simdjson;
  bool checked = true;
  bool floor_ok = true;
  std::optional<FloorPass> floor_seen;
  for (int k = 0; k < kRuns; ++k) {
    // The floor's passes alternate with the runs they are compared with.
    if (floor_ok) {
      auto f = floor_pass(response_file, kFloorIterationsPerRun);
      if (!f || f->rooms != g.rooms) {
        if (f) std::printf("serde_json floor: read %zu rooms, expected %zu\n", f->rooms, g.rooms);
        floor_ok = false;
      } else {
        floor_ms.push_back(f->ms);
        floor_seen = f;
      }
    }
    fs::path store = dir / ("store-" + std::to_string(k));
    auto f = run_child(response_file, store);
    std::error_code ec;
    fs::remove_all(store, ec);
    if (!f) {
      std::printf("run %d: the apply failed (see its error above)\n", k + 1);
      checked = false;
      continue;
    }
    std::printf(
        "run %d: open %.1f ms (peak %.1f MB), parse %.1f ms, apply %.1f ms, room list %.2f ms, "
        "reload %.1f ms, peak %.1f MB (ru_maxrss %.1f MB), simdjson %.2f ms; first room \"%s\"\n",
        k + 1, num(*f, "open-ms"), num(*f, "open-peak-kb") / 1024, num(*f, "parse-ms"),
        num(*f, "apply-ms"), num(*f, "list-ms"), num(*f, "reload-ms"), num(*f, "peak-kb") / 1024,
        num(*f, "maxrss-kb") / 1024, num(*f, "simdjson-ms"), (*f)["first"].c_str());
    bool ok = num(*f, "rooms") == g.rooms && num(*f, "reloaded") == g.rooms &&
              num(*f, "named") == g.named_rooms && num(*f, "unnamed") == 0 &&
              num(*f, "notifications") == g.notification_total &&
              num(*f, "highlights") == g.highlight_total;
    if (!ok) {
      std::printf(
          "run %d: the room list does not match the response: rooms %s (reloaded %s) of %zu, "
          "named %s of %zu, unnamed %s, unread %s of %llu, highlights %s of %llu\n",
          k + 1, (*f)["rooms"].c_str(), (*f)["reloaded"].c_str(), g.rooms, (*f)["named"].c_str(),
          g.named_rooms, (*f)["unnamed"].c_str(), (*f)["notifications"].c_str(),
          static_cast<unsigned long long>(g.notification_total), (*f)["highlights"].c_str(),
          static_cast<unsigned long long>(g.highlight_total));
      checked = false;
    }
    parse.push_back(num(*f, "parse-ms"));
    open.push_back(num(*f, "open-ms"));
    apply.push_back(num(*f, "apply-ms"));
    list.push_back(num(*f, "list-ms"));
    reload.push_back(num(*f, "reload-ms"));
    peak.push_back(num(*f, "peak-kb") / 1024);
    open_peak.push_back(num(*f, "open-peak-kb") / 1024);
    // The apply proper: from the response text to the room list. Opening the store is reported
    // on its own, since its cost (the key derivation) does not depend on the response.
    total.push_back(parse.back() + apply.back() + list.back());
    // Each run's apply over the floor measured in its own process.
    if (double floor_run = num(*f, "simdjson-ms"); floor_run > 0) {
      simdjson_ms.push_back(floor_run);
      per_simdjson.push_back(total.back() / floor_run);
    }
  }

  std::optional<double> floor;
  if (floor_ok && floor_seen) {
    floor = median(floor_ms);
    std::printf(
        "serde_json floor: %.2f ms median of %zu passes of %d parses, one before each run (%zu "
        "rooms, %zu events, %zu bytes)\n",
        *floor, floor_ms.size(), kFloorIterationsPerRun, floor_seen->rooms, floor_seen->events,
        floor_seen->bytes);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);

  std::printf(
      "medians of %zu runs: parse %.1f ms + apply %.1f ms + room list %.2f ms = %.1f ms, peak "
      "%.1f MB; opening the store %.1f ms, peak %.1f MB; reload %.1f ms\n",
      total.size(), median(parse), median(apply), median(list), median(total), median(peak),
      median(open), median(open_peak), median(reload));
  std::optional<double> simdjson, apply_per_simdjson;
  if (!simdjson_ms.empty() && simdjson_ms.size() == total.size()) {
    simdjson = median(simdjson_ms);
    apply_per_simdjson = median(per_simdjson);
    std::printf("simdjson floor: %.2f ms median of %zu runs of %d warm DOM parses each\n",
                *simdjson, simdjson_ms.size(), kSimdjsonIterationsPerRun);
  } else {
    std::printf("simdjson floor: %s\n", bench_sync::kHaveSimdjson
                                            ? "the parse failed in a run"
                                            : "not built (libsimdjson-dev missing)");
  }
  std::fflush(stdout);

  // The summary line, last: "n/a" for whatever could not be measured.
  auto figure = [](const char* key, std::optional<double> v) {
    char buf[64];
    if (v) {
      std::snprintf(buf, sizeof buf, " %s=%.1f", key, *v);
    } else {
      std::snprintf(buf, sizeof buf, " %s=n/a", key);
    }
    return std::string(buf);
  };
  std::optional<double> whole;
  if (!total.empty()) whole = median(total);
  std::string summary = "SUMMARY sync:" + figure("apply-ms", whole) +
                        figure("simdjson-ms", simdjson) + " rooms=" + std::to_string(g.rooms);
  if (whole) {
    summary += figure("apply-per-simdjson", apply_per_simdjson) + figure("serde-ms", floor) +
               figure("peak-mb", median(peak)) + figure("parse-ms", median(parse)) +
               figure("open-ms", median(open)) + figure("open-peak-mb", median(open_peak));
    summary += checked ? " check=ok" : " check=mismatch";
  }
  std::fprintf(stderr, "%s\n", summary.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], kApplyOneFlag) == 0) return apply_one(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], kWriteResponseFlag) == 0) {
    std::ofstream out(argv[2], std::ios::binary);
    out << response().json;
    return out.flush() ? 0 : fail("writing the response", argv[2]);
  }
  bench::BenchmarkArgs args(argc, argv);
  benchmark::Initialize(args.argc(), args.argv());
  if (benchmark::ReportUnrecognizedArguments(*args.argc(), args.argv())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  compare();
  return 0;
}
