// Real windows under X11 (Xvfb in CI): pages served from custom schemes call the back end and get
// their answers whole, in any order and from any thread. Events, refused pages, the content
// security policy and closing are in real_window_pages_test.cpp.

#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gtk/gtk_test_support.hpp"
#include "gtk/real_window_support.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace {

using shell::App;
using shell::AppBuilder;
using shell::Invoke;
using namespace real_window;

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

// An event sent before a call's answer reaches the page before the answer, whichever thread
// sends them and however soon the answer follows: from a worker while the call's dispatch runs,
// from a worker soon after it, from the main thread (the event sent from a worker just before),
// and a broadcast sent from a worker before an answer given later on the main thread.
TEST(RealWindow, AnEventSentBeforeAnAnswerReachesThePageFirst) {
  AppBuilder b;
  std::string reported;
  b.app_scheme("tovra", serve({{"/index.html",
                                {"text/html",
                                 std::string("<script>") + kReport + R"(
      const seen = [];
      api.listen('step', (e) => seen.push('event ' + e.payload));
      api.listen('wide', (e) => seen.push('broadcast ' + e.payload));
      (async () => {
        const modes = ['in_dispatch', 'soon', 'main', 'broadcast'];
        for (let i = 0; i < 40; ++i) {
          const mode = modes[i % modes.length];
          await api.invoke(mode, { i });
          seen.push('answer ' + i);
        }
        report(seen);
      })();
    </script>)",
                                 {}}}}));
  std::vector<std::thread> workers;
  b.invoke_handler([&](App& app, Invoke&& inv) {
    if (take_report(app, inv, reported)) return true;
    const std::string& c = inv.request.command;
    auto i = inv.request.payload.json.substr(5, inv.request.payload.json.size() - 6);
    auto responder = std::make_shared<shell::Responder>(std::move(inv.responder));
    if (c == "in_dispatch") {
      std::thread([&app, responder, i] {
        (void)app.emit_to("main", "step", i);
        responder->resolve("null");
      }).join();
    } else if (c == "soon") {
      workers.emplace_back([&app, responder, i] {
        (void)app.emit_to("main", "step", i);
        responder->resolve("null");
      });
    } else if (c == "main") {
      std::thread([&app, i] { (void)app.emit_to("main", "step", i); }).join();
      app.scheduler().schedule(std::chrono::milliseconds(0),
                               [responder] { responder->resolve("null"); });
    } else if (c == "broadcast") {
      std::thread([&app, i] { (void)app.emit("wide", i); }).join();
      responder->resolve("null");
    } else {
      return false;
    }
    return true;
  });
  int code = run_app(b, open_main_page);
  for (auto& t : workers) t.join();
  ASSERT_EQ(code, 0);
  std::string expected = "{\"value\":[";
  for (int i = 0; i < 40; ++i) {
    if (i) expected += ',';
    expected += std::string(i % 4 == 3 ? "\"broadcast " : "\"event ") + std::to_string(i) +
                "\",\"answer " + std::to_string(i) + "\"";
  }
  expected += "]}";
  EXPECT_EQ(reported, expected);
}

// Events reach only windows the permission table lets subscribe: there the page's listen
// resolves and a broadcast arrives; elsewhere the listen is refused and nothing is handed over,
// not even the broadcast sent before the refused page's next answer.
TEST(RealWindow, OnlyWindowsAllowedToListenAreHandedEvents) {
  AppBuilder b;
  b.app_scheme("tovra", serve({{"/index.html",
                                {"text/html",
                                 std::string("<script>") + kReport + R"(
      const seen = [];
      api.listen('ping', (e) => { seen.push(e.payload); api.invoke('got', { seen }); })
        .then(() => api.invoke('listening'),
              async (err) => {
                await api.invoke('refused');
                api.invoke('closed_saw', { seen, refused: String(err).length > 0 });
              });
    </script>)",
                                 {}}}}));
  b.capability_check([](const shell::CapabilityRequest& c) {
    return c.is_app_page && !(c.window_label == "closed" && c.command == "plugin:event|listen");
  });
  bool open_ready = false;
  std::optional<shell::Responder> held;
  std::string open_got, closed_saw;
  auto maybe_emit = [&](App& app) {
    if (!open_ready || !held) return;
    (void)app.emit("ping", "1");
    held->resolve("null");
  };
  b.invoke_handler([&](App& app, Invoke&& inv) {
    const std::string& c = inv.request.command;
    const std::string& from = inv.request.window_label;
    if (c == "listening" && from == "open") {
      open_ready = true;
      inv.responder.resolve("null");
      maybe_emit(app);
    } else if (c == "refused" && from == "closed") {
      held.emplace(std::move(inv.responder));
      maybe_emit(app);
    } else if (c == "got" && from == "open") {
      open_got = inv.request.payload.json;
      inv.responder.resolve("null");
    } else if (c == "closed_saw" && from == "closed") {
      closed_saw = inv.request.payload.json;
      inv.responder.resolve("null");
    } else {
      return false;
    }
    if (!open_got.empty() && !closed_saw.empty()) app.exit(0);
    return true;
  });
  int code = run_app(b, [](App& app) -> shell::Result<void> {
    for (const char* label : {"open", "closed"}) {
      auto w = app.build_window(page_window(label, shell::WindowUrl::app("index.html")));
      if (!w) return std::unexpected(w.error());
    }
    return {};
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(open_got, R"({"seen":[1]})");
  EXPECT_EQ(closed_saw, R"({"seen":[],"refused":true})");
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

}  // namespace
