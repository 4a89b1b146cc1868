#pragma once
// Where auxiliary windows open: back where they were left, as long as the monitors they were on
// are still there, else centred on the main window's monitor at their default size. What was
// left is kept per label in "auxiliary-window-context.json" in the data folder, together with
// the monitors of the main and the auxiliary window at the time.

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "app/windows/auxiliary_window_tracking.hpp"
#include "shell/api/app.hpp"

namespace app::commands {

inline constexpr std::string_view kAuxiliaryContextFileName = "auxiliary-window-context.json";

// Windows that open over another one (sign-in, settings, meeting pickers): never put back where
// they were, neither here nor by the shell's window-state tracking.
inline constexpr std::array<std::string_view, 9> kPlacementExemptLabels = {
    "settings",     "oauth-matrix",        "auth-native-login",     "uiaa-auth",
    "sso-logout",   "meeting-invitations", "meeting-member-invite", "meeting-invitee-picker",
    "tamsi-meeting"};

struct AuxiliaryWindowContext {
  std::string main_monitor;
  std::string auxiliary_monitor;
  std::optional<AuxiliaryWindowGeometry> geometry;
  bool maximized = false;
  bool fullscreen = false;
  friend bool operator==(const AuxiliaryWindowContext&, const AuxiliaryWindowContext&) = default;
};

using AuxiliaryWindowContexts = std::map<std::string, AuxiliaryWindowContext, std::less<>>;

// "{name}@{x}:{y}:{width}:{height}", the name "unknown" for a monitor without one.
std::string monitor_key(const shell::Monitor& monitor);

// The file's contexts. A missing file is empty; one that cannot be read as contexts (corrupt,
// cut short, an entry without its monitors) is moved aside with a warning and counts as empty.
AuxiliaryWindowContexts read_auxiliary_window_contexts(const std::filesystem::path& file);
std::string auxiliary_window_contexts_json(const AuxiliaryWindowContexts& contexts);

// The window's geometry while it is in a normal state (not minimised, maximised or full
// screen, with a size and a usable scale factor).
std::optional<AuxiliaryWindowGeometry> read_window_geometry(shell::Window& window);

// Keeps the main window's monitor with its saved place: the shell writes the state of the windows
// it tracks now, and its record of each window names the monitor the window is on. A failure is
// logged ("failed to save main window state before monitor name") and not reported.
void save_main_window_monitor_name(shell::App& app);

// Records where the window of `label` is: `live` while it is still open (its geometry now, else
// the last one seen in this run, else the saved one), not live once it is gone (what was saved).
// Needs the main window and both monitors; without them nothing is written. Failures are logged.
void save_window_state_contexts(shell::App& app, shell::Window* window, const std::string& label,
                                bool live);

// A point or a size in logical pixels.
struct LogicalPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPoint&, const LogicalPoint&) = default;
};
struct LogicalSize {
  double width = 0;
  double height = 0;
};

// The top-left corner of a window of `window` size on the monitor at `monitor_position` of
// `monitor_size` (device pixels at `scale`): `preferred` moved inside the monitor as far as the
// window fits, or the window centred on the monitor without a preferred point. A window larger
// than the monitor goes to the monitor's top-left corner. `scale` must be finite and positive.
LogicalPoint clamp_window_position(std::optional<LogicalPoint> preferred,
                                   shell::Position monitor_position, shell::Size monitor_size,
                                   LogicalSize window, double scale);

// Centres `window` on the main window's monitor as a window of `size` plus
// `extra` (its decorations); without a main window or its monitor the window stays put.
shell::Result<void> center_on_main_monitor(shell::App& app, shell::Window& window,
                                           LogicalSize size, LogicalSize extra);

// Centres `child` (its outer size, with the window manager's frame) over `parent`, kept inside
// the monitor of `parent` when that is known.
shell::Result<void> center_window_over(shell::Window& parent, shell::Window& child);

// Centres `window` over the main window (`center_window_over`); on its screen without a main
// window. For the windows that open above the main window: sign-in, authorisation, settings.
shell::Result<void> position_at_main_window_center(shell::App& app, shell::Window& window);

// Before an auxiliary window is first shown: restores its remembered place and size, or centres
// it on the main window's monitor as a window of `width` × `height` with its frame (also leaving
// full screen and maximised state and taking that size when what was remembered belongs to other
// monitors); then restores its pin. A placement is remembered by the context file, by the shell's
// window-state file, or by an earlier preparation of the label in this run.
shell::Result<void> prepare_auxiliary_window(shell::App& app, shell::Window& window, double width,
                                             double height);

}  // namespace app::commands
