// The main window opens where it was left: from the saved window state, fitted to the monitors
// connected now.

#include <gtest/gtest.h>

#include "app/windows/main_window.hpp"
#include "shell/fake/fake_app.hpp"

namespace app {
namespace {

// Supplies the fallback the table below expects when the saved state is not used: 1100 x 720 with
// no explicit position.
AppConfig config_with_main() {
  AppConfig config;
  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.width = 1100;
  main.height = 720;
  main.center = true;
  config.windows.push_back(main);
  return config;
}

// Places a monitor with its top edge at 0 and passes the same rectangle twice, so rows differ only
// in name, horizontal offset, size and which monitor is primary.
shell::Monitor monitor(std::string name, std::int32_t x, std::uint32_t w, std::uint32_t h,
                       bool primary) {
  return shell::Monitor{std::move(name), {{x, 0}, {w, h}}, {{x, 0}, {w, h}}, 1.0, primary};
}

// Each row pairs a saved geometry and a monitor list with the options the window must be built
// with.
TEST(MainWindow, OpensWhereItWasLeftOrOnThePrimaryMonitorWhenItsOwnIsGone) {
  struct Case {
    const char* name;
    std::optional<shell::WindowGeometry> saved;
    std::vector<shell::Monitor> monitors;
    shell::Size size;
    std::optional<shell::Position> position;
    bool maximized;
  };
  // The two monitors stand side by side: DP-1 covers x from 0 to 1279 and HDMI-1 from 1280 to
  // 2303.
  const std::vector<shell::Monitor> both = {monitor("DP-1", 0, 1280, 800, true),
                                            monitor("HDMI-1", 1280, 1024, 768, false)};
  // With HDMI-1 gone, a window saved at x = 1400 lies beyond the remaining right edge at 1280.
  const std::vector<shell::Monitor> only_primary = {both.front()};
  // There are three outcomes. The saved state applies whole, or it is dropped whole, maximized
  // flag included, as when HDMI-1 is unplugged or the saved width is 0. Otherwise its size and
  // maximized flag stay and just the position is dropped: x = 2304 equals 1280 + 1024, the first
  // column past HDMI-1, so the window overlaps nothing. A missing monitor name drops the state
  // only if the names can be compared; unnamed monitors, an empty list or an empty saved name do
  // not drop it.
  const Case cases[] = {
      {"nothing saved", std::nullopt, both, {1100, 720}, std::nullopt, false},
      {"on the second monitor", shell::WindowGeometry{{1400, 50}, {800, 600}, true, false, "HDMI-1"},
       both, {800, 600}, shell::Position{1400, 50}, true},
      // Its monitor is gone: the saved state counts as none, the configured size applies.
      {"second monitor unplugged",
       shell::WindowGeometry{{1400, 50}, {800, 600}, true, false, "HDMI-1"}, only_primary,
       {1100, 720}, std::nullopt, false},
      {"monitor renamed while every monitor has a name",
       shell::WindowGeometry{{100, 50}, {800, 600}, false, false, "DP-9"}, both, {1100, 720},
       std::nullopt, false},
      {"no monitor has a name: the name cannot be checked",
       shell::WindowGeometry{{100, 50}, {800, 600}, false, false, "DP-1"},
       {monitor("", 0, 1280, 800, true)}, {800, 600}, shell::Position{100, 50}, false},
      {"saved without a monitor name, on a monitor",
       shell::WindowGeometry{{100, 50}, {800, 600}, false, false, ""}, both, {800, 600},
       shell::Position{100, 50}, false},
      {"on the first monitor", shell::WindowGeometry{{100, 50}, {800, 600}, false, false, "DP-1"},
       only_primary, {800, 600}, shell::Position{100, 50}, false},
      {"zero-sized entry", shell::WindowGeometry{{10, 10}, {0, 600}, false, false, "DP-1"}, both,
       {1100, 720}, std::nullopt, false},
      // Off every monitor: the saved size, placed as the desktop places a new window.
      {"off every monitor", shell::WindowGeometry{{3000, 50}, {800, 600}, false, false, ""}, both,
       {800, 600}, std::nullopt, false},
      {"touching the right edge only",
       shell::WindowGeometry{{2304, 50}, {800, 600}, true, false, ""}, both, {800, 600},
       std::nullopt, true},
      // Larger than its monitor: kept as it was.
      {"larger than its monitor", shell::WindowGeometry{{10, 10}, {1600, 900}, false, false, "DP-1"},
       only_primary, {1600, 900}, shell::Position{10, 10}, false},
      {"no monitors listed", shell::WindowGeometry{{10, 10}, {800, 600}, false, false, "DP-1"}, {},
       {800, 600}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new app for each row keeps the "main" window and the monitors of one row out of the next.
    shell::FakeApp app{shell::AppConfig{}};
    // Has to come before the setup call, which chooses size and position from these monitors.
    app.set_monitors(c.monitors);
    auto window = setup_main_window(app, config_with_main(), /*visible=*/false, c.saved);
    ASSERT_TRUE(window) << window.error().message;
    // Looks at the options the window was built with, so the checks cover what was requested and
    // not where a desktop would put it.
    const shell::WindowOptions& o = app.fake_window("main")->options();
    EXPECT_EQ(o.inner_size, c.size);
    // An empty optional means that no position was requested, which differs from a position of 0,
    // 0.
    EXPECT_EQ(o.position, c.position);
    EXPECT_EQ(o.maximized, c.maximized);
    // The visible argument has to pass through even in the rows that restore a maximized window.
    EXPECT_FALSE(o.visible);
  }
}

TEST(MainWindow, StaysOnItsOwnPagesAndOpensNoWindows) {
  shell::FakeApp app{shell::AppConfig{}};
  auto window = setup_main_window(app, config_with_main(), /*visible=*/true, std::nullopt);
  ASSERT_TRUE(window) << window.error().message;
  shell::FakeWindow& main = *app.fake_window("main");
  struct Nav {
    const char* url;
    shell::NavigationDecision decision;
  };
  // Scheme, host and path all count. The settings page is refused although it shares the scheme
  // and host of the allowed pages, and the index path is refused under another scheme or another
  // host.
  const Nav navigations[] = {
      {"tovra://localhost/index.html", shell::NavigationDecision::Allow},
      {"tovra://localhost/rooms/!r:x", shell::NavigationDecision::Allow},
      {"tovra://localhost/pages/settings.html", shell::NavigationDecision::Deny},
      {"https://evil.example/index.html", shell::NavigationDecision::Deny},
      {"file:///etc/passwd", shell::NavigationDecision::Deny},
      {"tovra://elsewhere/index.html", shell::NavigationDecision::Deny},
  };
  for (const Nav& n : navigations) {
    SCOPED_TRACE(n.url);
    shell::NavigationRequest request;
    request.url = n.url;
    EXPECT_EQ(main.simulate_navigation(request), n.decision);
  }
  // The handler is called directly in the loop below, so the test ends here if none was set.
  ASSERT_TRUE(main.options().on_new_window);
  // Every address is refused a window, so the return value alone cannot tell them apart; the list
  // of opened addresses checked afterwards does. The https address with a user name and password
  // is missing from that list too, as are plain http and mailto.
  for (const char* url : {"https://example.org/a?b=c", "http://example.org/", "mailto:bob@example.org",
                          "file:///etc/passwd", "https://user:pw@example.org/", "javascript:alert(1)",
                          "tovra://localhost/index.html", "ssh://host/"}) {
    shell::NavigationRequest request;
    request.url = url;
    EXPECT_EQ(main.options().on_new_window(request), shell::NewWindowDecision::Deny) << url;
  }
  // Only https links go to the desktop's opener.
  EXPECT_EQ(app.opened_urls(), (std::vector<std::string>{"https://example.org/a?b=c"}));
  // Refusing a request must not be paired with building a window some other way, so the list of
  // labels still holds the main window alone.
  EXPECT_EQ(app.window_labels(), (std::vector<std::string>{"main"}));
}

// Without a "main" entry in the configuration, the main window that stands is the answer.
TEST(MainWindow, WithoutItsConfigurationTheStandingMainWindowIsTheAnswer) {
  shell::FakeApp app{shell::AppConfig{}};
  // With neither a configured nor a standing main window there is nothing to return, and the
  // caller gets an error.
  auto none = setup_main_window(app, AppConfig{}, /*visible=*/false, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "the application configuration has no \"main\" window");
  shell::WindowOptions main;
  main.label = "main";
  // Builds the window directly through the app, so the second setup call differs from the first
  // only in that a window labelled "main" now exists.
  auto built = app.build_window(main);
  ASSERT_TRUE(built);
  auto again = setup_main_window(app, AppConfig{}, /*visible=*/false, std::nullopt);
  ASSERT_TRUE(again) << again.error().message;
  // Compares the pointers, because a second window with equal options would not do: the result
  // must be the very object built above.
  EXPECT_EQ(again->get(), built->get());
  EXPECT_EQ(app.window_labels(), (std::vector<std::string>{"main"}));
}

TEST(MainWindow, IsPaintedInSoftware) {
  shell::FakeApp app{shell::AppConfig{}};
  auto window = setup_main_window(app, config_with_main(), /*visible=*/true, std::nullopt);
  ASSERT_TRUE(window) << window.error().message;
  // Checks the option requested for the window; nothing is drawn in this test.
  EXPECT_FALSE(app.fake_window("main")->options().gpu_compositing);
}

}  // namespace
}  // namespace app
