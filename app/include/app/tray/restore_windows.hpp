#pragma once
// Bringing the application back to the front: what a second launch, the desktop's reopen and the
// tray's "open" item do.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/api/app.hpp"

namespace app::tray {

inline constexpr std::string_view kSignInWindowLabel = "auth-native-login";
inline constexpr std::string_view kMainWindowLabel = "main";

// The order windows are brought back in: by label, byte by byte, ascending. Stable, so equal
// labels keep their order.
void sort_restore_order(std::vector<std::string>& labels);

// Schedules on the main thread: every window of the application, in restore order, is shown,
// un-minimised and raised; then the sign-in window if one is open, else `last_focused`, else
// "main" gets the focus last, so that it ends in front. Each failing step is logged and the
// others still run. Windows that are gone by then are skipped. While the start-up sign-in holds
// the main window back, only its sign-in window comes forward (or, once that is gone and no
// sign-in step runs, the main window, which ends the start-up sign-in); every caller, the tray,
// a second launch and the desktop's reopen alike, gets that rule.
// The window that ends in front is chosen when the job runs, from the label of the window that
// took the focus last at that moment.
void restore_application_windows(shell::App& app);

// The label of the window that last took the focus, process-wide: set when a window gains the
// focus, cleared when that window is destroyed. `then` runs after the change, still under the
// label's lock.
void note_window_focused(const std::string& label, const std::function<void()>& then = {});
void note_window_destroyed(const std::string& label, const std::function<void()>& then = {});
std::optional<std::string> last_focused_window_label();

}  // namespace app::tray
