#pragma once
// The application menu (for windows that show a menu bar) and what its items and the tray's do.

#include <string_view>

#include "shell/api/app.hpp"

namespace app {

// The menu bar: the product's submenu (Quit), File (Close Window), Edit (undo, redo, cut, copy,
// paste, select all, acting on the focused page), View (Full Screen), Window (Minimize) and
// Help (Toggle Developer Tools). `product_name` fills "Quit {}"; empty means "Tovra".
shell::Menu application_menu(std::string_view product_name);

// A menu item was activated (the tray's or the menu bar's): "open" brings the application back,
// "quit" exits with code 0, the window items act on the focused window (else "main"). Unknown
// ids are ignored.
void handle_menu_event(shell::App& app, const std::string& id);

}  // namespace app
