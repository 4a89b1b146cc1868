#pragma once
// The application menu (for windows that show a menu bar) and what its items and the tray's do.

#include <string_view>

#include "app/updater/updater.hpp"
#include "shell/api/app.hpp"

namespace app {

// The update item's text and whether it can be chosen, from the updater's state.
struct UpdateItem {
  std::string label;
  bool enabled = true;
};
UpdateItem update_menu_item(const updater::UpdaterState& state);

// The menu bar: the product's submenu (Check for Updates, Quit), File (Close Window), Edit (undo, redo, cut, copy,
// paste, select all, acting on the focused page), View (Full Screen), Window (Minimize) and
// Help (Toggle Developer Tools). `product_name` fills "Quit {}"; empty means "Tovra".
shell::Menu application_menu(std::string_view product_name,
                             const updater::UpdaterState& update = {});

// Keeps the update item in step with the updater: the menu is set again whenever the updater
// publishes a new state.
void follow_update_state(shell::App& app, std::string product_name);

// What the tray's "open" and a second launch do: while the start-up sign-in runs, its window
// (or, once it is gone and no sign-in step runs, the main window) comes forward alone;
// otherwise, and before any sign-in window was opened, every window is restored with the last
// used one in front. Posted to the main thread.
void bring_application_back(shell::App& app);

// A menu item was activated (the tray's or the menu bar's): "open" brings the application back,
// "quit" exits with code 0, "check_for_update" installs a downloaded or available update and
// otherwise checks for one, the window items act on the focused window (else "main"). Unknown
// ids are ignored.
void handle_menu_event(shell::App& app, const std::string& id);

}  // namespace app
