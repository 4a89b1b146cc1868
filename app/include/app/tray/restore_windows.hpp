#pragma once
// Bringing the application back to the front: what a second launch, the tray icon and the
// tray's "open" item do.

#include "shell/api/app.hpp"

namespace app::tray {

// Schedules on the main thread: every window of the application is un-minimised, shown and
// focused. Windows that are gone by then are skipped.
void restore_application_windows(shell::App& app);

}  // namespace app::tray
