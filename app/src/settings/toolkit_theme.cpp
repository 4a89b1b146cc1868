/*
 * Maps the app's theme name to the toolkit's dark, light or unset variant and applies it, reading
 * the stored theme when the caller passes none; failures are logged, not returned.
 */
#include "app/settings/toolkit_theme.hpp"

#include <string>

#include "app/settings/settings.hpp"
#include "base/log/log.hpp"

namespace app::settings {

std::optional<bool> toolkit_dark_variant(std::string_view theme) {
  if (theme == "dark") return true;
  if (theme == "light") return false;
  return std::nullopt;
}

void apply_toolkit_theme(shell::App& app, std::optional<std::string_view> theme) {
  // `theme` is only a view, so the resolved string has to live here until the setter below has
  // run.
  std::string stored;
  if (!theme) {
    auto resolved = resolve_theme(app);
    if (!resolved) {
      base::log::warn("app::settings", "failed to read the theme for the toolkit",
                      {{"error", resolved.error().display()}});
      return;
    }
    stored = std::move(*resolved);
    theme = stored;
  }
  if (auto r = app.set_dark_theme(toolkit_dark_variant(*theme)); !r) {
    base::log::warn("app::settings", "failed to set the toolkit's theme variant",
                    {{"theme", std::string(*theme)}, {"error", r.error().message}});
  }
}

}  // namespace app::settings
