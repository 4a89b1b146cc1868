// The real application builder under X11 (Xvfb in CI): the main window opens on the embedded
// front end's first page, served with its content security policy.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../support/gui_entry.hpp"
#include "base/json/value.hpp"
#include "gtk/gtk_test_support.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace {

TEST(AppWindow, MainWindowShowsTheEmbeddedFirstPageWithItsPolicy) {
  auto root =
      std::filesystem::temp_directory_path() / ("tovra-entry-gui-" + std::to_string(getpid()));
  std::string page, csp, snapshot_error;
  std::vector<std::uint8_t> png;
  bool visible = false;

  int code = app::testing::run_gui_entry(root, [&](shell::App& app) -> shell::Result<void> {
    auto w = app.window("main");
    if (!w) return shell::fail("no main window");
    visible = w->is_visible().value_or(false);
    // Asked from inside the page once it has loaded: globals set earlier would be gone.
    shell::testing::poll_global(
        app, w, R"((() => {
        if (!window.__probe) {
          window.__probe = true;
          fetch('/index.html').then(
              (r) => { window.__csp = r.headers.get('content-security-policy') || ''; },
              (e) => { window.__csp = 'fetch failed: ' + e; });
        }
        const root = document.getElementById('root');
        if (!root || root.childElementCount === 0 || window.__csp === undefined) return null;
        return JSON.stringify([location.origin + location.pathname, window.__csp]);
      })())",
        [&, w](std::string result) {
          // The answer is JSON text: a string holding the array [page, policy].
          auto outer = base::json::parse(result);
          auto inner = outer && outer->as_string() ? base::json::parse(*outer->as_string()) : outer;
          const base::json::Array* pair = inner ? inner->as_array() : nullptr;
          if (pair && pair->size() == 2 && (*pair)[0].as_string() && (*pair)[1].as_string()) {
            page = *(*pair)[0].as_string();
            csp = *(*pair)[1].as_string();
          } else {
            page = result;
          }
          w->snapshot_png([&app, &png, &snapshot_error](shell::Result<shell::Bytes> r) {
            if (r)
              png = *r;
            else
              snapshot_error = r.error().message;
            app.exit(0);
          });
        },
        /*tries=*/200);
    return {};
  });

  ASSERT_EQ(code, 0) << page;
  EXPECT_TRUE(visible);
  // The first page, rendered by the front end, and the policy header of the app scheme.
  EXPECT_EQ(page, "tovra://localhost/index.html");
  EXPECT_NE(csp.find("default-src"), std::string::npos) << csp;
  EXPECT_NE(csp.find("script-src"), std::string::npos) << csp;
  ASSERT_TRUE(snapshot_error.empty()) << snapshot_error;
  ASSERT_GT(png.size(), 8u);
  std::ofstream("app_entry_snapshot.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // The window-state file is written when the application exits.
  EXPECT_TRUE(std::filesystem::exists(root / "data" / "tamsi.messenger" / ".window-state.json"));
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
