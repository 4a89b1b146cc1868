#pragma once
// The main window "main": built from its entry in the application configuration (page, title,
// size limits, flags); only whether it starts visible is decided at run time.

#include <memory>

#include "app/context/config.hpp"
#include "shell/api/app.hpp"
#include "shell/api/window_state.hpp"

namespace app {

// The shell's window options for the configured window `config`, shown or hidden as asked.
shell::WindowOptions window_options_from_config(const WindowConfig& config, bool visible);

// True when `saved` names a monitor and none of the connected `monitors` (of which at least one
// has a name) has that name.
bool saved_monitor_gone(const shell::WindowGeometry& saved,
                        std::span<const shell::Monitor> monitors);

// The first of `monitors`, in their order, whose rectangle the saved one overlaps (edges that
// only touch do not count); none when no monitor does.
const shell::Monitor* first_overlapping_monitor(const shell::WindowGeometry& saved,
                                                std::span<const shell::Monitor> monitors);

// Puts `options` where the main window was left (`saved`): its size, maximised and full screen
// always, its position only when it overlaps a connected monitor. A saved state whose monitor is
// gone counts as none.
void apply_saved_placement(shell::WindowOptions& options, const shell::WindowGeometry& saved,
                           std::span<const shell::Monitor> monitors);

// Builds the "main" window from `config`'s entry, placed where it was left when `saved` is
// given. Without that entry the "main" window that stands already is the answer; with none
// either, or when the shell cannot build it, it fails.
shell::Result<std::shared_ptr<shell::Window>> setup_main_window(
    shell::App& app, const AppConfig& config, bool visible,
    const std::optional<shell::WindowGeometry>& saved = std::nullopt);

}  // namespace app
