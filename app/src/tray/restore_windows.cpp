#include "app/tray/restore_windows.hpp"

#include "base/log/log.hpp"

namespace app::tray {

void restore_application_windows(shell::App& app) {
  // Posted rather than run inline: callers include D-Bus and tray callbacks that must return
  // before windows are mapped.
  app.main_thread().post([&app] {
    for (const std::string& label : app.window_labels()) {
      auto window = app.window(label);
      if (!window) continue;
      for (auto step : {&shell::Window::unminimize, &shell::Window::show, &shell::Window::focus}) {
        if (auto r = (*window.*step)(); !r) {
          base::log::warn(base::log::targets::kApp, "failed to restore application window",
                          {{"label", label}, {"error", r.error().message}});
          break;
        }
      }
    }
  });
}

}  // namespace app::tray
