// Real windows under X11 (Xvfb in CI): pages hear events and emit them, are refused when they are
// not app pages, obey the content security policy, and a window's close can be held back.

#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The leak suppressions of the windows' libraries come with real_window_test.cpp.
#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
#include "gtk/real_window_support.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace {

using shell::App;
using shell::AppBuilder;
using shell::Invoke;
using shell::SchemeRequest;
using shell::SchemeResponder;
using shell::SchemeResponse;
using namespace real_window;

// Each step sets off the next: the page registers both listeners and then invokes 'ready', the
// handler emits 'only-here', the page sends its payload back as 'page-heard', and the back end's
// listener answers with 'ping', which the page reports. 'ready' comes last in the script so that
// nothing is emitted before the page has asked to listen.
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
      // Event payloads are JSON text, so the escaped quotes are part of the value: the page
      // receives the string direct, and page_event ends up with the quotes still in it.
      inv.responder.resolve("null");
      (void)app.emit_to("main", "only-here", "\"direct\"");
      return true;
    }
    return take_report(app, inv, reported);
  });
  int code = run_app(b, [&](App& app) -> shell::Result<void> {
    // Registered before the window is built, so the page cannot emit 'page-heard' while nobody
    // listens.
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
  // Set by a handler that would accept the call, so a call let through shows twice: here, and as
  // 'allowed' in the page.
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
    // The page's calls are refused, so it cannot report through a command; its outcome is read
    // from a global instead. The '|| null' keeps the script's value null until the promise has
    // settled. The result arrives as JSON text, hence the quotes in the expected string.
    shell::testing::poll_global(app, *w, "window.__result || null", [&](std::string r) {
      result = r;
      app.exit(0);
    });
    return {};
  });
  ASSERT_EQ(code, 0);
  EXPECT_FALSE(handler_called);
  // The refusal names the origin only, without /page.html.
  EXPECT_EQ(result, "\"Command echo is not allowed from elsewhere://localhost\"");
}

// The same window, once it has left the app's page for an outside one, is refused; and back on
// an app page its calls go through again.
TEST(RealWindow, AWindowThatNavigatesIsJudgedByThePageItShowsNow) {
  AppBuilder b;
  std::vector<std::string> commands;
  std::map<std::string, Page> app_pages;
  // Navigation waits for the answer to 'first', so the call is recorded while the app page is
  // still showing.
  app_pages["/index.html"].body = R"(<script>
      window.__TOVRA__.invoke('first').then(
          () => { location.href = 'elsewhere://localhost/page.html'; });
    </script>)";
  app_pages["/back.html"].body = "<script>window.__TOVRA__.invoke('back', {})</script>";
  b.app_scheme("tovra", serve(std::move(app_pages)));
  // With finally the window goes back to the app page whether 'echo' is refused or answered, so
  // the run can end either way. An 'echo' that got through would show as an extra entry between
  // 'first' and 'back'.
  b.register_scheme("elsewhere", serve({{"/page.html",
                                         {"text/html",
                                          R"(<script>
      window.__TOVRA__.invoke('echo', {}).finally(
          () => { location.href = 'tovra://localhost/back.html'; });
    </script>)",
                                          {}}}}));
  b.invoke_handler([&](App& app, Invoke&& inv) {
    // The origin is stored with the command, so the check covers which page each call was
    // attributed to as well as which calls arrived.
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
  // The first request fails and later ones get the page, so the same address gives an error and
  // then, on reload, a real document.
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
    // The handle is copied out of the result, and captured by value below, because the polling
    // callbacks run after this setup function has returned and its locals are gone.
    auto window = *w;
    // The script yields null until the element of the custom error page exists, then the address
    // the window believes it is at. That has to be the failed address, or a reload would have
    // nothing useful to load.
    shell::testing::poll_global(
        app, window, "document.getElementById('own') ? location.href : null",
        [&, window](std::string r) {
          shown = r;
          (void)window->evaluate_script("location.reload()");
          // Looks for 'real' and not 'own', so the error page still on show while the reload is
          // under way does not satisfy this second poll.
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
  // Asserted, not just expected, because the next lines index failures[0].
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].url, "elsewhere://localhost/m");
  EXPECT_FALSE(failures[0].error.empty());
  EXPECT_EQ(shown, "\"elsewhere://localhost/m\"");
  EXPECT_EQ(reloaded, "\"elsewhere://localhost/m\"");
  // One request for the failed load and one for the reload; showing the error page made none.
  EXPECT_EQ(requests, 2);
}

TEST(RealWindow, ContentSecurityPolicyHeaderBlocksInlineScript) {
  AppBuilder b;
  std::string reported;
  // 'self' allows scripts fetched from the page's own origin, such as app.js, but not script text
  // written in the page.
  shell::Headers csp = {{"Content-Security-Policy", "default-src 'self'; script-src 'self'"}};
  // The inline script stands before app.js, so it would have set the global by the time app.js
  // reads it. The double negation turns a missing global into false, which gives inline:false in
  // the report.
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
  // Read between the two close calls, so it tells a close that was held back from one that went
  // through.
  bool alive_after_first_close = false;
  shell::Bytes png;
  std::string snapshot_error;
  b.invoke_handler([&](App& app, Invoke&& inv) {
    if (inv.request.command != "loaded") return false;
    inv.responder.resolve("null");
    auto w = app.window("main");
    // The snapshot arrives in a callback, so the window handle is captured by value to outlive
    // this handler; the references point to locals of the test, which live until run_app has
    // returned.
    w->snapshot_png([&app, w, &png, &snapshot_error, &alive_after_first_close](auto r) {
      // Either the picture or the error text is kept, and the close sequence follows in both
      // cases, so a failed snapshot still ends the run and is reported by the assertion below.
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
      // The counter goes up only for close requests, because the kind is tested first. The first
      // request makes it 1 and is prevented; the second makes it 2 and passes, which leads to
      // Destroyed.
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
  // The size is asserted first so that indexing png[1] is valid.
  ASSERT_GT(png.size(), 100u);
  // A PNG file starts with the byte 0x89 followed by the letters PNG, so index 1 holds the P.
  EXPECT_EQ(png[1], 'P');
  // Written to the current working directory, replacing the picture of an earlier run.
  std::ofstream("shell_gtk_snapshot.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

TEST(RealWindow, FailingSetupEndsWithCode101) {
  AppBuilder b;
  b.app_scheme("tovra", serve({}));
  // Setup fails before any window exists and nothing here calls exit, so the error alone has to
  // end the run.
  int code = run_app(b, [](App&) -> shell::Result<void> { return shell::fail("no data folder"); });
  EXPECT_EQ(code, 101);
}

// Requests a page sends by hand reach no command unless they start with a call id (1 to 16
// digits and a line break); the page's own calls around them keep their answers.
TEST(RealWindow, RequestsWithoutACallIdReachNoCommand) {
  AppBuilder b;
  std::string reported;
  std::vector<std::string> commands;
  // The forged requests are, in order: empty, no id line, an empty id, a letter in the id, 17
  // digits, a space after the digit, and a digit that is not ASCII. They are dispatched between
  // two real calls, so the second answer shows that the channel still works after them.
  b.app_scheme("tovra", serve({{"/index.html",
                                {"text/html",
                                 std::string("<script>") + kReport + R"(
      const forged = ['', 'cforged\n{}', '\ncforged\n{}', 'x1\ncforged\n{}',
                      '12345678901234567\ncforged\n{}', '1 \ncforged\n{}',
                      '\u0661\ncforged\n{}'];
      (async () => {
        const first = await api.invoke('echo', { n: 1 });
        for (const detail of forged) {
          window.dispatchEvent(new CustomEvent('__tovra_ipc_request', { detail }));
        }
        const second = await api.invoke('echo', { n: 2 });
        report([first, second]);
      })();
    </script>)",
                                 {}}}}));
  b.invoke_handler([&](App& app, Invoke&& inv) {
    // The report is taken first so that it does not count among the commands; a forged request
    // that got through would add 'forged' to the list.
    if (take_report(app, inv, reported)) return true;
    commands.push_back(inv.request.command);
    inv.responder.resolve(inv.request.payload.json);
    return true;
  });
  int code = run_app(b, open_main_page);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(commands, (std::vector<std::string>{"echo", "echo"}));
  EXPECT_EQ(reported, "{\"value\":[{\"n\":1},{\"n\":2}]}");
}

TEST(RealWindow, SubFramesCannotPostIpcMessages) {
  AppBuilder b;
  std::vector<std::string> commands;
  // The raw string needs its own delimiter because the onload attribute contains a parenthesis
  // followed by a quote, which would end a plain one. The 300 ms wait gives the frame's messages
  // time to arrive before 'report' ends the run.
  b.app_scheme("tovra", serve({{"/index.html",
                                {"text/html",
                                 R"html(
      <iframe src="elsewhere://localhost/frame.html"
              onload="setTimeout(() => window.__TOVRA__.invoke('report', {}), 300)"></iframe>)html",
                                 {}}}}));
  // Each attempt has its own try block, so one that throws does not keep the next from running:
  // the native message handler, the frame's own API object, and an event dispatched on the top
  // window.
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
    // Every command is recorded before it is looked at, so an 'evil' that arrived would break the
    // comparison below.
    commands.push_back(inv.request.command);
    inv.responder.resolve("null");
    if (inv.request.command == "report") app.exit(0);
    return true;
  });
  int code = run_app(b, open_main_page);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(commands, std::vector<std::string>{"report"});
}

// The first menu bar inside `widget`, null when there is none.
GtkWidget* menu_bar_in(GtkWidget* widget) {
  if (GTK_IS_MENU_BAR(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  // The list belongs to the caller and is freed here, while the widgets in it still belong to the
  // container. The search goes depth first and stops at the first hit.
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = menu_bar_in(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

// The second item of the first submenu of the bar of the toplevel titled `title`.
GtkWidget* second_item_of(std::string_view title) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* bar = nullptr;
  for (GList* t = toplevels; t && !bar; t = t->next) {
    // A toplevel without a title gives null here, so the pointer is tested before the comparison.
    const gchar* shown = gtk_window_get_title(GTK_WINDOW(t->data));
    if (shown && title == shown) bar = menu_bar_in(GTK_WIDGET(t->data));
  }
  g_list_free(toplevels);
  if (!bar) return nullptr;
  GList* top = gtk_container_get_children(GTK_CONTAINER(bar));
  GtkWidget* sub = top ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(top->data)) : nullptr;
  g_list_free(top);
  if (!sub) return nullptr;
  GList* items = gtk_container_get_children(GTK_CONTAINER(sub));
  GtkWidget* item = g_list_length(items) >= 2 ? GTK_WIDGET(g_list_nth_data(items, 1)) : nullptr;
  g_list_free(items);
  return item;
}

// A menu that differs only in an item's text and enabled flag changes that item of the bar in
// place; a menu of another shape builds the bar anew.
TEST(RealWindow, AMenuOfTheSameShapeRetitlesTheBarsItemInPlace) {
  AppBuilder b;
  b.app_scheme("tovra", serve({{"/index.html", {"text/html", "<p>menu</p>", {}}}}));
  // Starts as a failure, so the test passes only if setup reaches the branch that clears it.
  std::string failure = "not run";
  std::string label_after;
  bool enabled_after = true;
  int code = run_app(b, [&](App& app) -> shell::Result<void> {
    // The label and the flag change only the second item, 'check', and leave the shape alone;
    // extra appends a third item, which changes the shape.
    auto menu_of = [](std::string label, bool enabled, bool extra) {
      shell::MenuItem check = shell::MenuItem::item("check", std::move(label));
      check.enabled = enabled;
      std::vector<shell::MenuItem> items = {shell::MenuItem::item("about", "_About"), check};
      if (extra) items.push_back(shell::MenuItem::item("quit", "_Quit"));
      shell::Menu m;
      m.items = {shell::MenuItem::submenu("_App", std::move(items))};
      return m;
    };
    if (auto r = app.set_app_menu(menu_of("Check", true, false)); !r) return r;
    auto options = page_window("main", shell::WindowUrl::app("index.html"));
    options.menu_bar = true;
    // second_item_of finds the window by this title, so it must differ from that of other
    // toplevels.
    options.title = "menu-shape";
    auto w = app.build_window(options);
    if (!w) return std::unexpected(w.error());
    GtkWidget* before = second_item_of("menu-shape");
    if (!before) {
      failure = "no item in the bar";
    } else {
      // The reference keeps the old item's memory valid even if the bar is rebuilt. Without it a
      // new item could be given the same address and pass for the old one, and the parent check
      // below could read freed memory.
      g_object_ref(before);
      if (auto r = app.set_app_menu(menu_of("Checking", false, false)); !r) return r;
      GtkWidget* after = second_item_of("menu-shape");
      label_after = after ? gtk_menu_item_get_label(GTK_MENU_ITEM(after)) : "";
      enabled_after = after && gtk_widget_get_sensitive(after);
      // Comparing pointers is the real test: a rebuilt item could carry the right label and still
      // be another widget.
      if (after != before) {
        failure = "the item was built anew";
      } else if (auto r = app.set_app_menu(menu_of("Checking", false, true)); !r) {
        // Once the bar has been built anew, the old item must be out of its submenu, so a parent
        // that is still set means the old bar was kept.
        failure = r.error().message;
      } else if (gtk_widget_get_parent(before) != nullptr) {
        failure = "a menu of another shape kept the old bar";
      } else {
        failure.clear();
      }
      g_object_unref(before);
    }
    // Posted to the main thread, not called directly, because this code still runs inside setup.
    app.main_thread().post([&app] { app.exit(0); });
    return {};
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(label_after, "Checking");
  EXPECT_FALSE(enabled_after);
}

}  // namespace
