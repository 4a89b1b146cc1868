// Start-up of the application against its floor, each started afresh as its own process:
//
// - app: the real process entry (the one `tovra` runs) with its folders in a new temporary
//   directory and one saved account, so that the main window shows the sign-in page at once;
// - floor: a bare WebKitGTK window of the main window's size loading a page of the same size (as
// many
//   bytes of HTML, script and style as the app's start page loads) that builds the same kind of
//   sign-in card.
//
// For each start: `first-paint-ms` is the time from the exec to the page's first contentful
// paint, `interactive-ms` the time to the first moment the page answers a probe while the
// sign-in card's account button is enabled, and `pss-mb` the proportional set size of the process
// and all its descendants (the WebKit web and network processes) right after that.
// `dom-ready-ms` is the first probe that finds the enabled button, painted or not: what
// `interactive-ms` has beyond it is the wait for the first paint of content that is already
// there. The starts alternate between the two; the medians are reported.
//
// Prints "SUMMARY startup: first-paint-ms=A interactive-ms=B pss-mb=C floor-first-paint-ms=D
// floor-interactive-ms=E floor-pss-mb=F content-per-floor=G pss-per-floor=H dom-ready-ms=I
// floor-dom-ready-ms=J" on standard error.

#include <dirent.h>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/context/assets.hpp"
#include "app/context/config.hpp"
#include "base/json/value.hpp"
#include "gui_entry.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/under_xvfb.hpp"
#include "support/smoke.hpp"

namespace {

// Single starts of either vary by a third on a busy machine; eleven of each keep the medians steady.
const int kRounds = bench::sized(11, 1);
constexpr const char* kFdVariable = "TOVRA_BENCH_STARTUP_FD";

// Evaluated in the page every few milliseconds until it reports the sign-in card as usable:
// times are wall-clock milliseconds since the epoch (the page's time origin plus its clock).
constexpr const char* kProbe = R"JS((() => {
  const p = performance.getEntriesByName('first-contentful-paint')[0] ||
      performance.getEntriesByName('first-paint')[0];
  return JSON.stringify({
    paint: p ? performance.timeOrigin + p.startTime : null,
    ready: !!document.querySelector('main ul button:not([disabled])'),
    now: performance.timeOrigin + performance.now(),
  });
})())JS";

double wall_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// ---- memory ---------------------------------------------------------------------------------

std::optional<long> parent_of(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 2));
  std::string state;
  long ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

long pss_kb(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "Pss:") {
      in >> value;
      return value;
    }
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return 0;
}

// PSS of `root` and every process below it.
double tree_pss_mb(long root) {
  std::map<long, long> parents;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      char* end = nullptr;
      long pid = std::strtol(e->d_name, &end, 10);
      if (!end || *end || pid <= 0) continue;
      if (auto p = parent_of(pid)) parents[pid] = *p;
    }
    closedir(d);
  }
  long total = 0;
  for (auto& [pid, parent] : parents) {
    for (long p = pid; p > 1;) {
      if (p == root) {
        total += pss_kb(pid);
        break;
      }
      auto it = parents.find(p);
      if (it == parents.end()) break;
      p = it->second;
    }
  }
  return static_cast<double>(total) / 1024.0;
}

// ---- the child's probe ----------------------------------------------------------------------

// Polls the page; reports "paint interactive pss dom-ready" (wall ms, wall ms, MiB, wall ms) on the
// fd and ends.
class Probe {
 public:
  using Evaluate = std::function<void(std::function<void(std::optional<std::string>)>)>;
  Probe(Evaluate evaluate, std::function<void()> finish)
      : evaluate_(std::move(evaluate)), finish_(std::move(finish)) {}

  void start() { g_timeout_add(4, &Probe::tick, this); }

 private:
  static gboolean tick(gpointer self) {
    auto* p = static_cast<Probe*>(self);
    if (!p->in_flight_) {
      p->in_flight_ = true;
      p->evaluate_([p](std::optional<std::string> json) { p->answered(json); });
    }
    return p->done_ ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
  }

  void answered(const std::optional<std::string>& text) {
    in_flight_ = false;
    if (done_ || !text) return;
    // The probe's completion value is a JSON string holding the JSON object.
    auto outer = base::json::parse(*text);
    const auto* inner = outer ? outer->as_string() : nullptr;
    auto v = inner ? base::json::parse(*inner) : outer;
    const base::json::Object* o = v ? v->as_object() : nullptr;
    if (!o) return;
    double paint = 0, now = 0;
    bool ready = false;
    for (const auto& m : *o) {
      if (m.key == "paint" && m.value.as_f64()) paint = *m.value.as_f64();
      if (m.key == "now" && m.value.as_f64()) now = *m.value.as_f64();
      if (m.key == "ready" && m.value.as_bool()) ready = *m.value.as_bool();
    }
    if (ready && dom_ready_ <= 0) dom_ready_ = now;
    if (!ready || paint <= 0) return;
    done_ = true;
    double pss = tree_pss_mb(getpid());
    std::string line = fmt::format("{:.3f} {:.3f} {:.1f} {:.3f}\n", paint, now, pss, dom_ready_);
    if (const char* fd = std::getenv(kFdVariable)) {
      (void)!write(std::atoi(fd), line.data(), line.size());
    }
    finish_();
  }

  Evaluate evaluate_;
  std::function<void()> finish_;
  bool in_flight_ = false;
  bool done_ = false;
  double dom_ready_ = 0;  // when a probe first found the button (wall ms)
};

// ---- app ------------------------------------------------------------------------------------

int run_app_child(const std::filesystem::path& root) {
  static std::unique_ptr<Probe> probe;
  return app::testing::run_gui_entry(root, [](shell::App& app) -> shell::Result<void> {
    probe = std::make_unique<Probe>(
        [&app](std::function<void(std::optional<std::string>)> done) {
          auto w = app.window("main");
          if (!w) return done(std::nullopt);
          w->evaluate_script_with_result(kProbe, [done](shell::Result<std::string> r) {
            done(r ? std::optional<std::string>(*r) : std::nullopt);
          });
        },
        [&app] { app.exit(0); });
    probe->start();
    return {};
  });
}

// ---- floor ----------------------------------------------------------------------------------

struct PageSize {
  std::size_t html = 0, script = 0, style = 0;
};

// What the app's start page loads: index.html and the scripts and styles it names.
PageSize app_page_size() {
  app::AssetProvider assets;
  PageSize size;
  auto index = assets.get_asset("/index.html");
  if (!index) return size;
  size.html = index->size();
  std::regex ref(R"re((?:src|href)="(/[^"]+\.(js|css))")re");
  for (std::sregex_iterator it(index->begin(), index->end(), ref), end; it != end; ++it) {
    if (const app::EmbeddedAsset* a = assets.find_asset((*it)[1].str())) {
      ((*it)[2] == "js" ? size.script : size.style) += a->size;
    }
  }
  return size;
}

// Script of `bytes` bytes: functions the parser must read (as a bundle's are), then the code
// that builds a sign-in card like the app's.
std::string floor_script(std::size_t bytes) {
  std::string tail = R"JS(
const root = document.getElementById('root');
const main = document.createElement('main');
const card = document.createElement('div');
card.className = 'card';
const h1 = document.createElement('h1'); h1.textContent = 'Sign in'; card.appendChild(h1);
const ul = document.createElement('ul');
const li = document.createElement('li');
const b = document.createElement('button'); b.type = 'button'; b.textContent = '@alice:localhost';
li.appendChild(b); ul.appendChild(li); card.appendChild(ul);
const c = document.createElement('button'); c.textContent = 'Add another account'; card.appendChild(c);
main.appendChild(card); root.appendChild(main);
)JS";
  std::string out;
  for (int i = 0; out.size() + tail.size() < bytes; ++i) {
    out += fmt::format(
        "function f{0}(a,b){{const r=[];for(let i=0;i<a.length;i++){{if(a[i]!==b)r.push({{k:'"
        "k{0}',v:a[i]}});}}return r.length?r:null;}}\n",
        i);
  }
  return out + tail;
}

std::string floor_style(std::size_t bytes) {
  std::string out;
  for (int i = 0; out.size() < bytes; ++i) {
    out += fmt::format(".c{0}{{display:flex;margin:{1}px;padding:{1}px 2px;color:#{2:06x}}}\n", i,
                       i % 17, (i * 2654435761u) & 0xffffff);
  }
  return out;
}

struct FloorPage {
  std::map<std::string, std::pair<std::string, std::string>> files;  // path -> (mime, body)
};

void floor_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* page = static_cast<FloorPage*>(data);
  auto it = page->files.find(webkit_uri_scheme_request_get_path(request));
  if (it == page->files.end()) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  const std::string& body = it->second.second;
  GInputStream* s =
      g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
  webkit_uri_scheme_request_finish(request, s, static_cast<gint64>(body.size()),
                                   it->second.first.c_str());
  g_object_unref(s);
}

int run_floor_child() {
  static FloorPage page;
  PageSize size = app_page_size();
  std::string html = R"(<!doctype html><html lang="en"><head><meta charset="UTF-8" />
<title>Messenger</title><script type="module" src="/floor.js"></script>
<link rel="stylesheet" href="/floor.css"></head><body><div id="root"></div></body></html>)";
  if (html.size() < size.html) html += std::string(size.html - html.size(), '\n');
  page.files["/index.html"] = {"text/html", html};
  page.files["/floor.js"] = {"text/javascript", floor_script(size.script)};
  page.files["/floor.css"] = {"text/css", floor_style(size.style)};

  // The window of the app's main window's size.
  int width = 1100, height = 720;
  if (auto config = app::make_app_config()) {
    if (const app::WindowConfig* main = config->find_window(app::kMainWindowLabel)) {
      width = static_cast<int>(main->width);
      height = static_cast<int>(main->height);
    }
  }
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "floor", floor_scheme, &page, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "floor");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://localhost/index.html");
  gtk_widget_show_all(window);

  struct Pending {
    std::function<void(std::optional<std::string>)> done;
  };
  static Probe probe(
      [view](std::function<void(std::optional<std::string>)> done) {
        webkit_web_view_evaluate_javascript(
            WEBKIT_WEB_VIEW(view), kProbe, -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              std::unique_ptr<Pending> p(static_cast<Pending*>(data));
              JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                       result, nullptr);
              if (!v) return p->done(std::nullopt);
              char* json = jsc_value_to_json(v, 0);
              std::optional<std::string> text;
              if (json) text = json;
              g_free(json);
              g_object_unref(v);
              p->done(text);
            },
            new Pending{std::move(done)});
      },
      [] { gtk_main_quit(); });
  probe.start();
  g_timeout_add_seconds(
      60, [](gpointer) -> gboolean { std::exit(99); }, nullptr);
  gtk_main();
  return 0;
}

// ---- the parent -----------------------------------------------------------------------------

struct Start {
  double first_paint_ms = 0, interactive_ms = 0, pss_mb = 0, dom_ready_ms = 0;
};

std::optional<Start> start_child(const char* self, const std::string& mode) {
  auto root = std::filesystem::temp_directory_path() /
              fmt::format("tovra-bench-startup-{}-{}", getpid(), mode);
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  double begin = wall_ms();
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setenv(kFdVariable, std::to_string(fds[1]).c_str(), 1);
    setenv("HOME", root.c_str(), 1);
    execl(self, self, "--child", mode.c_str(), root.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  double paint = 0, ready = 0, pss = 0, dom = 0;
  if (std::sscanf(out.c_str(), "%lf %lf %lf %lf", &paint, &ready, &pss, &dom) != 4) {
    std::fprintf(stderr, "bench_startup: the %s start reported nothing (status %d)\n", mode.c_str(),
                 status);
    return std::nullopt;
  }
  return Start{paint - begin, ready - begin, pss, dom - begin};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int run_parent(const char* self) {
  std::map<std::string, std::vector<Start>> starts;
  // One start of each first, not counted: it warms the page cache for both alike.
  for (int round = -1; round < kRounds; ++round) {
    for (const char* mode : {"app", "floor"}) {
      auto s = start_child(self, mode);
      if (!s) {
        std::fprintf(stderr,
                     "SUMMARY startup: first-paint-ms=n/a interactive-ms=n/a pss-mb=n/a "
                     "floor-first-paint-ms=n/a floor-interactive-ms=n/a floor-pss-mb=n/a "
                     "content-per-floor=n/a pss-per-floor=n/a dom-ready-ms=n/a "
                     "floor-dom-ready-ms=n/a\n");
        return 1;
      }
      if (round >= 0) starts[mode].push_back(*s);
      std::printf(
          "%-5s first paint %7.1f ms, interactive %7.1f ms, PSS %6.1f MiB, DOM ready %7.1f ms\n",
          mode, s->first_paint_ms, s->interactive_ms, s->pss_mb, s->dom_ready_ms);
    }
  }
  auto m = [&](const std::string& mode, double Start::*field) {
    std::vector<double> v;
    for (const auto& s : starts[mode]) v.push_back(s.*field);
    return median(v);
  };
  double paint = m("app", &Start::first_paint_ms), ready = m("app", &Start::interactive_ms),
         pss = m("app", &Start::pss_mb);
  double fpaint = m("floor", &Start::first_paint_ms), fready = m("floor", &Start::interactive_ms),
         fpss = m("floor", &Start::pss_mb);
  double dom = m("app", &Start::dom_ready_ms), fdom = m("floor", &Start::dom_ready_ms);
  std::fprintf(stderr,
               "SUMMARY startup: first-paint-ms=%.0f interactive-ms=%.0f pss-mb=%.1f "
               "floor-first-paint-ms=%.0f floor-interactive-ms=%.0f floor-pss-mb=%.1f "
               "content-per-floor=%.2f pss-per-floor=%.2f dom-ready-ms=%.0f "
               "floor-dom-ready-ms=%.0f\n",
               paint, ready, pss, fpaint, fready, fpss, ready / fready, pss / fpss, dom, fdom);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--child") {
    if (std::string_view(argv[2]) == "app") return run_app_child(argv[3]);
    return run_floor_child();
  }
  if (!bench::ensure_display(argc, argv, "TOVRA_BENCH_STARTUP_XVFB")) return 1;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = '\0';
  return run_parent(self);
}
