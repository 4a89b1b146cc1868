#pragma once
// The application's run-event handler and global window listeners: a quit is held back while a
// minutes recording runs and the Minutes window can ask the user; a second launch brings the
// windows back; the geometry of open pinnable windows is followed; the last focused window is
// known; a closing window's developer tools are closed first; and a main window closed while
// full screen is hidden once it has left full screen.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/commands/windows/exit_recording.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/task.hpp"
#include "shell/api/app.hpp"

namespace app::startup {


// A quit while a recording runs is held back when the Minutes window is there to ask the user
// ("minutes-exit-requested"; the confirmation sets `AppState::exit_confirmed` and quits again);
// without that window the recording is shut down and the quit goes ahead. At the exit itself the
// main window's monitor and the open auxiliary windows' places are saved, and the recording is
// shut down in every case.
void handle_run_event(shell::App& app, const shell::RunEvent& event);
// Both listeners, in order: auxiliary window tracking, then focus and developer tools.
void handle_window_event(shell::App& app, const shell::WindowEvent& event);

// The label of the window that last took the focus (cleared when it is destroyed).
std::optional<std::string> last_focused_window_label();

// Hides the main window after 0.7, 1.0 and 1.5 seconds (it needs a while to leave full screen),
// each time on the main thread, and ends as soon as the window is no longer visible. A hide the
// main thread drops unrun is logged ("failed to schedule main window hide after fullscreen close").
base::Task<void> hide_main_window_after_fullscreen_close(shell::App& app, base::Clock& clock);

}  // namespace app::startup
