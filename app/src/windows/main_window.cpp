#include "app/windows/main_window.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/window_entry/window_entry.hpp"

namespace app {
namespace {

std::uint32_t logical_pixels(double v) {
  if (!std::isfinite(v) || v <= 0) return 0;
  return static_cast<std::uint32_t>(std::lround(v));
}

std::optional<shell::Size> optional_size(const std::optional<double>& w,
                                         const std::optional<double>& h) {
  if (!w && !h) return std::nullopt;
  return shell::Size{logical_pixels(w.value_or(0)), logical_pixels(h.value_or(0))};
}

}  // namespace

shell::WindowOptions window_options_from_config(const WindowConfig& config, bool visible) {
  shell::WindowOptions o;
  o.label = config.label;
  o.url = shell::WindowUrl::app(config.url);
  o.page_tooltips = true;
  o.title = config.title;
  o.inner_size = {logical_pixels(config.width), logical_pixels(config.height)};
  o.min_inner_size = optional_size(config.min_width, config.min_height);
  o.max_inner_size = optional_size(config.max_width, config.max_height);
  o.center = config.center;
  if (config.x && config.y && !config.center) {
    o.position = shell::Position{static_cast<std::int32_t>(std::lround(*config.x)),
                                 static_cast<std::int32_t>(std::lround(*config.y))};
  }
  o.resizable = config.resizable;
  o.decorations = config.decorations;
  o.always_on_top = config.always_on_top;
  o.visible = visible;
  o.focused = visible && config.focus;
  o.maximized = config.maximized;
  o.fullscreen = config.fullscreen;
  o.skip_taskbar = config.skip_taskbar;
  o.ephemeral = config.incognito;
  return o;
}

bool saved_monitor_gone(const shell::WindowGeometry& saved,
                        std::span<const shell::Monitor> monitors) {
  if (saved.monitor.empty()) return false;
  const bool names_known = std::any_of(monitors.begin(), monitors.end(),
                                       [](const shell::Monitor& m) { return !m.name.empty(); });
  return names_known && std::none_of(monitors.begin(), monitors.end(), [&](const shell::Monitor& m) {
           return m.name == saved.monitor;
         });
}

void apply_saved_placement(shell::WindowOptions& options, const shell::WindowGeometry& saved,
                           std::span<const shell::Monitor> monitors) {
  if (saved.size.width == 0 || saved.size.height == 0) return;
  // Its monitor is unplugged: the place it had means nothing on the monitors there are now, so
  // the window opens as configured.
  if (saved_monitor_gone(saved, monitors)) return;
  // The saved size always applies. The saved position only when the saved rectangle overlaps a
  // connected monitor; otherwise the window is placed as the desktop places a new one. The shell
  // keeps the state in its own logical pixels, so the sizes are taken as they are.
  options.inner_size = saved.size;
  options.position.reset();
  if (first_overlapping_monitor(saved, monitors)) options.position = saved.position;
  options.maximized = saved.maximized;
  options.fullscreen = saved.fullscreen;
}

const shell::Monitor* first_overlapping_monitor(const shell::WindowGeometry& saved,
                                                std::span<const shell::Monitor> monitors) {
  const std::int64_t x = saved.position.x;
  const std::int64_t y = saved.position.y;
  const std::int64_t w = saved.size.width;
  const std::int64_t h = saved.size.height;
  for (const shell::Monitor& m : monitors) {
    const std::int64_t mx = m.geometry.position.x;
    const std::int64_t my = m.geometry.position.y;
    if (x < mx + m.geometry.size.width && x + w > mx && y < my + m.geometry.size.height &&
        y + h > my) {
      return &m;
    }
  }
  return nullptr;
}

shell::Result<std::shared_ptr<shell::Window>> setup_main_window(
    shell::App& app, const AppConfig& config, bool visible,
    const std::optional<shell::WindowGeometry>& saved) {
  const WindowConfig* main = config.find_window(kMainWindowLabel);
  if (!main) {
    // Without its configuration, a main window that already stands is the answer.
    if (auto existing = app.window(kMainWindowLabel)) return existing;
    return shell::fail("the application configuration has no \"main\" window");
  }
  shell::WindowOptions options = window_options_from_config(*main, visible);
  // The main window stays open all day and shows no video, WebGL or 3D: painted in software its
  // web process needs no GL context, which costs tens of MB (with a software GL) and delays the
  // first frame.
  options.gpu_compositing = false;
  // The application menu shows as a bar at the top of the main window.
  options.menu_bar = true;
  // Its Help menu opens the developer tools of the focused window, else of this one.
  options.devtools = true;
  if (saved) apply_saved_placement(options, *saved, app.monitors());
  // The window shows its own pages only; links that ask for a new window go to the desktop.
  options.on_navigation = window_entry::allow_entry_navigation(main->label, main->url);
  options.on_new_window = external_links::main_window_new_window_handler(app);
  return app.build_window(std::move(options));
}

}  // namespace app
