#pragma once
// The application menu (for windows that show a menu bar) and what its items and the tray's do.

#include <string_view>
#include <vector>

#include "app/updater/updater.hpp"
#include "shell/api/app.hpp"

namespace app {

// The update item's text and whether it can be chosen, from the updater's state, in `language`
// (Chinese for a language that begins with "zh", else English).
struct UpdateItem {
  std::string label;
  bool enabled = true;
};
UpdateItem update_menu_item(const updater::UpdaterState& state, std::string_view language = "en");

// The menu bar, in `language`: the product's submenu (About, Settings, Check for Updates, Quit),
// File (Close Window), Edit (undo, redo, cut, copy, paste, select all, acting on the focused
// page), View (Full Screen), Window (Minimize) and Help (Toggle Developer Tools).
// `product_name` fills "About {}" and "Quit {}"; empty means "Tovra".
shell::Menu application_menu(std::string_view product_name,
                             const updater::UpdaterState& update = {},
                             std::string_view language = "en");

namespace menu {
// Gives the update item ("check_for_update") `text` and `enabled`: the first entry with that id,
// depth first through the submenus. A plain item is changed; an entry of another kind with that
// id ends the search unchanged. Returns whether the id was found.
bool set_update_menu_item(std::vector<shell::MenuItem>& items, std::string_view text,
                          bool enabled);
}  // namespace menu

// Sets the menu in the chosen language and keeps it in step: a new state of the updater changes
// the update item's text and enabled flag (the menu is set again only when they change), a new
// language of the interface sets the whole menu again.
void follow_menu_state(shell::App& app, std::string product_name);

// What the tray's "open" and a second launch do: while the start-up sign-in runs, its window
// (or, once it is gone and no sign-in step runs, the main window) comes forward alone;
// otherwise, and before any sign-in window was opened, every window is restored with the last
// used one in front. Posted to the main thread.
void bring_application_back(shell::App& app);

// A menu item was activated (the tray's or the menu bar's): "open" brings the application back,
// "quit" exits with code 0, "about" shows the About dialog with the product's name,
// "check_for_update" installs a downloaded or available update and otherwise checks for one,
// the window items act on the focused window (else "main"). Unknown ids are ignored.
void handle_menu_event(shell::App& app, const std::string& id);

}  // namespace app
