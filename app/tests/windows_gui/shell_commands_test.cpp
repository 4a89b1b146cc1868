// The application's permission table in real windows: the main window's page builds a menu,
// pops it up and hears the item chosen, joins a path and makes a picture; a page in a window the
// table names nowhere ("minutes-detail") is refused the same commands.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/context/context.hpp"
#include "app/entry/entry.hpp"
#include "app/entry/plugins.hpp"
#include "gtk/real_window_support.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace {

using shell::App;
using shell::AppBuilder;
using shell::Invoke;
using namespace real_window;

// The calls run in sequence because later ones need earlier results: `image|rgba` and `menu|popup`
// take the ids that the two `new` calls returned. `listen` is called before the menu exists, so
// that the choice made during `choose_first` is heard. The report stands outside the `try`, so a
// call that throws still reports, with an `error` key beside the results gathered so far.
constexpr const char* kMainPage = R"(<script>
  const api = window.__TOVRA__;
  const call = (c, a) => api.invoke('plugin:' + c, a || {});
  (async () => {
    const out = {};
    try {
      out.joined = await call('path|join', { paths: ['notes', '..', 'minutes', 'a.md'] });
      const rid = await call('image|new', { rgba: [9, 8, 7, 255], width: 1, height: 1 });
      out.rgba = await call('image|rgba', { rid });
      const chosen = new Promise((ok) => api.listen('shell://menu', (e) => ok(e.payload)));
      const [menu] = await call('menu|new', { kind: 'Menu', options: { items: [
          { id: 'copy-link', text: 'Copy link' }, { id: 'open', text: 'Open' }] } });
      await call('menu|popup', { rid: menu, kind: 'Menu', at: { Logical: { x: 10, y: 10 } } });
      await api.invoke('choose_first');
      out.chosen = await chosen;
    } catch (e) { out.error = String(e); }
    api.invoke('report', { main: out });
  })();
</script>)";

// Each command has its own `try`, so one refusal does not keep the next from being tried. Only an
// error containing "not allowed" counts as refused; other error text is reported as it is, so a
// complaint about the arguments cannot pass for a refusal.
constexpr const char* kDetailPage = R"(<script>
  const api = window.__TOVRA__;
  (async () => {
    const out = {};
    for (const c of ['menu|new', 'path|join', 'tray|new']) {
      try { await api.invoke('plugin:' + c, { kind: 'Menu', paths: [] }); out[c] = 'allowed'; }
      catch (e) { out[c] = String(e).includes('not allowed') ? 'refused' : String(e); }
    }
    api.invoke('report', { detail: out });
  })();
</script>)";

TEST(ShellCommands, ThePermissionTableLetsTheMainWindowMakeMenusAndRefusesTheOthers) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto context = app::build_app_context();
  ASSERT_TRUE(context) << context.error();
  auto plugins = std::make_shared<app::RegisteredPlugins>();
  AppBuilder b;
  const std::string data_home = testing::TempDir() + "shell-commands";
  // Only XDG_DATA_HOME has a value here, a directory under the test's temporary one. Every other
  // name looked up through this function reads as unset, whatever the real environment holds.
  auto getenv = [&data_home](const char* name) {
    return std::string_view(name) == "XDG_DATA_HOME" ? std::optional<std::string>(data_home)
                                                     : std::nullopt;
  };
  auto applied = app::apply_context(b, std::make_shared<app::AppContext>(std::move(*context)),
                                    plugins, getenv);
  ASSERT_TRUE(applied) << applied.error().message;
  b.app_scheme("tovra", serve({{"/index.html", {"text/html", kMainPage, {}}},
                               {"/detail.html", {"text/html", kDetailPage, {}}}}));
  // `chosen` starts as "not asked" so that a `choose_first` that never arrived differs from one
  // that succeeded, which leaves it empty.
  std::string main_report, detail_report, chosen = "not asked";
  b.invoke_handler([&](App& app, Invoke&& inv) {
    if (inv.request.command == "choose_first") {
      // Item 0 is "copy-link", the id the page must then hear. The command resolves whether or not
      // a menu was found; the outcome is kept in `chosen` for the check after the run.
      chosen = choose_popup_item(0) ? "" : "no pop-up menu on screen";
      inv.responder.resolve("null");
      return true;
    }
    // Both pages send the same `report` command, so the label of the calling window decides which
    // string is filled.
    if (inv.request.command != "report") return false;
    (inv.request.webview_label == "main" ? main_report : detail_report) = inv.request.payload.json;
    inv.responder.resolve("null");
    // The two pages load independently and may report in either order. The first report leaves the
    // other string empty and the run goes on; the second ends it.
    if (!main_report.empty() && !detail_report.empty()) app.exit(0);
    return true;
  });
  int code = run_app(b, [](App& app) -> shell::Result<void> {
    // Both windows belong to one run, so the same permission table judges them and only their
    // labels and pages differ. An error from either is returned to the caller.
    if (auto r = open_main_page(app); !r) return r;
    auto detail =
        app.build_window(page_window("minutes-detail", shell::WindowUrl::app("detail.html")));
    if (!detail) return std::unexpected(detail.error());
    return {};
  });
  // A run that failed may have left the reports empty or partial, so the test stops here before
  // comparing them.
  ASSERT_EQ(code, 0);
  EXPECT_EQ(chosen, "");
  // Keys appear in the order the page assigned them. The comparison is exact, so an added `error`
  // key would fail it too. The path shows "notes" cancelled by "..", leaving "minutes/a.md".
  EXPECT_EQ(main_report,
            R"({"main":{"joined":"minutes/a.md","rgba":[9,8,7,255],"chosen":"copy-link"}})");
  EXPECT_EQ(detail_report,
            R"({"detail":{"menu|new":"refused","path|join":"refused","tray|new":"refused"}})");
}

}  // namespace
