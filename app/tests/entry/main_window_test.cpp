// The main window opens where it was left: from the saved window state, fitted to the monitors
// connected now.

#include <gtest/gtest.h>

#include "app/windows/main_window.hpp"
#include "shell/fake/fake_app.hpp"

namespace app {
namespace {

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

shell::Monitor monitor(std::string name, std::int32_t x, std::uint32_t w, std::uint32_t h,
                       bool primary) {
  return shell::Monitor{std::move(name), {{x, 0}, {w, h}}, {{x, 0}, {w, h}}, 1.0, primary};
}

TEST(MainWindow, OpensWhereItWasLeftOrOnThePrimaryMonitorWhenItsOwnIsGone) {
  struct Case {
    const char* name;
    std::optional<shell::WindowGeometry> saved;
    std::vector<shell::Monitor> monitors;
    shell::Size size;
    std::optional<shell::Position> position;
    bool maximized;
  };
  const std::vector<shell::Monitor> both = {monitor("DP-1", 0, 1280, 800, true),
                                            monitor("HDMI-1", 1280, 1024, 768, false)};
  const std::vector<shell::Monitor> only_primary = {both.front()};
  const Case cases[] = {
      {"nothing saved", std::nullopt, both, {1100, 720}, std::nullopt, false},
      {"on the second monitor", shell::WindowGeometry{{1400, 50}, {800, 600}, true, false, "HDMI-1"},
       both, {800, 600}, shell::Position{1400, 50}, true},
      {"second monitor unplugged",
       shell::WindowGeometry{{1400, 50}, {800, 600}, false, false, "HDMI-1"}, only_primary,
       {800, 600}, shell::Position{240, 100}, false},
      {"zero-sized entry", shell::WindowGeometry{{10, 10}, {0, 600}, false, false, "DP-1"}, both,
       {1100, 720}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell::FakeApp app{shell::AppConfig{}};
    app.set_monitors(c.monitors);
    auto window = setup_main_window(app, config_with_main(), /*visible=*/false, c.saved);
    ASSERT_TRUE(window) << window.error().message;
    const shell::WindowOptions& o = app.fake_window("main")->options();
    EXPECT_EQ(o.inner_size, c.size);
    EXPECT_EQ(o.position, c.position);
    EXPECT_EQ(o.maximized, c.maximized);
    EXPECT_FALSE(o.visible);
  }
}

TEST(MainWindow, IsPaintedInSoftware) {
  shell::FakeApp app{shell::AppConfig{}};
  auto window = setup_main_window(app, config_with_main(), /*visible=*/true, std::nullopt);
  ASSERT_TRUE(window) << window.error().message;
  EXPECT_FALSE(app.fake_window("main")->options().gpu_compositing);
}

}  // namespace
}  // namespace app
