// Chat in the real window: the application, in this process on a real display, signed in as a user
// with 200 joined rooms on the test homeserver (also in this process), with one room open.
//
// - recv: another user sends a message to the open room; from the moment the homeserver has
//   answered that send until the message's text is in the window's page (the page's own clock,
//   read by a mutation observer of the timeline), over kReceived messages;
// - echo: a message is written into the composer through the editor's input events and sent with
//   a real Enter key press; from the key press until the local echo's text is in the timeline and
//   a frame has been painted with it.
//
// Prints "SUMMARY chat: rooms=200 messages=N recv-p50-ms=A recv-p95-ms=B echo-p50-ms=C
// echo-p95-ms=D echo-key-p50-ms=E echo-page-p50-ms=F" on standard error: E is the Enter key's way
// from the press to the page's keydown, F the page's work from there to the painted echo. Starts
// its own Xvfb when no display is set.
//
// Where an echo's time goes: run with TOVRA_LOG=trace TOVRA_BENCH_KEEP=1; the application's log
// under the kept folder's state/ then holds the timing records of the echo's path (the send
// received, queued, the page's snapshot read), and each echo's Enter and paint times are printed
// to match.

#include <fmt/format.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "gtk/gtk_test_support.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "support/sign_in_account.hpp"
#include "support/smoke.hpp"
#include "support/under_xvfb.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

namespace {

using base::json::Value;
using namespace app::testing;

const int kRooms = bench::sized(200, 20);
const int kReceived = bench::sized(120, 5);
const int kEchoes = bench::sized(30, 3);

double wall_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

// Installed once the room is open: the wall-clock time at which each marked text first shows in
// the timeline (`window.__seen[text]`). A local echo's time waits for the frame that paints it.
constexpr const char* kObserver = R"JS((() => {
  if (window.__seen) return true;
  const log = document.querySelector('[role="log"]');
  if (!log) return null;
  window.__seen = {};
  window.__keyOf = {};
  const now = () => performance.timeOrigin + performance.now();
  // When the page saw the last Enter: an echo's time splits into the key's way to the page and
  // the page's own work until the frame that paints it.
  document.addEventListener('keydown', (e) => { if (e.key === 'Enter') window.__lastEnter = now(); }, true);
  const scan = () => {
    const at = now();
    for (const el of log.querySelectorAll('article')) {
      const m = (el.textContent || '').match(/bench-(recv|echo)-\d+/);
      if (!m || window.__seen[m[0]] !== undefined) continue;
      if (m[1] === 'recv') {
        window.__seen[m[0]] = at;
      } else {
        window.__seen[m[0]] = -1;
        window.__keyOf[m[0]] = window.__lastEnter;
        requestAnimationFrame(() => setTimeout(() => { window.__seen[m[0]] = now(); }, 0));
      }
    }
  };
  new MutationObserver(scan).observe(log, { childList: true, subtree: true, characterData: true });
  return true;
})())JS";

// The page's keydown time of the Enter that sent an echo, once the echo was seen.
std::string key_probe(const std::string& marker) {
  return "(() => { const t = window.__keyOf && window.__keyOf[" + js_string(marker) +
         "]; return t !== undefined ? String(t) : null; })()";
}

std::string seen_probe(const std::string& marker) {
  return "(() => { const t = window.__seen && window.__seen[" + js_string(marker) +
         "]; return t !== undefined && t > 0 ? String(t) : null; })()";
}

double number_of(const std::string& json) {
  auto v = base::json::parse(json);
  const auto* s = v ? v->as_string() : nullptr;
  return s ? std::atof(s->c_str()) : -1;
}

struct Run {
  std::vector<double> recv, echo, echo_key, echo_page;
  std::string failure;
};

}  // namespace

int main(int argc, char** argv) {
  if (!bench::ensure_display(argc, argv, "TOVRA_BENCH_CHAT_XVFB")) return 1;
  auto input = shell::testing::X11Input::open();
  if (!input) {
    std::fprintf(stderr, "bench_chat: no X display with XTEST\n");
    return 1;
  }
  testkit::HomeserverOptions options;
  auto hs = testkit::Homeserver::start(options);
  if (!hs) {
    std::fprintf(stderr, "bench_chat: %s\n", hs.error().c_str());
    return 1;
  }
  (void)(*hs)->register_user("alice", "pw-a", "Alice");
  (void)(*hs)->register_user("bob", "pw-b", "Bob");
  std::string open_room;
  for (int i = 0; i < kRooms; ++i) {
    auto room = (*hs)->create_room(
        "@alice:localhost",
        Value::object({{"name", fmt::format("Room {:03}", i)}, {"preset", "private_chat"}}));
    if (!room) {
      std::fprintf(stderr, "bench_chat: %s\n", room.error().c_str());
      return 1;
    }
    (void)(*hs)->invite("@alice:localhost", *room, "@bob:localhost");
    (void)(*hs)->join_room("@bob:localhost", *room);
    if (i == kRooms - 1) {
      open_room = *room;
    } else {
      (void)(*hs)->send_text("@bob:localhost", *room, fmt::format("Hello from room {:03}", i));
    }
  }
  // The measured room's greeting is the newest message of all, clearly after the others: the
  // room list puts it at the top, where it shows without scrolling (rooms whose last messages
  // share a millisecond are listed in the order of their ids, and the list draws only the rows
  // near its view). The homeserver stamps a room's events a millisecond apart at least, so a
  // room made within one millisecond has stamps that run some milliseconds ahead of the clock:
  // a wait of a few milliseconds could leave the greeting no newer than another room's last one.
  const double others_sent = wall_ms();
  while (wall_ms() < others_sent + 100) {
  }
  (void)(*hs)->send_text("@bob:localhost", open_room,
                         fmt::format("Hello from room {:03}", kRooms - 1));
  auto root =
      std::filesystem::temp_directory_path() / ("tovra-bench-chat-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", (*hs)->base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  if (!signed_in) {
    std::fprintf(stderr, "bench_chat: sign-in: %s\n", signed_in.error().c_str());
    return 1;
  }

  Run run;
  const std::string open_name = fmt::format("Room {:03}", kRooms - 1);
  const std::string open_greeting = fmt::format("Hello from room {:03}", kRooms - 1);
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto window = app.window("main");
        if (!window) return shell::fail("no main window");
        auto fail = [&app, &run](std::string why) {
          run.failure = std::move(why);
          app.exit(1);
        };
        // Clicks as the window journeys do: at the page's corner (below the menu bar) plus the
        // point, again while the click changed nothing (the room list may still be laying out).
        Steps& steps = Steps::kept_by(app, run.failure);
        WindowSteps w{&app, &steps, input.get()};

        // Echo: type a marked message and press Enter, then wait for its local echo.
        auto echo = std::make_shared<std::function<void(int)>>();
        *echo = [&, window, echo, fail](int i) {
          if (i == kEchoes) return app.exit(0);
          const std::string marker = fmt::format("bench-echo-{}", i);
          // The text goes in through the editor's own input events (the measured time starts
          // at Enter); then Enter is a real key press.
          shell::testing::poll_global(
              app, window,
              "(() => { const f = document.activeElement;"
              " if (!f || !f.isContentEditable) return null;"
              " const sel = window.getSelection();"
              " if (!sel.rangeCount || !f.contains(sel.anchorNode)) {"
              "   const leaf = f.querySelector('[data-slate-string], [data-slate-zero-width]');"
              "   const node = leaf && leaf.firstChild ? leaf.firstChild : f;"
              "   sel.collapse(node, 0);"
              "   return null;"
              " }"
              " if (!f.textContent.includes(" +
                  js_string(marker) +
                  "))"
                  " document.execCommand('insertText', false, " +
                  js_string(marker) +
                  ");"
                  " return f.textContent.includes(" +
                  js_string(marker) + ") ? true : null; })()",
              [&, window, echo, fail, marker, i](std::string typed) {
                if (typed == "timeout") return fail("the composer took no text");
                const double enter = wall_ms();
                input->key("Return");
                input->sync();
                shell::testing::poll_global(
                    app, window, seen_probe(marker),
                    [&, window, echo, fail, enter, marker, i](std::string seen) {
                      if (seen == "timeout") {
                        window->evaluate_script_with_result(
                            "String((document.querySelector('[contenteditable=\"true\"]') || "
                            "{}).textContent)",
                            [fail](auto text) {
                              fail("local echo not shown; the composer holds " +
                                   text.value_or("?"));
                            });
                        return;
                      }
                      const double painted = number_of(seen);
                      run.echo.push_back(painted - enter);
                      shell::testing::poll_global(
                          app, window, key_probe(marker),
                          [&, echo, enter, painted, i](std::string key) {
                            const double keyed = number_of(key);
                            if (keyed > 0) {
                              run.echo_key.push_back(keyed - enter);
                              run.echo_page.push_back(painted - keyed);
                            }
                            if (std::getenv("TOVRA_BENCH_KEEP")) {
                              std::fprintf(stderr,
                                           "bench_chat: echo %d enter=%.3f key=%.3f seen=%.3f\n", i,
                                           enter / 1e3, keyed / 1e3, painted / 1e3);
                            }
                            (*echo)(i + 1);
                          });
                    },
                    /*tries=*/400);
              });
        };

        // Recv: Bob sends; the time runs from the homeserver's answer.
        auto recv = std::make_shared<std::function<void(int)>>();
        *recv = [&, window, recv, echo, fail, w](int i) {
          if (i == kReceived) {
            // Xvfb has no window manager to give the clicked window the keyboard.
            (void)window->focus();
            w.click_until("main", start_of(kComposerField),
                          std::string(kComposerFocused))([echo] { (*echo)(0); });
            return;
          }
          const std::string marker = fmt::format("bench-recv-{}", i);
          (void)(*hs)->send_text("@bob:localhost", open_room, marker);
          const double answered = wall_ms();
          shell::testing::poll_global(
              app, window, seen_probe(marker),
              [&, recv, fail, answered, i](std::string seen) {
                if (seen == "timeout") return fail("received message not shown");
                run.recv.push_back(number_of(seen) - answered);
                (*recv)(i + 1);
              },
              /*tries=*/400);
        };

        // The room is open once its history (not the room list's preview of it) shows. The list
        // may still be sorting its rooms as the first sync lands: a click that opened another
        // room is made again where the room is now, and a row the list put below its end is
        // scrolled into view first.
        steps.add("open the room",
                  w.click_until("main", centre_of_text_in_view("body", open_name),
                                centre_of_text("[role=\"log\"]", open_greeting), /*attempts=*/6));
        steps.add("observe the timeline", w.wait_in("main", kObserver));
        steps.add("measure", [recv](std::function<void()>) { (*recv)(0); });
        steps.run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(300));
  // TOVRA_BENCH_KEEP keeps the application's folders (its logs under state/) for a look.
  std::error_code ec;
  if (std::getenv("TOVRA_BENCH_KEEP")) {
    std::fprintf(stderr, "bench_chat: kept %s\n", root.c_str());
  } else {
    std::filesystem::remove_all(root, ec);
  }
  if (code != 0 || run.recv.empty()) {
    std::fprintf(stderr, "bench_chat: failed (%d): %s\n", code, run.failure.c_str());
    return 1;
  }
  std::fprintf(stderr,
               "SUMMARY chat: rooms=%d messages=%zu recv-p50-ms=%.1f recv-p95-ms=%.1f "
               "echo-p50-ms=%.1f echo-p95-ms=%.1f echo-key-p50-ms=%.1f echo-page-p50-ms=%.1f\n",
               kRooms, run.recv.size(), percentile(run.recv, 0.5), percentile(run.recv, 0.95),
               percentile(run.echo, 0.5), percentile(run.echo, 0.95), percentile(run.echo_key, 0.5),
               percentile(run.echo_page, 0.5));
  return 0;
}
