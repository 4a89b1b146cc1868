#pragma once
// The toolkit's own widgets (the menu bar and menus, the pop-up lists of drop-downs, dialogs)
// follow the app's theme: its dark variant while the app is dark, its light one while the app is
// light, the desktop's preference while the app follows the device.

#include <optional>
#include <string_view>

#include "shell/api/app.hpp"

namespace app::settings {

// The variant for a theme setting ("dark", "light", "device"): dark, light, or none for the
// desktop's.
std::optional<bool> toolkit_dark_variant(std::string_view theme);

// Applies the stored theme's variant, or `theme`'s when one is given. Main thread. A failure is
// logged: the pages keep their own theme whatever the toolkit draws.
void apply_toolkit_theme(shell::App& app, std::optional<std::string_view> theme = std::nullopt);

}  // namespace app::settings
