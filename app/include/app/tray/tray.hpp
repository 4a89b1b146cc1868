#pragma once
// The tray: a status-notifier icon with a short menu ("Open Tovra", "Quit"), and bringing single
// windows to the front.

#include <filesystem>
#include <string_view>

#include "shell/api/app.hpp"

namespace app::tray {

// The name the tray shows in its tooltip and its "open" item, whatever the product is called.
inline constexpr std::string_view kDisplayName = "Tovra";
inline constexpr std::string_view kOpenItem = "open";
inline constexpr std::string_view kQuitItem = "quit";
// Name of the icon file the tray is built from, in the folder given to `setup_tray`.
inline constexpr std::string_view kIconFileName = "tovra-tray.png";
inline constexpr std::string_view kDisconnectedIconFileName = "tovra-tray-disconnected.png";

// "Open Tovra", a separator and "Quit" in `language` ("打开 Tovra", "退出" in Chinese); each item
// has a mnemonic, so the menu works by keyboard.
shell::Menu tray_menu(std::string_view language);

// Writes the built-in icon into `icon_folder` and creates the tray with the tooltip "Tovra" and
// `tray_menu` in the language the user chose. When the desktop stops showing the tray while no
// window is on the screen, the windows come back. Fails with the shell's error, or when the icon
// cannot be written.
shell::Result<void> setup_tray(shell::App& app, const std::filesystem::path& icon_folder);
// The tray menu again, in `language` (after the user chose another one); nothing without a tray.
shell::Result<void> retitle_tray_menu(shell::App& app, std::string_view language);

// Shows, un-minimises and presents `window` (raised and focused), stopping at the first failing
// step.
shell::Result<void> activate_window(shell::Window& window);
// The same three steps, all of them whatever fails, with nothing reported.
void activate_window_lossy(shell::Window& window);

}  // namespace app::tray
