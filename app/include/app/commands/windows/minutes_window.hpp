#pragma once
// The Minutes window: one long-lived window that every path (its command, the meeting-app
// reminder, the tray) opens or brings forward through `show_minutes_window_with_payload`. The
// window-state tracking of the shell saves its geometry but does not put it back when the window
// is built; it is read here first, so that the window appears at once where it was left.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "matrix_core/error/core_error.hpp"
#include "shell/api/app.hpp"

namespace app::commands {

inline constexpr shell::Size kMinutesWindowSize{900, 640};
inline constexpr shell::Size kMinutesWindowMinSize{680, 480};

struct MinutesWindowPlacement {
  shell::Size size = kMinutesWindowSize;
  std::optional<shell::Position> position;  // none: the system places it
  bool maximized = false;
  bool fullscreen = false;
  friend bool operator==(const MinutesWindowPlacement&, const MinutesWindowPlacement&) = default;
};

// Where a new Minutes window opens, from the text of the window-state file (none when it cannot
// be read) and the connected monitors. The shell writes that file in the units it places windows
// in, so the saved size is used as it stands, and the saved position only while the saved
// rectangle overlaps a connected monitor. A file that is not a JSON object, or an entry "minutes"
// that is missing, unreadable or without a usable size, gives the defaults.
MinutesWindowPlacement remembered_minutes_placement(std::optional<std::string_view> state_text,
                                                    std::span<const shell::Monitor> monitors);

// On the main thread. An open window gets `payload` (JSON text) through its page's receive
// function and comes forward; otherwise the window is built where it was left, with the payload
// for its page to start from, shown and focused.
matrix_core::CoreResult<void> show_minutes_window_with_payload(
    shell::App& app, const std::optional<std::string>& payload);

}  // namespace app::commands
