// A page of a real window calls commands one after the other; each call's round trip (page ->
// dispatcher -> task on the runtime -> answer -> page -> next call) is the time between two
// arrivals at the command, taken with the steady clock on the native side.
//
// The answers: `null` (small; its command runs on the runtime's workers, as every asynchronous
// command of the application does, and a second such command is timed too), a snapshot of 500 room-list items (large, about 250 KB of JSON),
// 1 MiB of JSON (10,000 small records) and 1 MiB of bytes. For comparison the page also makes
// the same calls as `fetch` requests to a custom URI scheme (the other transport that can carry
// an answer of any size), and times its own JSON.parse of the large answers.
//
// The floor, measured in the same run by a process of its own, once before the application's
// calls and once after them: a bare WebKitGTK page that posts a script message and awaits its
// reply, 2,101 times, to a handler that answers at once. The small call's figures are also given
// as multiples of the median of both runs together, so that load which changes during the run
// moves the floor with the calls rather than the ratio.
//
// The floor in the application's own page, last: the page alternates batches of 100 bare script
// messages to a handler of its main world that answers at once (as the floor's does) with
// batches of 100 small calls, 20 of each, so that both see the same load of the machine at
// the same time; each batch's first round trip, which spans the other kind's batch, is left out.
//
// Prints "SUMMARY ipc: small-p50-us=A small-p99-us=B large-p50-us=C mib-p50-us=D floor-p50-us=F
// floor-p99-us=G small-per-floor=A/F small-p99-per-floor=B/F large-us=C worker-small-per-floor=W/F
// worker-small-p99-per-floor=X/F page-floor-p50-us=P small-per-page-floor=S/P
// small-p99-per-page-floor=T/P" on standard error, W and X the small command's p50 and p99 when
// it runs on the runtime's workers (the application's commands that wait on I/O), P the floor's
// p50 in the application's page and S and T the p50 and p99 of the small calls between its
// batches.

#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ipc/command_table.hpp"
#include "base/runtime/runtime.hpp"
#include "shell/api/builder.hpp"
#include "shell/api/scheme.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/smoke.hpp"
#include "support/under_xvfb.hpp"
#include "webkit_floor.hpp"

namespace {

// The small call's arguments: an optional text the page leaves out.
struct SmallRequest {
  std::optional<std::string> tag;
};

}  // namespace

template <>
struct base::json::Codec<SmallRequest> : base::json::Record<SmallRequest> {
  static constexpr std::string_view name = "SmallRequest";
  static constexpr auto fields = Fields{field("tag", &SmallRequest::tag)};
};

namespace {

using Clock = std::chrono::steady_clock;
using app::ipc::Call;
using app::ipc::Outcome;

const int kWarmUp = bench::sized(100, 10);
const int kSmallCalls = bench::sized(2000, 40);
const int kLargeCalls = bench::sized(60, 4);
const int kPageFloorBatches = bench::sized(20, 2);
const int kPageFloorBatch = bench::sized(100, 10);

struct Arrivals {
  std::mutex mutex;
  std::vector<Clock::time_point> small, small_runtime, large, mib, bytes, sync, scheme_small,
      scheme_large, scheme_mib, small_between, page_floor;
  // When each small call reached the dispatcher on the main thread, and how long the main
  // thread then took to hand it to the runtime (dispatch and spawn).
  std::vector<Clock::time_point> small_dispatched;
  std::vector<double> small_spawn_us;
  void add(std::vector<Clock::time_point>& list) {
    auto now = Clock::now();
    std::lock_guard lock(mutex);
    list.push_back(now);
  }
};

Arrivals arrivals;
std::string snapshot_answer, large_answer, page_report;
shell::Bytes bytes_answer;

// A room-list snapshot of 500 items, shaped like the one the room list reads.
std::string make_snapshot_answer() {
  std::string out = R"({"revision":1234,"rooms":[)";
  for (int i = 0; i < 500; ++i) {
    if (i) out += ',';
    out += fmt::format(
        R"({{"roomId":"!r{0:08}abcdefgh:example.org","name":"Room number {0}","avatarUrl":)"
        R"("mxc://example.org/avatar{0:06}","topic":"A topic for the room that says what it is )"
        R"(about","isDirect":{1},"isEncrypted":true,"membership":"join","unreadCount":{2},)"
        R"("highlightCount":{3},"notificationMode":"all","tags":["m.favourite"],)"
        R"("lastActivityTs":{4},"lastMessage":{{"eventId":"$e{0:010}xyzxyzxyz","sender":)"
        R"("@user{0}:example.org","senderName":"User {0}","body":"The last message of room )"
        R"({0}, a sentence or so long","kind":"text","ts":{4}}},"heroes":["@a:example.org",)"
        R"("@b:example.org"],"memberCount":{5}}})",
        i, i % 7 == 0 ? "true" : "false", i % 13, i % 29 == 0 ? 1 : 0,
        1766800000000LL + i * 1000, 2 + i % 40);
  }
  out += "]}";
  return out;
}

// About 1 MiB of JSON: an array of small records.
std::string make_large_answer() {
  std::string out = "[";
  for (int i = 0; out.size() < (1u << 20); ++i) {
    if (i) out += ',';
    out += fmt::format(R"({{"id":"item-{:06}","text":"{}","n":{}}})", i, std::string(80, 'x'), i);
  }
  out += ']';
  return out;
}

// The page makes its calls one after the other: @SMALL@ small (the warm-up, the measured calls
// and one more: 2,101 in a measuring run), @LARGE@ of each large kind (61), as many synchronous,
// as many small on the runtime, then the same through `fetch`; then @BATCHES@ batches of @BATCH@
// floor messages (20 of 100), each followed by as many small calls.
constexpr const char* kPage = R"(<!doctype html><script>
  const api = window.__TOVRA__;
  const post = async (what, i) => (await fetch('benchipc://localhost/' + what,
      { method: 'POST', body: JSON.stringify({ i }) })).json();
  const parseUs = (value) => {
    const text = JSON.stringify(value);
    const t0 = performance.now();
    for (let i = 0; i < 20; ++i) JSON.parse(text);
    return Math.round((performance.now() - t0) * 1000 / 20);
  };
  (async () => {
    for (let i = 0; i < @SMALL@; ++i) await api.invoke('bench_small', { i });
    let snapshot, mib;
    for (let i = 0; i < @LARGE@; ++i) snapshot = await api.invoke('bench_large', { i });
    for (let i = 0; i < @LARGE@; ++i) mib = await api.invoke('bench_mib', { i });
    for (let i = 0; i < @LARGE@; ++i) await api.invoke('bench_bytes', { i });
    for (let i = 0; i < @SMALL@; ++i) await api.invoke('bench_sync', { i });
    for (let i = 0; i < @SMALL@; ++i) await api.invoke('bench_small_runtime', { i });
    for (let i = 0; i < @SMALL@; ++i) await post('small', i);
    for (let i = 0; i < @LARGE@; ++i) await post('large', i);
    for (let i = 0; i < @LARGE@; ++i) await post('mib', i);
    const floor = window.webkit.messageHandlers.benchfloor;
    for (let batch = 0; batch < @BATCHES@; ++batch) {
      for (let i = 0; i < @BATCH@; ++i) await floor.postMessage(i).catch(() => null);
      for (let i = 0; i < @BATCH@; ++i) await api.invoke('bench_small_between', { i });
    }
    await api.invoke('bench_done', { report:
        `page JSON.parse: snapshot ${parseUs(snapshot)} us, 1 MiB ${parseUs(mib)} us` });
  })();
</script>)";

// The page with this run's counts.
std::string page_text() {
  std::string page = kPage;
  const std::pair<std::string_view, int> counts[] = {{"@SMALL@", kSmallCalls + kWarmUp + 1},
                                                     {"@LARGE@", kLargeCalls + 1},
                                                     {"@BATCHES@", kPageFloorBatches},
                                                     {"@BATCH@", kPageFloorBatch}};
  for (const auto& [mark, n] : counts) {
    for (auto at = page.find(mark); at != std::string::npos; at = page.find(mark, at)) {
      page.replace(at, mark.size(), std::to_string(n));
    }
  }
  return page;
}

// Microsecond gaps between consecutive arrivals within batches of `batch`, sorted; each
// batch's first arrival starts no gap.
std::vector<double> batch_gaps(const std::vector<Clock::time_point>& t, std::size_t batch) {
  std::vector<double> out;
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (i % batch == 0) continue;
    out.push_back(std::chrono::duration<double, std::micro>(t[i] - t[i - 1]).count());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Microsecond gaps between consecutive arrivals, after the warm-up.
std::vector<double> gaps(const std::vector<Clock::time_point>& t, std::size_t skip) {
  std::vector<double> out;
  for (std::size_t i = skip + 1; i < t.size(); ++i) {
    out.push_back(std::chrono::duration<double, std::micro>(t[i] - t[i - 1]).count());
  }
  std::sort(out.begin(), out.end());
  return out;
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  auto at = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(at, sorted.size() - 1)];
}

struct FloorFigures {
  double p50 = 0, p99 = 0;
  // The medians of the runs before and after the application's, apart: a machine whose load
  // moved between them shows it here.
  double before_p50 = 0, after_p50 = 0;
};

constexpr const char* kFloorChild = "--floor-child";

// The child's side: the floor's round trips, as many doubles, written to `fd`.
int run_floor_child(int fd) {
  auto gaps = bench_ipc::webkit_floor_gaps(kSmallCalls + kWarmUp + 1, kWarmUp);
  const std::size_t bytes = gaps.size() * sizeof(double);
  const char* at = reinterpret_cast<const char*>(gaps.data());
  for (std::size_t done = 0; done < bytes;) {
    const ssize_t n = write(fd, at + done, bytes - done);
    if (n <= 0) return 1;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  return gaps.empty() ? 1 : 0;
}

// The floor's round trips from a fresh process of this program, so that its window, web context
// and web process share nothing with the application's (and it can run after the application's
// GTK has started, which a plain fork could not); empty when it did not finish.
std::vector<double> floor_gaps(const char* self) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const std::string fd = std::to_string(fds[1]);
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return {};
  }
  if (child == 0) {
    close(fds[0]);
    execl("/proc/self/exe", self, kFloorChild, fd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string bytes;
  char buffer[1 << 14];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  std::vector<double> gaps(bytes.size() / sizeof(double));
  std::memcpy(gaps.data(), bytes.data(), gaps.size() * sizeof(double));
  std::sort(gaps.begin(), gaps.end());
  return gaps;
}

// The floor's median and 99th percentile over its runs before and after the application's.
std::optional<FloorFigures> floor_figures(const std::vector<double>& before,
                                          const std::vector<double>& after) {
  if (before.empty() || after.empty()) return std::nullopt;
  std::vector<double> both = before;
  both.insert(both.end(), after.begin(), after.end());
  std::sort(both.begin(), both.end());
  FloorFigures f{percentile(both, 0.5), percentile(both, 0.99), percentile(before, 0.5),
                 percentile(after, 0.5)};
  if (f.p50 <= 0) return std::nullopt;
  return f;
}

constexpr const char* kFailedSummary =
    "SUMMARY ipc: small-p50-us=n/a small-p99-us=n/a large-p50-us=n/a mib-p50-us=n/a "
    "floor-p50-us=n/a floor-p99-us=n/a small-per-floor=n/a small-p99-per-floor=n/a "
    "large-us=n/a worker-small-per-floor=n/a worker-small-p99-per-floor=n/a "
    "page-floor-p50-us=n/a small-per-page-floor=n/a small-p99-per-page-floor=n/a\n";

int run_bench(int argc, char** argv) {
  const auto floor_before = floor_gaps(argv[0]);
  if (floor_before.empty()) {
    std::fprintf(stderr, "bench_ipc: the bare WebKitGTK page did not finish\n%s", kFailedSummary);
    return 1;
  }
  snapshot_answer = make_snapshot_answer();
  large_answer = make_large_answer();
  bytes_answer.assign(1u << 20, 0);
  for (std::size_t i = 0; i < bytes_answer.size(); ++i) {
    bytes_answer[i] = static_cast<std::uint8_t>(i * 131);
  }
  auto table = std::make_shared<app::ipc::CommandTable>();
  // The small call is a typed command, as the application's are: its request record read from
  // the arguments and its (empty) result written by the dispatcher.
  table->add<SmallRequest, void>(
      "bench_small",
      [](std::shared_ptr<Call>, SmallRequest) -> base::Task<app::ipc::Reply<void>> {
        arrivals.add(arrivals.small);
        co_return app::ipc::Reply<void>();
      });
  table->add<SmallRequest, void>(
      "bench_small_between",
      [](std::shared_ptr<Call>, SmallRequest) -> base::Task<app::ipc::Reply<void>> {
        arrivals.add(arrivals.small_between);
        co_return app::ipc::Reply<void>();
      });
  table->add<SmallRequest, void>(
      "bench_small_runtime",
      [](std::shared_ptr<Call>, SmallRequest) -> base::Task<app::ipc::Reply<void>> {
        arrivals.add(arrivals.small_runtime);
        co_return app::ipc::Reply<void>();
      });
  table->add_async("bench_large", [](std::shared_ptr<Call>) -> base::Task<Outcome> {
    arrivals.add(arrivals.large);
    co_return snapshot_answer;
  });
  table->add_async("bench_mib", [](std::shared_ptr<Call>) -> base::Task<Outcome> {
    arrivals.add(arrivals.mib);
    co_return large_answer;
  });
  table->add_sync("bench_sync", [](Call&) -> Outcome {
    arrivals.add(arrivals.sync);
    return std::string("null");
  });
  bool finished = false;
  table->add_sync("bench_done", [&finished](Call& call) -> Outcome {
    if (auto report = call.args.required<std::string>("report")) page_report = *report;
    finished = true;
    call.app.exit(0);
    return std::string("null");
  });

  shell::AppBuilder builder;
  builder.manage(std::make_shared<base::Runtime>());
  builder.app_scheme("tovra", [](shell::SchemeRequest, shell::SchemeResponder responder) {
    shell::SchemeResponse r;
    r.mime = "text/html";
    std::string body = page_text();
    r.body.assign(body.begin(), body.end());
    responder.respond(std::move(r));
  });
  builder.invoke_handler([table](shell::App& app, shell::Invoke&& invoke) {
    if (invoke.request.command == "bench_bytes") {
      // Bytes have no command-table answer of their own: the shell's responder carries them.
      arrivals.add(arrivals.bytes);
      invoke.responder.resolve_bytes(bytes_answer);
      return true;
    }
    if (invoke.request.command == "bench_small") {
      auto at = Clock::now();
      bool handled = table->dispatch(app, std::move(invoke));
      auto spawned = Clock::now();
      std::lock_guard lock(arrivals.mutex);
      arrivals.small_dispatched.push_back(at);
      arrivals.small_spawn_us.push_back(
          std::chrono::duration<double, std::micro>(spawned - at).count());
      return handled;
    }
    return table->dispatch(app, std::move(invoke));
  });
  builder.register_scheme("benchipc", [](shell::SchemeRequest request,
                                         shell::SchemeResponder responder) {
    shell::SchemeResponse r;
    r.mime = "application/json";
    r.headers.emplace_back("Access-Control-Allow-Origin", "*");
    const std::string* body = &snapshot_answer;
    static const std::string null_answer = "null";
    if (request.path == "/small") {
      arrivals.add(arrivals.scheme_small);
      body = &null_answer;
    } else if (request.path == "/mib") {
      arrivals.add(arrivals.scheme_mib);
      body = &large_answer;
    } else {
      arrivals.add(arrivals.scheme_large);
    }
    r.body.assign(body->begin(), body->end());
    responder.respond(std::move(r));
  });
  builder.setup([](shell::App& app) -> shell::Result<void> {
    app.scheduler().schedule(std::chrono::seconds(120), [&app] { app.exit(99); });
    shell::WindowOptions o;
    o.label = "main";
    o.url = shell::WindowUrl::app("index.html");
    o.title = "bench";
    o.inner_size = {320, 200};
    auto w = app.build_window(o);
    if (!w) return std::unexpected(w.error());
    WebKitWebView* view = bench_ipc::window_webview(o.title.c_str());
    if (!view) return shell::fail("bench: the window has no WebKit view");
    bench_ipc::add_page_floor(view, &arrivals.page_floor);
    return {};
  });
  builder.exit_on_last_window_closed(false);
  auto data =
      std::filesystem::temp_directory_path() / ("tovra-bench-ipc-" + std::to_string(getpid()));
  builder.data_directory(data);
  int code = shell::gtk::run(std::move(builder), argc, argv);
  std::error_code ec;
  std::filesystem::remove_all(data, ec);
  if (code != 0 || !finished) {
    std::fputs(kFailedSummary, stderr);
    return 1;
  }
  const auto floor = floor_figures(floor_before, floor_gaps(argv[0]));
  if (!floor) {
    std::fprintf(stderr, "bench_ipc: the bare WebKitGTK page did not finish\n%s", kFailedSummary);
    return 1;
  }
  auto small = gaps(arrivals.small, kWarmUp);
  auto large = gaps(arrivals.large, 1);
  auto mib = gaps(arrivals.mib, 1);
  auto bytes = gaps(arrivals.bytes, 1);
  auto sync = gaps(arrivals.sync, kWarmUp);
  auto small_runtime = gaps(arrivals.small_runtime, kWarmUp);
  auto scheme_small = gaps(arrivals.scheme_small, kWarmUp);
  auto scheme_large = gaps(arrivals.scheme_large, 1);
  auto scheme_mib = gaps(arrivals.scheme_mib, 1);
  auto small_between = batch_gaps(arrivals.small_between, kPageFloorBatch);
  auto page_floor = batch_gaps(arrivals.page_floor, kPageFloorBatch);
  std::printf("small answer: %zu round trips, p50 %.1f us, p99 %.1f us\n", small.size(),
              percentile(small, 0.5), percentile(small, 0.99));
  // The steps of a small call: the main thread's dispatch and spawn, the command's start on a
  // worker after the dispatch's, and the rest of the round trip back to the next call's dispatch
  // (WebKit and the page).
  std::vector<double> spawn_us, to_worker_us, back_us;
  for (std::size_t i = kWarmUp; i + 1 < arrivals.small.size() && i + 1 < arrivals.small_dispatched.size();
       ++i) {
    spawn_us.push_back(arrivals.small_spawn_us[i]);
    to_worker_us.push_back(std::chrono::duration<double, std::micro>(
                               arrivals.small[i] - arrivals.small_dispatched[i]).count());
    back_us.push_back(std::chrono::duration<double, std::micro>(
                          arrivals.small_dispatched[i + 1] - arrivals.small[i]).count());
  }
  for (auto* v : {&spawn_us, &to_worker_us, &back_us}) std::sort(v->begin(), v->end());
  std::printf("small answer steps (p50 / p99 us): dispatch and spawn %.1f / %.1f, dispatch to "
              "the command on a worker %.1f / %.1f, command to the next call's dispatch "
              "%.1f / %.1f\n",
              percentile(spawn_us, 0.5), percentile(spawn_us, 0.99), percentile(to_worker_us, 0.5),
              percentile(to_worker_us, 0.99), percentile(back_us, 0.5), percentile(back_us, 0.99));
  std::printf("small synchronous command (no task): p50 %.1f us, p99 %.1f us\n",
              percentile(sync, 0.5), percentile(sync, 0.99));
  std::printf("small command on the runtime's workers: p50 %.1f us, p99 %.1f us\n",
              percentile(small_runtime, 0.5), percentile(small_runtime, 0.99));
  std::printf("500-item snapshot (%zu bytes): p50 %.1f us\n", snapshot_answer.size(),
              percentile(large, 0.5));
  std::printf("1 MiB JSON answer (%zu bytes): p50 %.1f us\n", large_answer.size(),
              percentile(mib, 0.5));
  std::printf("1 MiB bytes answer: p50 %.1f us\n", percentile(bytes, 0.5));
  std::printf("fetch of a custom scheme: small p50 %.1f us, p99 %.1f us; snapshot p50 %.1f us; "
              "1 MiB JSON p50 %.1f us\n",
              percentile(scheme_small, 0.5), percentile(scheme_small, 0.99),
              percentile(scheme_large, 0.5), percentile(scheme_mib, 0.5));
  std::printf("%s\n", page_report.c_str());
  std::printf("floor in the application's page: p50 %.1f us, p99 %.1f us; the small calls "
              "between its batches: p50 %.1f us, p99 %.1f us\n",
              percentile(page_floor, 0.5), percentile(page_floor, 0.99),
              percentile(small_between, 0.5), percentile(small_between, 0.99));
  std::printf("floor (bare WebKitGTK script message and reply): p50 %.1f us, p99 %.1f us "
              "(p50 before the application %.1f us, after it %.1f us)\n",
              floor->p50, floor->p99, floor->before_p50, floor->after_p50);
  const double small_p50 = percentile(small, 0.5), small_p99 = percentile(small, 0.99),
               large_p50 = percentile(large, 0.5);
  const double page_floor_p50 = percentile(page_floor, 0.5);
  if (page_floor_p50 <= 0 ||
      arrivals.page_floor.size() != static_cast<std::size_t>(kPageFloorBatches * kPageFloorBatch)) {
    std::fprintf(stderr, "bench_ipc: the floor in the application's page did not run\n%s",
                 kFailedSummary);
    return 1;
  }
  std::fprintf(stderr,
               "SUMMARY ipc: small-p50-us=%.0f small-p99-us=%.0f large-p50-us=%.0f "
               "mib-p50-us=%.0f floor-p50-us=%.0f floor-p99-us=%.0f small-per-floor=%.2f "
               "small-p99-per-floor=%.2f large-us=%.0f worker-small-per-floor=%.2f "
               "worker-small-p99-per-floor=%.2f page-floor-p50-us=%.0f small-per-page-floor=%.2f "
               "small-p99-per-page-floor=%.2f\n",
               small_p50, small_p99, large_p50, percentile(mib, 0.5), floor->p50, floor->p99,
               small_p50 / floor->p50, small_p99 / floor->p50, large_p50,
               percentile(small_runtime, 0.5) / floor->p50,
               percentile(small_runtime, 0.99) / floor->p50, page_floor_p50,
               percentile(small_between, 0.5) / page_floor_p50,
               percentile(small_between, 0.99) / page_floor_p50);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == kFloorChild) return run_floor_child(std::atoi(argv[2]));
  if (!bench::ensure_display(argc, argv, "TOVRA_BENCH_IPC_XVFB")) {
    std::fprintf(stderr, "%s", kFailedSummary);
    return 1;
  }
  return run_bench(argc, argv);
}
