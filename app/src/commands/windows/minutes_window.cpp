/*
 * Opens or updates the Minutes window and works out where a new one goes. The placement comes from
 * the saved window-state file, checked against the monitors present now; whatever cannot be read
 * or believed falls back to the defaults. The payload travels as a script, one for a new window
 * and another for an open one.
 */
#include "app/commands/windows/minutes_window.hpp"

#include <algorithm>
#include <cstdint>

#include "app/commands/windows/auxiliary_window_open.hpp"
#include "app/commands/windows/exit_recording.hpp"
#include "app/ipc_codecs/window_payloads.hpp"
#include "app/settings/settings.hpp"
#include "app/settings/ui_texts.hpp"
#include "base/fs/fs.hpp"

namespace app::commands {
namespace {

// Larger than any screen: an entry this big was not written by the shell.
constexpr std::uint32_t kLargestSavedSide = 100000;

// Strict comparisons, so touching edges are no overlap. On a monitor at 0 with width 1920, a saved
// x of 1900 still overlaps by 20 pixels, while 1920 does not. The 64-bit values keep the sums from
// wrapping.
bool overlaps(const ipc::PersistedWindowState& saved, const shell::Rect& monitor) {
  const std::int64_t x = saved.x, y = saved.y, w = saved.width, h = saved.height;
  const std::int64_t mx = monitor.position.x, my = monitor.position.y;
  const std::int64_t mw = monitor.size.width, mh = monitor.size.height;
  return x + w > mx && mx + mw > x && y + h > my && my + mh > y;
}

std::optional<std::string> read_state_file(shell::App& app) {
  auto location = app.state<settings::SettingsLocation>();
  if (!location || location->data_dir.empty()) return std::nullopt;
  // The window-state tracking of the shell writes this file; only its options name it.
  auto text = base::fs::read_file_if_exists(location->data_dir / ".window-state.json");
  // A failed read and an absent file are treated alike: no remembered state.
  if (!text || !*text) return std::nullopt;
  return std::move(**text);
}

}  // namespace

MinutesWindowPlacement remembered_minutes_placement(std::optional<std::string_view> state_text,
                                                    std::span<const shell::Monitor> monitors) {
  MinutesWindowPlacement placement;
  if (!state_text) return placement;
  auto document = ipc::read_window_state_document(*state_text);
  if (!document) return placement;
  auto entry = document->windows.find(std::string(startup::kMinutesWindowLabel));
  if (entry == document->windows.end()) return placement;
  const ipc::PersistedWindowState& saved = entry->second;
  // Checked before anything is copied, so a rejected entry leaves the whole placement at its
  // defaults, flags included.
  if (saved.width == 0 || saved.height == 0 || saved.width > kLargestSavedSide ||
      saved.height > kLargestSavedSide) {
    return placement;
  }
  placement.size = {saved.width, saved.height};
  placement.maximized = saved.maximized;
  placement.fullscreen = saved.fullscreen;
  // The position is kept only if the window would show on some monitor. After a display is
  // unplugged the size and flags survive, but the position stays unset.
  if (std::any_of(monitors.begin(), monitors.end(),
                  [&](const shell::Monitor& m) { return overlaps(saved, m.geometry); })) {
    placement.position = shell::Position{saved.x, saved.y};
  }
  return placement;
}

matrix_core::CoreResult<void> show_minutes_window_with_payload(
    shell::App& app, const std::optional<std::string>& payload) {
  AuxiliaryWindowSpec spec;
  spec.label = std::string(startup::kMinutesWindowLabel);
  spec.page = "pages/minutes.html";
  spec.title = settings::ui_text(app, settings::UiText::MinutesWindowTitle);
  spec.size = kMinutesWindowSize;
  spec.min_size = kMinutesWindowMinSize;
  spec.update_error = spec.open_error = "open Minutes window: ";
  // Without a payload both scripts keep the spec's defaults, so an update has no new content to
  // deliver.
  if (payload) {
    spec.init_script = store_script(initial_payload_global("Minutes"), *payload);
    spec.update_script = guarded_call_script("Minutes", *payload);
  }
  // The file and the monitors are read when this callback runs, not while the spec is filled in.
  spec.place = [&app](shell::WindowOptions& options) {
    const std::optional<std::string> text = read_state_file(app);
    const auto monitors = app.monitors();
    const MinutesWindowPlacement placement = remembered_minutes_placement(
        text ? std::optional<std::string_view>(*text) : std::nullopt, monitors);
    options.inner_size = placement.size;
    options.position = placement.position;
    options.maximized = placement.maximized;
    options.fullscreen = placement.fullscreen;
  };
  return open_or_update_window(app, spec);
}

}  // namespace app::commands
