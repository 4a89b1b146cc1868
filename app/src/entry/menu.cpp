#include "app/entry/menu.hpp"

#include <string>

#include "app/commands/window_open_commands.hpp"
#include "app/events/events.hpp"
#include "app/startup/window_events.hpp"
#include "app/tray/restore_windows.hpp"
#include "app/tray/tray.hpp"
#include "app/windows/edit_targets.hpp"
#include "base/log/log.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"

namespace app {
namespace {

using shell::MenuItem;
using shell::MenuRole;

constexpr std::string_view kQuit = "quit";
constexpr std::string_view kCheckForUpdate = "check_for_update";
constexpr std::string_view kSettings = "settings";
constexpr std::string_view kCloseWindow = "close_window";
constexpr std::string_view kToggleFullscreen = "toggle_fullscreen";
constexpr std::string_view kMinimize = "minimize";
constexpr std::string_view kToggleDevtools = "toggle_devtools";
constexpr std::string_view kEditUndo = "edit_undo";
constexpr std::string_view kEditRedo = "edit_redo";
constexpr std::string_view kEditSelectAll = "edit_select_all";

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

// Installs what is there to install, else looks for an update; the updater publishes its
// own state, so the outcome is not needed here.
base::Task<void> run_update_action(shell::App& app, std::shared_ptr<updater::UpdaterManager> manager,
                                   std::shared_ptr<updater::UpdaterEnvironment> env) {
  if (manager->state().update_downloaded || manager->state().update_available) {
    (void)co_await updater::apply_update(app, manager, env, std::nullopt);
  } else {
    (void)co_await updater::check_and_download_update(app, manager, env);
  }
}

void start_update_action(shell::App& app) {
  auto manager = app.state<updater::UpdaterManager>();
  auto env = app.state<updater::UpdaterEnvironment>();
  auto runtime = app.state<base::Runtime>();
  if (!manager || !env || !runtime) {
    base::log::warn(base::log::targets::kApp, "updates are not available in this run");
    return;
  }
  base::spawn(runtime->executor(), run_update_action(app, manager, env)).detach();
}

}  // namespace

UpdateItem update_menu_item(const updater::UpdaterState& state) {
  if (state.downloading) return {"Downloading Update...", false};
  if (state.checking) return {"Checking for Updates...", false};
  if (state.update_downloaded) return {"Restart to Update", true};
  if (state.update_available) return {"Update and Restart", true};
  return {"Check for Updates...", true};
}

void follow_update_state(shell::App& app, std::string product_name) {
  app.listen(std::string(events::kUpdateStateChanged),
             [&app, product_name](std::string_view, std::string_view) {
               app.main_thread().post([&app, product_name] {
                 auto manager = app.state<updater::UpdaterManager>();
                 if (!manager) return;
                 (void)app.set_app_menu(application_menu(product_name, manager->state()));
               });
             });
}

void bring_application_back(shell::App& app) {
  tray::restore_application_windows(app, startup::last_focused_window_label());
}

shell::Menu application_menu(std::string_view product_name,
                             const updater::UpdaterState& update) {
  const std::string name = product_name.empty() ? std::string("Tovra") : std::string(product_name);
  const UpdateItem update_item = update_menu_item(update);
  MenuItem check = MenuItem::item(std::string(kCheckForUpdate), update_item.label);
  check.enabled = update_item.enabled;
  shell::Menu menu;
  menu.items = {
      MenuItem::submenu(name, {check,
                               MenuItem::item(std::string(kSettings), "_Settings…", "CmdOrCtrl+,"),
                               MenuItem::separator(),
                               MenuItem::item(std::string(kQuit), "_Quit " + name, "CmdOrCtrl+Q")}),
      MenuItem::submenu("_File", {MenuItem::item(std::string(kCloseWindow), "_Close Window",
                                                 "CmdOrCtrl+W")}),
      // Undo, redo and select all are the application's own: a page with an editor of its own
      // (the composer, the code view) runs them on that editor's history.
      MenuItem::submenu("_Edit", {MenuItem::item(std::string(kEditUndo), "_Undo", "CmdOrCtrl+Z"),
                                  MenuItem::item(std::string(kEditRedo), "_Redo",
                                                 "CmdOrCtrl+Shift+Z"),
                                  MenuItem::separator(),
                                  MenuItem::edit(MenuRole::Cut, "Cu_t", "CmdOrCtrl+X"),
                                  MenuItem::edit(MenuRole::Copy, "_Copy", "CmdOrCtrl+C"),
                                  MenuItem::edit(MenuRole::Paste, "_Paste", "CmdOrCtrl+V"),
                                  MenuItem::separator(),
                                  MenuItem::item(std::string(kEditSelectAll), "Select _All",
                                                 "CmdOrCtrl+A")}),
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
  if (id == kSettings) {
    // A window that cannot open has nothing to tell beyond what the shell logs.
    (void)commands::open_settings_window_internal(app, std::nullopt);
    return;
  }
  if (id == kCheckForUpdate) {
    // The update's progress shows in the settings window's about section.
    (void)commands::open_settings_window_internal(app, std::string("about"));
    start_update_action(app);
    return;
  }
  if (id == kEditUndo || id == kEditRedo || id == kEditSelectAll) {
    const shell::EditAction action = id == kEditUndo   ? shell::EditAction::Undo
                                     : id == kEditRedo ? shell::EditAction::Redo
                                                       : shell::EditAction::SelectAll;
    menu::dispatch_edit_action(app, action, startup::last_focused_window_label());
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
