#include "app/entry/menu.hpp"

#include <string>

#include "app/commands/app_state.hpp"
#include "app/signin/startup_login.hpp"
#include "app/startup/window_events.hpp"
#include "app/tray/restore_windows.hpp"
#include "app/tray/tray.hpp"
#include "base/log/log.hpp"

namespace app {
namespace {

using shell::MenuItem;
using shell::MenuRole;

constexpr std::string_view kQuit = "quit";
constexpr std::string_view kCloseWindow = "close_window";
constexpr std::string_view kToggleFullscreen = "toggle_fullscreen";
constexpr std::string_view kMinimize = "minimize";
constexpr std::string_view kToggleDevtools = "toggle_devtools";

// The window a window item acts on: the one last focused, else "main".
std::shared_ptr<shell::Window> focused_window(shell::App& app) {
  if (auto label = startup::last_focused_window_label()) {
    if (auto window = app.window(*label)) return window;
  }
  return app.window("main");
}

void warn_if_failed(std::string_view what, const std::string& label, const shell::Result<void>& r) {
  if (!r) {
    base::log::warn(base::log::targets::kApp, what,
                    {{"error", r.error().message}, {"label", label}});
  }
}

}  // namespace

void bring_application_back(shell::App& app) {
  auto state = app.state<commands::AppState>();
  if (!state || !state->startup_sign_in_active.load()) {
    tray::restore_application_windows(app, startup::last_focused_window_label());
    return;
  }
  // A sign-in at start-up comes first: its window, or the main window it was held back for
  // once no sign-in step runs any more. Nothing else is brought forward meanwhile.
  app.main_thread().post([&app, state] {
    if (auto window = startup_login::sign_in_window(app)) {
      if (auto r = tray::activate_window(*window); !r) {
        base::log::warn(base::log::targets::kApp, "failed to focus sign-in window",
                        {{"error", r.error().message}, {"label", window->label()}});
      }
      return;
    }
    if (!state->sign_in_window_opened.load()) {
      // No sign-in window was ever opened: the user asked for the application, so it comes.
      tray::restore_application_windows(app, startup::last_focused_window_label());
      return;
    }
    if (!state->try_begin_sign_in()) return;
    state->end_sign_in();
    if (startup_login::show_main_window(app)) {
      state->startup_sign_in_active.store(false);
      state->sign_in_window_opened.store(false);
    }
  });
}

shell::Menu application_menu(std::string_view product_name) {
  const std::string name = product_name.empty() ? std::string("Tovra") : std::string(product_name);
  shell::Menu menu;
  menu.items = {
      MenuItem::submenu(name, {MenuItem::item(std::string(kQuit), "_Quit " + name, "CmdOrCtrl+Q")}),
      MenuItem::submenu("_File", {MenuItem::item(std::string(kCloseWindow), "_Close Window",
                                                 "CmdOrCtrl+W")}),
      MenuItem::submenu("_Edit", {MenuItem::edit(MenuRole::Undo, "_Undo", "CmdOrCtrl+Z"),
                                  MenuItem::edit(MenuRole::Redo, "_Redo", "CmdOrCtrl+Shift+Z"),
                                  MenuItem::separator(),
                                  MenuItem::edit(MenuRole::Cut, "Cu_t", "CmdOrCtrl+X"),
                                  MenuItem::edit(MenuRole::Copy, "_Copy", "CmdOrCtrl+C"),
                                  MenuItem::edit(MenuRole::Paste, "_Paste", "CmdOrCtrl+V"),
                                  MenuItem::separator(),
                                  MenuItem::edit(MenuRole::SelectAll, "Select _All", "CmdOrCtrl+A")}),
      MenuItem::submenu("_View", {MenuItem::item(std::string(kToggleFullscreen), "_Full Screen",
                                                 "F11")}),
      MenuItem::submenu("_Window",
                        {MenuItem::item(std::string(kMinimize), "_Minimize", "CmdOrCtrl+M")}),
      MenuItem::submenu("_Help", {MenuItem::item(std::string(kToggleDevtools),
                                                 "Toggle _Developer Tools")}),
  };
  return menu;
}

void handle_menu_event(shell::App& app, const std::string& id) {
  if (id == tray::kOpenItem) {
    bring_application_back(app);
    return;
  }
  if (id == tray::kQuitItem || id == kQuit) {
    app.exit(0);
    return;
  }
  if (id != kCloseWindow && id != kToggleFullscreen && id != kMinimize && id != kToggleDevtools) {
    return;
  }
  auto window = focused_window(app);
  if (!window) return;
  const std::string& label = window->label();
  if (id == kCloseWindow) {
    warn_if_failed("failed to close window", label, window->close());
  } else if (id == kToggleFullscreen) {
    warn_if_failed("failed to toggle full screen", label,
                   window->set_fullscreen(!window->is_fullscreen().value_or(false)));
  } else if (id == kMinimize) {
    warn_if_failed("failed to minimize window", label, window->minimize());
  } else if (window->is_devtools_open().value_or(false)) {
    warn_if_failed("failed to close developer tools", label, window->close_devtools());
  } else {
    warn_if_failed("failed to open developer tools", label, window->open_devtools());
  }
}

}  // namespace app
