#pragma once
// The application's run-event handler and global window listeners: a second launch brings the
// windows back; the geometry of open pinnable windows is followed; the last focused window is
// known; a closing window's developer tools are closed first; and a main window closed while
// full screen is hidden once it has left full screen.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/runtime/clock.hpp"
#include "base/runtime/task.hpp"
#include "shell/api/app.hpp"

namespace app::startup {

void handle_run_event(shell::App& app, const shell::RunEvent& event);
// Both listeners, in order: auxiliary window tracking, then focus and developer tools.
void handle_window_event(shell::App& app, const shell::WindowEvent& event);

// The label of the window that last took the focus (cleared when it is destroyed).
std::optional<std::string> last_focused_window_label();

// Hides the main window after 0.7, 1.0 and 1.5 seconds (it needs a while to leave full screen).
base::Task<void> hide_main_window_after_fullscreen_close(shell::App& app, base::Clock& clock);

}  // namespace app::startup
