#pragma once
// The unread count in the tray: the badge beside the status item's icon (the second icon while
// the connection to the homeserver is down) and its tooltip, and the count on the application's
// launcher entry. The front end keeps both current.

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/api/app.hpp"

namespace app::tray {

// The status item's fixed name, in its tooltips.
inline constexpr std::string_view kTrayDisplayName = "Tovra";

// Registered with the shell by the tray's setup; `built` once the status item exists, and from
// then on for the life of the process.
struct TrayState {
  std::mutex mutex;
  bool built = false;
};

// The count's decimal digits up to 99, "99+" above.
std::string badge_text(std::uint32_t count);
// "Tovra", "Tovra (3)", "Tovra - Disconnected", "Tovra (150) - Disconnected".
std::string tray_tooltip(std::uint32_t count, bool disconnected);

// Draws the badge for `count` (none for 0) and sets the tooltip; disconnected exactly when the
// sync status is "disconnected". Where no desktop panel shows the tray, the main window's title
// carries the count ("Tovra (3)"); where one does, the title is the plain name. The error text when the status item is not built yet ("Tray icon
// not initialized") or the shell refuses. On the main thread.
std::expected<void, std::string> update_tray_badge(shell::App& app, std::uint32_t count,
                                                   const std::optional<std::string>& sync_status);

// Shows `count` on the application's launcher entry (removed for 0), through the desktop's
// launcher entry signal on the session bus; a desktop without a dock (or without a session bus)
// ignores it. The error text when the session bus refuses the signal.
std::expected<void, std::string> set_launcher_count(std::string_view app_identifier,
                                                    std::uint32_t count);

}  // namespace app::tray
