// Real windows under X11 (Xvfb in CI): pages served from custom schemes call the back end, hear
// events, are refused when they are not app pages, and obey the content security policy.

#include <cairo.h>
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtk/gtk_test_support.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace {

using shell::App;
using shell::AppBuilder;
using shell::Invoke;
using shell::SchemeRequest;
using shell::SchemeResponder;
using shell::SchemeResponse;

struct Page {
  std::string mime = "text/html";
  std::string body;
  shell::Headers headers;
};

shell::SchemeHandler serve(std::map<std::string, Page> pages) {
  return [pages = std::move(pages)](SchemeRequest req, SchemeResponder responder) {
    auto it = pages.find(req.path);
    if (it == pages.end()) return responder.respond(SchemeResponse::text(404, "missing"));
    SchemeResponse r;
    r.mime = it->second.mime;
    r.headers = it->second.headers;
    r.body.assign(it->second.body.begin(), it->second.body.end());
    responder.respond(std::move(r));
  };
}

// Runs the application until it exits, with a watchdog that ends it with code 99.
int run_app(AppBuilder& builder, std::function<shell::Result<void>(App&)> setup,
            std::vector<std::string> extra_args = {}) {
  auto finished = std::make_shared<bool>(false);
  builder.setup([setup, finished](App& app) -> shell::Result<void> {
    app.scheduler().schedule(std::chrono::seconds(20), [finished, &app] {
      if (!*finished) app.exit(99);
    });
    return setup(app);
  });
  builder.exit_on_last_window_closed(false);
  std::vector<std::string> args = {"shell_gtk_tests"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto data =
      std::filesystem::temp_directory_path() / ("shell-gtk-test-" + std::to_string(getpid()));
  builder.data_directory(data);
  int code = shell::gtk::run(std::move(builder), static_cast<int>(args.size()), argv.data());
  *finished = true;
  std::error_code ec;
  std::filesystem::remove_all(data, ec);
  return code;
}

shell::WindowOptions page_window(std::string label, shell::WindowUrl url) {
  shell::WindowOptions o;
  o.label = std::move(label);
  o.url = std::move(url);
  o.title = "test";
  o.inner_size = {480, 320};
  return o;
}

// The setup of most tests: the window "main" showing the app page index.html.
shell::Result<void> open_main_page(App& app) {
  auto w = app.build_window(page_window("main", shell::WindowUrl::app("index.html")));
  if (!w) return std::unexpected(w.error());
  return {};
}

// Takes the page's "report" call (see kReport): keeps its arguments and ends the run.
bool take_report(App& app, Invoke& inv, std::string& reported) {
  if (inv.request.command != "report") return false;
  reported = inv.request.payload.json;
  inv.responder.resolve("null");
  app.exit(0);
  return true;
}

constexpr const char* kReport = R"(
  const api = window.__TOVRA__;
  const report = (v) => api.invoke('report', { value: v });
)";

TEST(RealWindow, PageInvokesCommandAndGetsAnswerWithCallerIdentity) {
  AppBuilder b;
  std::string reported;
  std::string seen_label, seen_origin, seen_args;
  b.app_scheme("tovra", serve({{"/index.html",
                                {"text/html",
                                 std::string("<script>") + kReport + R"(
      api.invoke('echo', { x: 1, bytes: new Uint8Array([7, 8]), gone: undefined })
        .then((r) => report({ ok: r }), (e) => report({ err: e }));
    </script>)",
                                 {}}}}));
  b.invoke_handler([&](App& app, Invoke&& inv) {
    if (inv.request.command == "echo") {
      seen_label = inv.request.webview_label;
      seen_origin = inv.request.origin;
      seen_args = inv.request.payload.json;
      inv.responder.resolve("{\"answer\":42}");
      return true;
    }
    return take_report(app, inv, reported);
  });
  int code = run_app(b, open_main_page);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(seen_label, "main");
  EXPECT_EQ(seen_origin, "tovra://localhost");
  EXPECT_EQ(seen_args, "{\"x\":1,\"bytes\":[7,8]}");
  EXPECT_EQ(reported, "{\"value\":{\"ok\":{\"answer\":42}}}");
}

TEST(RealWindow, BytesTravelBothWaysAndErrorsAndUnknownCommandsReject) {
  AppBuilder b;
  std::string reported;
  bool got_bytes = false;
  b.app_scheme("tovra", serve({{"/index.html",
                                {"text/html",
                                 std::string("<script>") + kReport + R"(
      (async () => {
        const out = {};
        const buf = await api.invoke('bytes', new Uint8Array([1, 2, 3]));
        out.bytes = Array.from(new Uint8Array(buf));
        try { await api.invoke('fails'); } catch (e) { out.fails = e; }
        try { await api.invoke('no_such_command'); } catch (e) { out.unknown = e; }
        try { await api.invoke('dropped'); } catch (e) { out.dropped = e; }
        report(out);
      })();
    </script>)",
                                 {}}}}));
  b.invoke_handler([&](App& app, Invoke&& inv) {
    const auto& c = inv.request.command;
    if (c == "bytes") {
      got_bytes =
          inv.request.payload.is_bytes && inv.request.payload.bytes == shell::Bytes{1, 2, 3};
      inv.responder.resolve_bytes({9, 0, 255});
    } else if (c == "fails") {
      inv.responder.reject("{\"code\":\"Other\",\"message\":\"boom\"}");
    } else if (c == "dropped") {
      // The responder goes away unanswered.
    } else {
      return take_report(app, inv, reported);
    }
    return true;
  });
  int code = run_app(b, open_main_page);
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(got_bytes);
  EXPECT_EQ(reported,
            "{\"value\":{\"bytes\":[9,0,255],\"fails\":{\"code\":\"Other\",\"message\":\"boom\"},"
            "\"unknown\":\"Command no_such_command not found\","
            "\"dropped\":\"Command dropped ended without an answer\"}}");
}

// Texts outside ASCII and bytes of every value arrive unchanged both ways, whether the answer
// is given inside the dispatch or later from another thread.
TEST(RealWindow, TextsAndBytesOfEveryValueTravelUnchanged) {
  AppBuilder b;
  std::string reported;
  shell::Bytes sent_bytes;
  std::string sent_json;
  b.app_scheme("tovra", serve({{"/index.html",
                                {"text/html",
                                 std::string("<script>") + kReport + R"(
      (async () => {
        const text = 'e\u0301 \u00e9 \u4e2d\u6587 \ud83d\ude00 \u2028 "\\ \u0000';
        const all = new Uint8Array(515);
        for (let i = 0; i < all.length; i++) all[i] = (i * 7) % 256;
        const out = {};
        for (const cmd of ['text_now', 'text_later']) {
          out[cmd] = (await api.invoke(cmd, { text })) === text + ' \u2713';
        }
        for (const cmd of ['bytes_now', 'bytes_later']) {
          const got = new Uint8Array(await api.invoke(cmd, all));
          out[cmd] = got.length === 257 && got.every((v, i) => v === (255 - i + 256) % 256);
        }
        report(out);
      })();
    </script>)",
                                 {}}}}));
  std::vector<std::thread> workers;
  b.invoke_handler([&](App& app, Invoke&& inv) {
    const auto& c = inv.request.command;
    auto answer = [&workers, later = c.ends_with("_later")](shell::Responder responder,
                                                            std::function<void(shell::Responder&)> fn) {
      if (!later) return fn(responder);
      workers.emplace_back([responder = std::move(responder), fn]() mutable { fn(responder); });
    };
    if (c == "text_now" || c == "text_later") {
      sent_json = inv.request.payload.json;
      answer(std::move(inv.responder), [](shell::Responder& r) {
        r.resolve("\"e\u0301 é 中文 😀 \u2028 \\\"\\\\ \\u0000 ✓\"");
      });
    } else if (c == "bytes_now" || c == "bytes_later") {
      sent_bytes = inv.request.payload.bytes;
      answer(std::move(inv.responder), [](shell::Responder& r) {
        shell::Bytes out(257);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(255 - i);
        r.resolve_bytes(std::move(out));
      });
    } else {
      return take_report(app, inv, reported);
    }
    return true;
  });
  int code = run_app(b, open_main_page);
  for (auto& t : workers) t.join();
  ASSERT_EQ(code, 0);
  EXPECT_EQ(sent_json, "{\"text\":\"e\u0301 é 中文 😀 \u2028 \\\"\\\\ \\u0000\"}");
  ASSERT_EQ(sent_bytes.size(), 515u);
  for (std::size_t i = 0; i < sent_bytes.size(); ++i) {
    ASSERT_EQ(sent_bytes[i], (i * 7) % 256) << "byte " << i;
  }
  EXPECT_EQ(reported,
            "{\"value\":{\"text_now\":true,\"text_later\":true,\"bytes_now\":true,"
            "\"bytes_later\":true}}");
}

// Names and arguments reach the back end whole, in the common form and in the others: a name
// with a line break or a NUL, headers, arguments that JSON cannot hold.
TEST(RealWindow, CommandNamesArgumentsAndHeadersArriveWhole) {
  AppBuilder b;
  std::string reported;
  std::vector<std::string> seen;
  b.app_scheme("tovra", serve({{"/index.html",
                                {"text/html",
                                 std::string("<script>") + kReport + R"(
      (async () => {
        await api.invoke('plain', { text: 'a\nb', n: [1, 2] });
        await api.invoke('c\nx', { y: 1 });
        await api.invoke('nul\u0000name', {});
        await api.invoke('with_headers', { z: 2 }, { headers: { 'X-One': '1' } });
        await api.invoke('unwritable', () => 1);
        await api.invoke('[not', {});
        report('done');
      })();
    </script>)",
                                 {}}}}));
  b.invoke_handler([&](App& app, Invoke&& inv) {
    if (take_report(app, inv, reported)) return true;
    std::string line = inv.request.command + " " + inv.request.payload.json;
    for (const auto& [k, v] : inv.request.headers) line += " " + k + "=" + v;
    seen.push_back(line);
    inv.responder.resolve("null");
    return true;
  });
  int code = run_app(b, open_main_page);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(reported, "{\"value\":\"done\"}");
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "plain {\"text\":\"a\\nb\",\"n\":[1,2]}",
                      "c\nx {\"y\":1}",
                      std::string("nul\0name {}", 11),
                      "with_headers {\"z\":2} X-One=1",
                      "unwritable {}",
                      "[not {}",
                  }));
}

// Every answer's text reaches the page as it was sent, whatever its characters and wherever
// they fall; a text that is not UTF-8, or holds a raw NUL byte, rejects that call and only that
// one. Each case is answered inside the dispatch and from another thread.
TEST(RealWindow, AnswersArriveByteForByteAndBrokenTextsRejectOnlyTheirCall) {
  struct Case {
    std::string json;  // the command's answer
    bool arrives;      // false: the page's call is rejected
  };
  using namespace std::string_literals;
  const std::vector<Case> cases = {
      {"\"\"", true},
      {"\"0123456789abcdef0123456789\"", true},
      {"\"abcdef\xC3\xA9\"", true},                 // a two-byte character across eight bytes
      {"\"abcde\xE2\x82\xAC xyz\"", true},          // three bytes
      {"\"abcd\xF0\x9F\x98\x80 0123456\"", true},   // four bytes
      {"\"\xEF\xBF\xBF \xF4\x8F\xBF\xBF\"", true},  // the last scalars of their planes
      {"[1,\"\xC3\"]", false},                      // cut short
      {"\"\xC0\xAF\"", false},                      // overlong
      {"\"\xED\xA0\x80\"", false},                  // a surrogate
      {"\"\xF4\x90\x80\x80\"", false},              // above U+10FFFF
      {"\"0123456789\xFF\"", false},                // never a lead byte
      {"\"ab\0cd\""s, false},                       // a raw NUL
      {"[1]\0,2]"s, false},                         // one that must not cut the text short
  };
  const std::string count = std::to_string(cases.size());
  std::string page = std::string("<script>") + kReport + "const count = " + count + ";" + R"(
      (async () => {
        const out = [];
        for (let i = 0; i < count; ++i) {
          for (const when of ['now', 'later']) {
            try {
              out.push(JSON.stringify(await api.invoke('answer', { i, when })));
            } catch (e) {
              out.push(typeof e === 'string' ? 'rejected' : 'odd rejection');
            }
          }
        }
        report(out);
      })();
    </script>)";
  AppBuilder b;
  std::string reported;
  b.app_scheme("tovra", serve({{"/index.html", {"text/html", page, {}}}}));
  std::vector<std::thread> workers;
  b.invoke_handler([&](App& app, Invoke&& inv) {
    if (inv.request.command != "answer") return take_report(app, inv, reported);
    const std::string& args = inv.request.payload.json;
    std::size_t i = std::stoul(args.substr(args.find(':') + 1));
    std::string json = cases.at(i).json;
    if (args.find("later") == std::string::npos) {
      inv.responder.resolve(json);
    } else {
      workers.emplace_back(
          [r = std::move(inv.responder), json]() mutable { r.resolve(std::move(json)); });
    }
    return true;
  });
  int code = run_app(b, open_main_page);
  for (auto& t : workers) t.join();
  ASSERT_EQ(code, 0);
  // What the page reports: each answer parsed and written again, as the page's JSON writes it.
  std::string expected = "{\"value\":[";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::string one = cases[i].arrives ? cases[i].json : "rejected";
    std::string quoted;
    for (char c : one) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    for (int twice = 0; twice < 2; ++twice) {
      if (i || twice) expected += ',';
      expected += '"' + quoted + '"';
    }
  }
  expected += "]}";
  EXPECT_EQ(reported, expected);
}

// Calls made together and answered in the opposite order each get their own answer; so does a
// call made by a page listener while the bridge is handing over another call's request.
TEST(RealWindow, EachCallGetsItsOwnAnswerInWhateverOrderTheyCome) {
  AppBuilder b;
  std::string reported;
  std::vector<std::string> commands;
  b.app_scheme("tovra", serve({{"/index.html",
                                {"text/html",
                                 std::string("<script>") + kReport + R"(
      let inner = null;
      let asked = false;
      window.addEventListener('__tovra_ipc_request', () => {
        if (asked) return;
        asked = true;
        inner = api.invoke('inner', { n: 9 });
      });
      (async () => {
        const calls = [1, 2, 3].map((n) => api.invoke('echo', { n }));
        const out = await Promise.all([...calls, inner]);
        out.push(await api.invoke('echo', { n: 4 }));
        report(out);
      })();
    </script>)",
                                 {}}}}));
  std::vector<shell::Responder> held;
  std::vector<std::thread> workers;
  b.invoke_handler([&](App& app, Invoke&& inv) {
    if (take_report(app, inv, reported)) return true;
    commands.push_back(inv.request.command + inv.request.payload.json);
    std::string answer = "{\"got\":" + inv.request.payload.json + "}";
    if (inv.request.command == "inner" || inv.request.payload.json == "{\"n\":4}") {
      inv.responder.resolve(answer);
      return true;
    }
    held.push_back(std::move(inv.responder));
    if (held.size() == 3) {
      // All three are in: answer the last first, from another thread.
      workers.emplace_back([held = std::move(held)]() mutable {
        for (int i = 2; i >= 0; --i)
          held[i].resolve("{\"got\":{\"n\":" + std::to_string(i + 1) + "}}");
      });
    }
    return true;
  });
  int code = run_app(b, open_main_page);
  for (auto& t : workers) t.join();
  ASSERT_EQ(code, 0);
  EXPECT_EQ(commands, (std::vector<std::string>{"echo{\"n\":1}", "inner{\"n\":9}", "echo{\"n\":2}",
                                                "echo{\"n\":3}", "echo{\"n\":4}"}));
  EXPECT_EQ(reported,
            "{\"value\":[{\"got\":{\"n\":1}},{\"got\":{\"n\":2}},{\"got\":{\"n\":3}},"
            "{\"got\":{\"n\":9}},{\"got\":{\"n\":4}}]}");
}

// An answer given on another thread reaches its call once and whole whenever it comes: while
// the call's dispatch is still running, at once after it, long after it, or on the main thread
// later; a call whose responder goes away unanswered on another thread is rejected. The calls
// follow one another so that quick and slow answers alternate.
TEST(RealWindow, AnswersFromOtherThreadsArriveOnceWhetherSoonOrLate) {
  AppBuilder b;
  std::string reported;
  b.app_scheme("tovra", serve({{"/index.html",
                                {"text/html",
                                 std::string("<script>") + kReport + R"(
      (async () => {
        const modes = ['in_dispatch', 'soon', 'late', 'soon', 'main_later', 'soon', 'dropped',
                       'in_dispatch', 'late', 'in_dispatch', 'fails_soon', 'soon'];
        const out = [];
        for (let i = 0; i < modes.length; ++i) {
          try { out.push(await api.invoke(modes[i], { i })); } catch (e) { out.push({ error: e }); }
        }
        report(out);
      })();
    </script>)",
                                 {}}}}));
  std::vector<std::thread> workers;
  b.invoke_handler([&](App& app, Invoke&& inv) {
    if (take_report(app, inv, reported)) return true;
    const std::string& c = inv.request.command;
    std::string answer = "{\"" + c + "\":" + inv.request.payload.json + "}";
    auto responder = std::make_shared<shell::Responder>(std::move(inv.responder));
    if (c == "in_dispatch" || c == "dropped") {
      // Answered (or dropped) on another thread before the dispatch returns.
      std::thread([responder = std::move(responder), answer, drop = c == "dropped"]() mutable {
        if (!drop) responder->resolve(answer);
        responder.reset();
      }).join();
    } else if (c == "soon" || c == "fails_soon") {
      workers.emplace_back([responder, answer, fails = c == "fails_soon"] {
        if (fails) {
          responder->reject(answer);
        } else {
          responder->resolve(answer);
        }
      });
    } else if (c == "late") {
      workers.emplace_back([responder, answer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        responder->resolve(answer);
      });
    } else if (c == "main_later") {
      app.scheduler().schedule(std::chrono::milliseconds(5),
                               [responder, answer] { responder->resolve(answer); });
    } else {
      return false;
    }
    return true;
  });
  int code = run_app(b, open_main_page);
  for (auto& t : workers) t.join();
  ASSERT_EQ(code, 0);
  EXPECT_EQ(reported,
            "{\"value\":[{\"in_dispatch\":{\"i\":0}},{\"soon\":{\"i\":1}},{\"late\":{\"i\":2}},"
            "{\"soon\":{\"i\":3}},{\"main_later\":{\"i\":4}},{\"soon\":{\"i\":5}},"
            "{\"error\":\"Command dropped ended without an answer\"},{\"in_dispatch\":{\"i\":7}},"
            "{\"late\":{\"i\":8}},{\"in_dispatch\":{\"i\":9}},"
            "{\"error\":{\"fails_soon\":{\"i\":10}}},{\"soon\":{\"i\":11}}]}");
}

// A call answered from another thread after its window has gone costs nothing but the answer:
// the application runs on, and the next window's calls are answered.
TEST(RealWindow, AnAnswerAfterItsWindowHasGoneIsDropped) {
  AppBuilder b;
  std::string reported;
  b.app_scheme("tovra", serve({{"/index.html",
                                {"text/html",
                                 std::string("<script>") + kReport + R"(
      if (location.hash === '#again') report('again');
      else api.invoke('late', { text: 'x'.repeat(100000) });
    </script>)",
                                 {}}}}));
  std::vector<std::thread> workers;
  bool destroyed = false;
  b.invoke_handler([&](App& app, Invoke&& inv) {
    if (take_report(app, inv, reported)) return true;
    auto w = app.window("main");
    w->on_event([&](const shell::WindowEvent& e) {
      if (e.kind != shell::WindowEventKind::Destroyed) return;
      destroyed = true;
      // The answer travels only once the window and its webview are gone.
      workers.emplace_back([r = std::move(inv.responder)]() mutable {
        r.resolve("\"" + std::string(100000, 'y') + "\"");
      });
      app.scheduler().schedule(std::chrono::milliseconds(200), [&app] {
        auto again =
            app.build_window(page_window("again", shell::WindowUrl::app("index.html#again")));
        if (!again) app.exit(98);
      });
    });
    (void)w->destroy();
    return true;
  });
  int code = run_app(b, open_main_page);
  for (auto& t : workers) t.join();
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(reported, "{\"value\":\"again\"}");
}

TEST(RealWindow, EventsReachAppPagesAndPagesEmitToTheBackEnd) {
  AppBuilder b;
  std::string reported, page_event;
  b.app_scheme("tovra", serve({{"/index.html",
                                {"text/html",
                                 std::string("<script>") + kReport + R"(
      api.listen('ping', (e) => report({ event: e.event, payload: e.payload }));
      api.listen('only-here', (e) => api.emit('page-heard', e.payload), { window: true });
      api.invoke('ready');
    </script>)",
                                 {}}}}));
  b.invoke_handler([&](App& app, Invoke&& inv) {
    if (inv.request.command == "ready") {
      inv.responder.resolve("null");
      (void)app.emit_to("main", "only-here", "\"direct\"");
      return true;
    }
    return take_report(app, inv, reported);
  });
  int code = run_app(b, [&](App& app) -> shell::Result<void> {
    app.listen("page-heard", [&](std::string_view, std::string_view payload) {
      page_event = payload;
      (void)app.emit("ping", "{\"n\":7}");
    });
    auto w = app.build_window(page_window("main", shell::WindowUrl::app("index.html")));
    if (!w) return std::unexpected(w.error());
    return {};
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(page_event, "\"direct\"");
  EXPECT_EQ(reported, "{\"value\":{\"event\":\"ping\",\"payload\":{\"n\":7}}}");
}

TEST(RealWindow, OutsidePagesCannotReachApplicationCommands) {
  AppBuilder b;
  bool handler_called = false;
  std::string result;
  b.app_scheme("tovra", serve({}));
  b.register_scheme("elsewhere", serve({{"/page.html",
                                         {"text/html",
                                          R"(<script>
      window.__TOVRA__.invoke('echo', {}).then(
        () => { window.__result = 'allowed'; }, (e) => { window.__result = e; });
    </script>)",
                                          {}}}}));
  b.invoke_handler([&](App&, Invoke&& inv) {
    handler_called = true;
    inv.responder.resolve("null");
    return true;
  });
  int code = run_app(b, [&](App& app) -> shell::Result<void> {
    auto w = app.build_window(
        page_window("outside", shell::WindowUrl::external("elsewhere://localhost/page.html")));
    if (!w) return std::unexpected(w.error());
    shell::testing::poll_global(app, *w, "window.__result || null", [&](std::string r) {
      result = r;
      app.exit(0);
    });
    return {};
  });
  ASSERT_EQ(code, 0);
  EXPECT_FALSE(handler_called);
  EXPECT_EQ(result, "\"Command echo is not allowed from elsewhere://localhost\"");
}

// The same window, once it has left the app's page for an outside one, is refused; and back on
// an app page its calls go through again.
TEST(RealWindow, AWindowThatNavigatesIsJudgedByThePageItShowsNow) {
  AppBuilder b;
  std::vector<std::string> commands;
  std::map<std::string, Page> app_pages;
  app_pages["/index.html"].body = R"(<script>
      window.__TOVRA__.invoke('first').then(
          () => { location.href = 'elsewhere://localhost/page.html'; });
    </script>)";
  app_pages["/back.html"].body = "<script>window.__TOVRA__.invoke('back', {})</script>";
  b.app_scheme("tovra", serve(std::move(app_pages)));
  b.register_scheme("elsewhere", serve({{"/page.html",
                                         {"text/html",
                                          R"(<script>
      window.__TOVRA__.invoke('echo', {}).finally(
          () => { location.href = 'tovra://localhost/back.html'; });
    </script>)",
                                          {}}}}));
  b.invoke_handler([&](App& app, Invoke&& inv) {
    commands.push_back(inv.request.command + " from " + inv.request.origin);
    inv.responder.resolve("null");
    if (inv.request.command == "back") app.exit(0);
    return true;
  });
  int code = run_app(b, open_main_page);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(commands, (std::vector<std::string>{"first from tovra://localhost",
                                                "back from tovra://localhost"}));
}

// A page that cannot be loaded shows the window's own error page at the failed address, not the
// webview's; reloading it loads that address again, and this time the page comes.
TEST(RealWindow, AFailedLoadShowsTheWindowsOwnPageAndAReloadTriesAgain) {
  AppBuilder b;
  b.app_scheme("tovra", serve({}));
  int requests = 0;
  b.register_scheme("elsewhere", [&requests](SchemeRequest, SchemeResponder responder) {
    if (++requests == 1) return responder.fail("connection refused");
    SchemeResponse page;
    page.mime = "text/html";
    const std::string body = "<p id=\"real\">the page</p>";
    page.body.assign(body.begin(), body.end());
    responder.respond(std::move(page));
  });
  std::vector<shell::LoadFailure> failures;
  std::string shown, reloaded;
  int code = run_app(b, [&](App& app) -> shell::Result<void> {
    auto options = page_window("outside", shell::WindowUrl::external("elsewhere://localhost/m"));
    options.on_load_failed = [&failures](const shell::LoadFailure& f) -> std::optional<std::string> {
      failures.push_back(f);
      return "<p id=\"own\">own error</p>";
    };
    auto w = app.build_window(std::move(options));
    if (!w) return std::unexpected(w.error());
    auto window = *w;
    shell::testing::poll_global(
        app, window, "document.getElementById('own') ? location.href : null",
        [&, window](std::string r) {
          shown = r;
          (void)window->evaluate_script("location.reload()");
          shell::testing::poll_global(app, window,
                                      "document.getElementById('real') ? location.href : null",
                                      [&](std::string again) {
                                        reloaded = again;
                                        app.exit(0);
                                      });
        });
    return {};
  });
  ASSERT_EQ(code, 0);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].url, "elsewhere://localhost/m");
  EXPECT_FALSE(failures[0].error.empty());
  EXPECT_EQ(shown, "\"elsewhere://localhost/m\"");
  EXPECT_EQ(reloaded, "\"elsewhere://localhost/m\"");
  EXPECT_EQ(requests, 2);
}

TEST(RealWindow, ContentSecurityPolicyHeaderBlocksInlineScript) {
  AppBuilder b;
  std::string reported;
  shell::Headers csp = {{"Content-Security-Policy", "default-src 'self'; script-src 'self'"}};
  b.app_scheme(
      "tovra",
      serve({
          {"/index.html",
           {"text/html", R"(<script>window.__inline = true;</script>
                                       <script src="app.js"></script>)",
            csp}},
          {"/app.js",
           {"text/javascript",
            "window.__TOVRA__.invoke('report', { inline: !!window.__inline, external: true });",
            {}}},
      }));
  b.invoke_handler([&](App& app, Invoke&& inv) {
    if (inv.request.command != "report") return false;
    reported = inv.request.payload.json;
    inv.responder.resolve("null");
    app.exit(0);
    return true;
  });
  int code = run_app(b, open_main_page);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(reported, "{\"inline\":false,\"external\":true}");
}

TEST(RealWindow, CloseRequestCanBeHeldBackAndSnapshotIsSaved) {
  AppBuilder b;
  b.app_scheme("tovra", serve({{"/index.html",
                                {"text/html",
                                 "<body style='background:#3366cc'><h1>Tovra</h1><script>"
                                 "window.__TOVRA__.invoke('loaded')</script></body>",
                                 {}}}}));
  int close_requests = 0;
  bool destroyed = false;
  bool alive_after_first_close = false;
  shell::Bytes png;
  std::string snapshot_error;
  b.invoke_handler([&](App& app, Invoke&& inv) {
    if (inv.request.command != "loaded") return false;
    inv.responder.resolve("null");
    auto w = app.window("main");
    w->snapshot_png([&app, w, &png, &snapshot_error, &alive_after_first_close](auto r) {
      if (r)
        png = *r;
      else
        snapshot_error = r.error().message;
      (void)w->close();  // held back by the listener
      alive_after_first_close = w->is_alive();
      (void)w->close();
      app.exit(0);
    });
    return true;
  });
  int code = run_app(b, [&](App& app) -> shell::Result<void> {
    auto w = app.build_window(page_window("main", shell::WindowUrl::app("index.html")));
    if (!w) return std::unexpected(w.error());
    (*w)->on_event([&](const shell::WindowEvent& e) {
      if (e.kind == shell::WindowEventKind::CloseRequested && ++close_requests == 1)
        e.prevent_close();
      if (e.kind == shell::WindowEventKind::Destroyed) destroyed = true;
    });
    return {};
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(close_requests, 2);
  EXPECT_TRUE(alive_after_first_close);
  EXPECT_TRUE(destroyed);
  ASSERT_TRUE(snapshot_error.empty()) << snapshot_error;
  ASSERT_GT(png.size(), 100u);
  EXPECT_EQ(png[1], 'P');
  std::ofstream("shell_gtk_snapshot.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

TEST(RealWindow, FailingSetupEndsWithCode101) {
  AppBuilder b;
  b.app_scheme("tovra", serve({}));
  int code = run_app(b, [](App&) -> shell::Result<void> { return shell::fail("no data folder"); });
  EXPECT_EQ(code, 101);
}

TEST(RealWindow, SubFramesCannotPostIpcMessages) {
  AppBuilder b;
  std::vector<std::string> commands;
  b.app_scheme("tovra", serve({{"/index.html",
                                {"text/html",
                                 R"html(
      <iframe src="elsewhere://localhost/frame.html"
              onload="setTimeout(() => window.__TOVRA__.invoke('report', {}), 300)"></iframe>)html",
                                 {}}}}));
  b.register_scheme("elsewhere", serve({{"/frame.html",
                                         {"text/html",
                                          R"(<script>
      const tries = [];
      try { window.webkit.messageHandlers.tovra.postMessage({ c: 'evil' }); } catch (e) {}
      try { window.__TOVRA__.invoke('evil'); } catch (e) {}
      try { window.top.dispatchEvent(new CustomEvent('__tovra_ipc_request',
              { detail: JSON.stringify({ id: 1, c: 'evil', a: '{}' }) })); } catch (e) {}
    </script>)",
                                          {}}}}));
  b.invoke_handler([&](App& app, Invoke&& inv) {
    commands.push_back(inv.request.command);
    inv.responder.resolve("null");
    if (inv.request.command == "report") app.exit(0);
    return true;
  });
  int code = run_app(b, open_main_page);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(commands, std::vector<std::string>{"report"});
}

// The second start runs this test's binary again with TOVRA_SHELL_SECOND set.
TEST(SingleInstance, SecondStartForwardsItsArgumentsToTheFirst) {
  const char* app_id_env = std::getenv("TOVRA_SHELL_SECOND");
  if (app_id_env) {
    AppBuilder b;
    b.info({"Tovra", "0", app_id_env});
    b.app_scheme("tovra", serve({}));
    bool ran_setup = false;
    int code = run_app(b,
                       [&](App&) -> shell::Result<void> {
                         ran_setup = true;
                         return {};
                       },
                       {"tamsi.messenger://open?room_id=%21r", "--verbose"});
    EXPECT_FALSE(ran_setup);
    EXPECT_EQ(code, 0);
    return;
  }
  std::string app_id = "tovra.shelltest.p" + std::to_string(getpid());
  AppBuilder b;
  b.info({"Tovra", "0", app_id});
  b.app_scheme("tovra", serve({}));
  std::vector<std::string> forwarded, links;
  b.single_instance([&](App&, std::vector<std::string> args, std::string) { forwarded = args; });
  b.deep_links({"tamsi.messenger"}, [&](App& app, std::vector<std::string> urls) {
    links = urls;
    app.exit(0);
  });
  int code = run_app(b, [&](App&) -> shell::Result<void> {
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=SingleInstance.SecondStartForwardsItsArgumentsToTheFirst";
    std::string env = "TOVRA_SHELL_SECOND=" + app_id;
    gchar* argv[] = {const_cast<gchar*>(self.c_str()), const_cast<gchar*>(filter.c_str()), nullptr};
    gchar** envp = g_environ_setenv(g_get_environ(), "TOVRA_SHELL_SECOND", app_id.c_str(), TRUE);
    GError* error = nullptr;
    gboolean ok =
        g_spawn_async(nullptr, argv, envp, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error);
    g_strfreev(envp);
    if (!ok) {
      std::string m = error->message;
      g_error_free(error);
      return shell::fail("spawn second instance: " + m);
    }
    return {};
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(forwarded,
            (std::vector<std::string>{"tamsi.messenger://open?room_id=%21r", "--verbose"}));
  EXPECT_EQ(links, std::vector<std::string>{"tamsi.messenger://open?room_id=%21r"});
}

// A 32 by 32 blue PNG for the tray to draw its badge on.
std::filesystem::path write_tray_icon(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  const auto file = dir / "tovra-tray.png";
  cairo_surface_write_to_png(s, file.c_str());
  cairo_surface_destroy(s);
  return file;
}

TEST(TrayBadge, DrawsCountOverTheIcon) {
  auto dir = std::filesystem::temp_directory_path() / ("shell-badge-" + std::to_string(getpid()));
  const auto base = write_tray_icon(dir);
  ASSERT_TRUE(std::filesystem::exists(base));

  ASSERT_TRUE(shell::gtk::render_badge_png(base, 120, false, dir / "badge.png"));
  cairo_surface_t* out = cairo_image_surface_create_from_png((dir / "badge.png").c_str());
  ASSERT_EQ(cairo_surface_status(out), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(out), 32);
  cairo_surface_flush(out);
  // The top-right corner now carries the red badge, the bottom-left is still the icon.
  auto pixel = [&](int x, int y) {
    auto* data = cairo_image_surface_get_data(out);
    return *reinterpret_cast<std::uint32_t*>(data + y * cairo_image_surface_get_stride(out) +
                                             x * 4);
  };
  EXPECT_GT((pixel(30, 8) >> 16) & 0xFF, 0xA0u);
  EXPECT_EQ(pixel(1, 30) & 0xFFFFFF, 0x0000FFu);
  cairo_surface_destroy(out);

  auto missing = shell::gtk::render_badge_png(dir / "nope.png", 1, false, dir / "x.png");
  EXPECT_FALSE(missing);
  std::filesystem::remove_all(dir);
}

// The window-state file as the shell finds it at start-up: a window saved on a monitor that is
// gone opens centred on the primary one and fully inside it; a file cut short is set aside and
// the window opens where its options put it.
TEST(WindowState, SavedWindowsComeBackOnAConnectedMonitorAndBadFilesAreSetAside) {
  struct Case {
    const char* name;
    std::string file;
    bool set_aside;
  };
  const Case cases[] = {
      {"monitor gone",
       R"({"event-source":{"width":700,"height":500,"x":20000,"y":20000,"maximized":false,)"
       R"("fullscreen":false,"monitor_name":"no-such-monitor"}})",
       false},
      {"truncated", R"({"event-source":{"width":700,"height":5)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto data =
        std::filesystem::temp_directory_path() / ("shell-gtk-test-" + std::to_string(getpid()));
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    std::ofstream(data / ".window-state.json") << c.file;
    AppBuilder b;
    shell::WindowStateOptions state;
    state.enabled = true;
    b.window_state(state);
    b.app_scheme("tovra", serve({{"/index.html", {"text/html", "<p>state</p>", {}}}}));
    std::optional<shell::Rect> placed;
    std::optional<shell::Monitor> primary;
    bool aside = false;
    int code = run_app(b, [&](App& app) -> shell::Result<void> {
      auto w = app.build_window(page_window("event-source", shell::WindowUrl::app("index.html")));
      if (!w) return std::unexpected(w.error());
      for (const auto& entry : std::filesystem::directory_iterator(data)) {
        aside |= entry.path().filename().string().starts_with(".window-state.json.corrupt-");
      }
      // Read before the first frame: the placement is decided when the window is built.
      auto position = (*w)->outer_position();
      auto size = (*w)->inner_size();
      if (position && size) placed = shell::Rect{*position, *size};
      primary = app.primary_monitor();
      app.exit(0);
      return {};
    });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(aside, c.set_aside);
    ASSERT_TRUE(placed);
    ASSERT_TRUE(primary);
    const shell::Rect area = primary->work_area;
    if (c.set_aside) {
      EXPECT_EQ(placed->size, (shell::Size{480, 320}));  // the window's own options
    } else {
      EXPECT_EQ(placed->size, (shell::Size{700, 500}));
      EXPECT_EQ(placed->position.x,
                area.position.x + static_cast<std::int32_t>(area.size.width - 700) / 2);
      EXPECT_EQ(placed->position.y,
                area.position.y + static_cast<std::int32_t>(area.size.height - 500) / 2);
    }
  }
}

// Runs `step` on the main loop every 20 ms until it answers true (the watchdog of `run_app` ends
// a run that never gets there).
void poll_until(App& app, std::function<bool()> step) {
  if (step()) return;
  app.scheduler().schedule(std::chrono::milliseconds(20),
                           [&app, step = std::move(step)] { poll_until(app, step); });
}

// Activation from outside a user event (the tray, a second launch) still moves the keyboard
// focus to the window asked for, back and forth.
TEST(WindowActivation, FocusMovesBetweenWindowsOutsideUserEvents) {
  AppBuilder b;
  b.app_scheme("tovra", serve({{"/index.html", {"text/html", "<p>focus</p>", {}}}}));
  std::vector<std::string> reached;
  int code = run_app(b, [&](App& app) -> shell::Result<void> {
    for (const char* label : {"first", "second"}) {
      auto w = app.build_window(page_window(label, shell::WindowUrl::app("index.html")));
      if (!w) return std::unexpected(w.error());
    }
    auto only = [&app](const char* label) {
      const char* other = std::string_view(label) == "first" ? "second" : "first";
      return app.window(label)->is_focused().value_or(false) &&
             !app.window(other)->is_focused().value_or(true);
    };
    poll_until(app, [&app, &reached, only] {
      if (!app.window("first")->is_visible().value_or(false)) return false;
      (void)app.window("first")->focus();
      poll_until(app, [&app, &reached, only] {
        if (!only("first")) return false;
        reached.push_back("first");
        (void)app.window("second")->focus();
        poll_until(app, [&app, &reached, only] {
          if (!only("second")) return false;
          reached.push_back("second");
          app.exit(0);
          return true;
        });
        return true;
      });
      return true;
    });
    return {};
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(reached, (std::vector<std::string>{"first", "second"}));
}

// A StatusNotifierWatcher of our own on the session bus: it records the item that registers.
struct Watcher {
  GDBusConnection* bus = nullptr;
  guint object = 0;
  std::string sender;
  std::string path;
};

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

void watcher_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                  const gchar* method, GVariant* args, GDBusMethodInvocation* invocation,
                  gpointer data) {
  auto* w = static_cast<Watcher*>(data);
  if (std::string_view(method) == "RegisterStatusNotifierItem") {
    const gchar* item = nullptr;
    g_variant_get(args, "(&s)", &item);
    w->sender = sender;
    w->path = item && item[0] == '/' ? item : "/StatusNotifierItem";
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* watcher_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* name, GError**, gpointer) {
  std::string_view n(name);
  if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (n == "ProtocolVersion") return g_variant_new_int32(0);
  return g_variant_new_strv(nullptr, 0);
}

// The labels and ids of the menu's top-level entries, from a dbusmenu GetLayout answer.
std::vector<std::pair<std::string, gint32>> layout_entries(GVariant* answer) {
  std::vector<std::pair<std::string, gint32>> out;
  GVariant* layout = g_variant_get_child_value(answer, 1);  // (ia{sv}av)
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    props = g_variant_get_child_value(child, 1);
    const gchar* label = nullptr;
    const gchar* type = nullptr;
    g_variant_lookup(props, "label", "&s", &label);
    g_variant_lookup(props, "type", "&s", &type);
    out.emplace_back(type && std::string_view(type) == "separator" ? "-" : (label ? label : ""),
                     id);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  return out;
}

// Our watcher under the well-known name for the length of a test; `owned` is false when a
// desktop's own watcher holds the name (its panel would get the item).
struct OwnedWatcher {
  Watcher watcher;
  GDBusNodeInfo* node = nullptr;
  bool owned = false;

  explicit OwnedWatcher(GDBusConnection* bus) {
    watcher.bus = bus;
    node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {watcher_call, watcher_property, nullptr, {}};
    watcher.object = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher",
                                                       node->interfaces[0], &vtable, &watcher,
                                                       nullptr, nullptr);
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    guint32 reply = 0;
    if (answer) {
      g_variant_get(answer, "(u)", &reply);
      g_variant_unref(answer);
    }
    owned = reply == 1;
  }
  ~OwnedWatcher() {
    if (owned) {
      GVariant* released = g_dbus_connection_call_sync(
          watcher.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "ReleaseName", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), nullptr,
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (released) g_variant_unref(released);
    }
    g_dbus_connection_unregister_object(watcher.bus, watcher.object);
    g_dbus_node_info_unref(node);
    g_object_unref(watcher.bus);
  }
  OwnedWatcher(const OwnedWatcher&) = delete;
  OwnedWatcher& operator=(const OwnedWatcher&) = delete;
};

// How often each folder stands on the default icon theme's search path.
std::map<std::string, int> theme_search_path() {
  gchar** path = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(gtk_icon_theme_get_default(), &path, &count);
  std::map<std::string, int> out;
  for (gint i = 0; i < count; ++i) ++out[path[i]];
  g_strfreev(path);
  return out;
}

// The tray registers with the desktop's StatusNotifierWatcher, publishes its menu over
// dbusmenu, and choosing "Open" there reaches the application's menu listener.
TEST(Tray, RegistersWithTheWatcherAndItsMenuItemsReachTheApplication) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) GTEST_SKIP() << "no session bus";
  OwnedWatcher owner(bus);
  if (!owner.owned) GTEST_SKIP() << "another StatusNotifierWatcher runs on this session bus";
  Watcher& watcher = owner.watcher;

  struct Seen {
    std::vector<std::pair<std::string, gint32>> entries;
    std::vector<std::string> activated;
  } seen;
  AppBuilder b;
  b.on_menu_event([&seen](App& app, const std::string& id) {
    seen.activated.push_back(id);
    app.exit(0);
  });
  int code = run_app(b, [&](App& app) -> shell::Result<void> {
    shell::Menu menu;
    menu.items = {shell::MenuItem::item("open", "_Open Tovra"), shell::MenuItem::separator(),
                  shell::MenuItem::item("quit", "_Quit")};
    if (auto r = app.create_tray({"tray", "", "Tovra", menu}); !r) return r;
    poll_until(app, [&app, &watcher, &seen] {
      if (watcher.sender.empty()) return false;
      struct Ctx {
        App* app;
        Watcher* watcher;
        Seen* seen;
        std::string menu_path;
      };
      auto* ctx = new Ctx{&app, &watcher, &seen, {}};
      g_dbus_connection_call(
          watcher.bus, watcher.sender.c_str(), watcher.path.c_str(),
          "org.freedesktop.DBus.Properties", "Get",
          g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), nullptr,
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
          [](GObject* source, GAsyncResult* res, gpointer data) {
            auto* ctx = static_cast<Ctx*>(data);
            GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
            if (!answer) return ctx->app->exit(3), delete ctx;
            GVariant* boxed = nullptr;
            g_variant_get(answer, "(v)", &boxed);
            ctx->menu_path = g_variant_get_string(boxed, nullptr);
            g_variant_unref(boxed);
            g_variant_unref(answer);
            g_dbus_connection_call(
                ctx->watcher->bus, ctx->watcher->sender.c_str(), ctx->menu_path.c_str(),
                "com.canonical.dbusmenu", "GetLayout",
                g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                [](GObject* source, GAsyncResult* res, gpointer data) {
                  auto* ctx = static_cast<Ctx*>(data);
                  GVariant* layout =
                      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
                  if (!layout) return ctx->app->exit(4), delete ctx;
                  ctx->seen->entries = layout_entries(layout);
                  g_variant_unref(layout);
                  if (ctx->seen->entries.empty()) return ctx->app->exit(5), delete ctx;
                  // What a keyboard or a click on "Open" in the panel sends.
                  g_dbus_connection_call(
                      ctx->watcher->bus, ctx->watcher->sender.c_str(), ctx->menu_path.c_str(),
                      "com.canonical.dbusmenu", "Event",
                      g_variant_new("(isvu)", ctx->seen->entries.front().second, "clicked",
                                    g_variant_new_int32(0), 0u),
                      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
                  delete ctx;
                },
                ctx);
          },
          ctx);
      return true;
    });
    return {};
  });
  ASSERT_EQ(code, 0);
  ASSERT_EQ(seen.entries.size(), 3u);
  EXPECT_EQ(seen.entries[0].first, "_Open Tovra");
  EXPECT_EQ(seen.entries[1].first, "-");
  EXPECT_EQ(seen.entries[2].first, "_Quit");
  EXPECT_EQ(seen.activated, (std::vector<std::string>{"open"}));
}

}  // namespace

namespace {

struct TrayItemIcon {
  std::string icon_name;
  std::string theme_path;
  bool file_exists = false;
};

// Sets each badge in turn and reads the item's icon back over the bus as a panel would.
struct BadgeProbe {
  App* app = nullptr;
  Watcher* watcher = nullptr;
  std::vector<std::uint32_t> counts;
  std::vector<TrayItemIcon> seen;

  void step() {
    if (seen.size() == counts.size()) return app->exit(0);
    if (!app->set_tray_badge(counts[seen.size()], false)) return app->exit(3);
    g_dbus_connection_call(watcher->bus, watcher->sender.c_str(), watcher->path.c_str(),
                           "org.freedesktop.DBus.Properties", "GetAll",
                           g_variant_new("(s)", "org.kde.StatusNotifierItem"), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &BadgeProbe::answered, this);
  }
  static void answered(GObject* source, GAsyncResult* res, gpointer data) {
    auto* self = static_cast<BadgeProbe*>(data);
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
    if (!answer) return self->app->exit(4);
    GVariant* props = g_variant_get_child_value(answer, 0);
    const gchar* name = "";
    const gchar* path = "";
    g_variant_lookup(props, "IconName", "&s", &name);
    g_variant_lookup(props, "IconThemePath", "&s", &path);
    TrayItemIcon icon{name, path, false};
    icon.file_exists = std::filesystem::exists(std::filesystem::path(path) / (icon.icon_name + ".png"));
    self->seen.push_back(std::move(icon));
    g_variant_unref(props);
    g_variant_unref(answer);
    self->step();
  }
};

// The unread badge reaches the desktop through the item's properties: a fresh icon in the
// user's runtime folder while there is a count, the plain icon in its own folder at zero.
TEST(Tray, TheBadgeReachesTheWatcherAsTheItemsIcon) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) GTEST_SKIP() << "no session bus";
  OwnedWatcher owner(bus);
  if (!owner.owned) GTEST_SKIP() << "another StatusNotifierWatcher runs on this session bus";
  const auto dir =
      std::filesystem::temp_directory_path() / ("shell-tray-badge-" + std::to_string(getpid()));
  const auto icon = write_tray_icon(dir);
  BadgeProbe probe;
  bool shown = false;
  probe.watcher = &owner.watcher;
  probe.counts = {7, 120, 0};
  AppBuilder b;
  int code = run_app(b, [&](App& app) -> shell::Result<void> {
    probe.app = &app;
    shell::Menu menu;
    menu.items = {shell::MenuItem::item("quit", "_Quit")};
    if (auto r = app.create_tray({"tray", icon.string(), "Tovra", menu}); !r) return r;
    poll_until(app, [&probe, &app, &shown] {
      if (probe.watcher->sender.empty()) return false;
      shown = app.tray_shown_by_desktop();
      probe.step();
      return true;
    });
    return {};
  });
  std::filesystem::remove_all(dir);
  ASSERT_EQ(code, 0);
  ASSERT_EQ(probe.seen.size(), 3u);
  // The desktop shows the tray: the item has a watcher.
  EXPECT_TRUE(shown);
  const std::string runtime = g_get_user_runtime_dir();
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(probe.seen[i].icon_name.starts_with("tray-badge-")) << probe.seen[i].icon_name;
    EXPECT_TRUE(probe.seen[i].theme_path.starts_with(runtime)) << probe.seen[i].theme_path;
    EXPECT_TRUE(probe.seen[i].file_exists) << i;
  }
  // Panels cache icons by name: every badge gets a name of its own.
  EXPECT_NE(probe.seen[0].icon_name, probe.seen[1].icon_name);
  EXPECT_EQ(probe.seen[2].icon_name, "tovra-tray");
  EXPECT_EQ(probe.seen[2].theme_path, dir.string());
  EXPECT_TRUE(probe.seen[2].file_exists);
}

// Without a watcher on the bus the status-notifier library falls back to a status icon, which
// looks for the tray's icon folders on the default theme's search path on every change and reads
// past the end of the list for a folder that is not there: each folder the tray hands over stands
// on it, once, however often the badge changes.
TEST(Tray, WithoutAWatcherEveryIconFolderStandsOnTheThemePathOnce) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("shell-tray-fallback-" + std::to_string(getpid()));
  const auto icon = write_tray_icon(dir);
  std::vector<std::map<std::string, int>> paths;
  bool shown = true;
  AppBuilder b;
  int code = run_app(b, [&](App& app) -> shell::Result<void> {
    shell::Menu menu;
    menu.items = {shell::MenuItem::item("quit", "_Quit")};
    if (auto r = app.create_tray({"tray", icon.string(), "Tovra", menu}); !r) return r;
    paths.push_back(theme_search_path());
    // Changes before and after the library has fallen back (it waits for the watcher first).
    auto rounds = std::make_shared<int>(0);
    poll_until(app, [&app, &paths, &shown, rounds] {
      const std::uint32_t count = static_cast<std::uint32_t>(*rounds % 3);
      if (!app.set_tray_badge(count, count == 2)) {
        app.exit(3);
        return true;
      }
      paths.push_back(theme_search_path());
      if (++*rounds < 12) return false;
      shown = app.tray_shown_by_desktop();
      app.exit(0);
      return true;
    });
    return {};
  });
  std::filesystem::remove_all(dir);
  ASSERT_EQ(code, 0);
  const std::string runtime = g_get_user_runtime_dir();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front()[dir.string()], 1);
  for (const auto& path : paths) {
    for (const auto& [folder, n] : path) {
      if (folder == dir.string() || folder.starts_with(runtime)) {
        EXPECT_EQ(n, 1) << folder;
      }
    }
  }
  // No desktop panel shows it, so the count goes to the window title instead.
  EXPECT_FALSE(shown);
  const auto& last = paths.back();
  EXPECT_TRUE(std::ranges::any_of(last, [&](const auto& e) { return e.first.starts_with(runtime); }));
}

// The search-path helper on a theme of its own: added once, in the form given.
TEST(Tray, IconFoldersAreAddedToTheSearchPathOnce) {
  GtkIconTheme* theme = gtk_icon_theme_new();
  const std::filesystem::path folder = "/tmp/tovra-icons-test";
  shell::gtk::ensure_icon_search_path(theme, folder);
  shell::gtk::ensure_icon_search_path(theme, folder);
  shell::gtk::ensure_icon_search_path(theme, "/tmp/tovra-icons-test/");
  gchar** path = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &path, &count);
  std::map<std::string, int> seen;
  for (gint i = 0; i < count; ++i) ++seen[path[i]];
  g_strfreev(path);
  g_object_unref(theme);
  EXPECT_EQ(seen["/tmp/tovra-icons-test"], 1);
  EXPECT_EQ(seen["/tmp/tovra-icons-test/"], 1);
}

}  // namespace
