#pragma once
// Remembers size, position, maximised and full-screen state of windows by label between runs,
// in one JSON file written atomically. Visibility and decorations are never kept.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/api/geometry.hpp"
#include "shell/api/result.hpp"

namespace shell {

struct WindowGeometry {
  Position position;
  Size size;
  bool maximized = false;
  bool fullscreen = false;
  // Name of the monitor the window was on; empty when unknown.
  std::string monitor;
  friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

// Where a saved window opens among the connected monitors. It stays where it was when its own
// monitor is still connected (or, without a saved name, when it overlaps a connected one);
// otherwise it moves to the centre of the primary monitor (the first one when none is marked
// primary). Either way it ends up fully inside that monitor's work area, shrunk when it is
// larger. Without monitors the saved geometry is answered unchanged.
WindowGeometry fit_to_monitors(const WindowGeometry& saved, std::span<const Monitor> monitors);

struct WindowStateOptions {
  bool enabled = false;
  std::string file_name = ".window-state.json";
  std::vector<std::string> denylist;  // labels never saved or restored
  // Tracks a label only when this returns true (after the denylist); empty: track all.
  std::function<bool(std::string_view)> filter;
  // Labels that are tracked but not restored automatically when their window is built.
  std::vector<std::string> skip_initial_restore;
};

class WindowStateStore {
 public:
  WindowStateStore() = default;
  WindowStateStore(std::filesystem::path file, WindowStateOptions options);

  // Reads the file; a missing file is an empty state, an entry that cannot be read is skipped
  // without voiding the others. A file that is not a JSON object (corrupt or cut short) is
  // moved aside next to itself and the state starts empty; `recovery_note` then says so.
  static WindowStateStore load(std::filesystem::path file, WindowStateOptions options);

  // Set by `load` when the file had to be set aside: what happened, for the log.
  const std::optional<std::string>& recovery_note() const { return recovery_note_; }

  bool tracks(std::string_view label) const;
  bool restores_on_build(std::string_view label) const;
  std::optional<WindowGeometry> get(std::string_view label) const;
  // Records what a window shows now. While maximised or full screen only the flags change, so
  // that the normal size and position survive for the next start.
  void update(std::string_view label, const WindowGeometry& observed);
  void forget(std::string_view label);
  std::string to_json() const;
  Result<void> save() const;

  const std::map<std::string, WindowGeometry, std::less<>>& entries() const { return entries_; }

 private:
  std::filesystem::path file_;
  WindowStateOptions options_;
  std::map<std::string, WindowGeometry, std::less<>> entries_;
  std::optional<std::string> recovery_note_;
};

}  // namespace shell
