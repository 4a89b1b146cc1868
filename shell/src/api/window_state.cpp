/*
 * Remembers where windows were and how large, and fits a remembered place to the monitors present
 * now. WindowStateStore loads entries by window label from a JSON file, takes in observed geometry
 * through update() and writes the file back in save(). The options decide which labels are
 * tracked, and both load() and update() ask tracks() first. fit_to_monitors is separate from the
 * store and changes nothing in it.
 */
#include "shell/api/window_state.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/fs/fs.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"
#include "shell/api/settings_store.hpp"

namespace shell {
namespace {

// True when the rectangles share some area; touching edges do not count. The sums are done in 64
// bits, so positions near the 32-bit limits cannot overflow.
bool overlaps(const Rect& a, const Rect& b) {
  const std::int64_t ax = a.position.x, ay = a.position.y, bx = b.position.x, by = b.position.y;
  return ax < bx + b.size.width && ax + a.size.width > bx && ay < by + b.size.height &&
         ay + a.size.height > by;
}

// The area a window may cover on `m`: its work area, or the whole monitor when the desktop
// reports none.
Rect usable_area(const Monitor& m) {
  return m.work_area.size.width && m.work_area.size.height ? m.work_area : m.geometry;
}

// Moves one coordinate so that the window lies within the span. For a start of 0, a span of 1920
// and a length of 800 the last allowed position is 1120, so 1500 becomes 1120.
std::int32_t clamp_axis(std::int64_t at, std::uint32_t length, std::int32_t start,
                        std::uint32_t span) {
  const std::int64_t last = static_cast<std::int64_t>(start) + span - length;
  // std::clamp needs its bounds in order; the max keeps them so when the length exceeds the span.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(at, start, std::max<std::int64_t>(start, last)));
}

}  // namespace

// Picks a home monitor, shrinks the window to its usable area, then either centres it or nudges it
// inside. The maximized and fullscreen flags pass through unchanged. With no monitors known, the
// saved geometry comes back as it is.
WindowGeometry fit_to_monitors(const WindowGeometry& saved, std::span<const Monitor> monitors) {
  if (monitors.empty()) return saved;
  const Rect rect{saved.position, saved.size};
  // A named monitor that is no longer connected: the old position means nothing now.
  const bool names_known = std::any_of(monitors.begin(), monitors.end(),
                                       [](const Monitor& m) { return !m.name.empty(); });
  const bool gone = !saved.monitor.empty() && names_known &&
                    std::none_of(monitors.begin(), monitors.end(),
                                 [&](const Monitor& m) { return m.name == saved.monitor; });
  const Monitor* home = nullptr;
  if (!gone) {
    auto first_overlapping = [&](bool same_name) -> const Monitor* {
      for (const Monitor& m : monitors) {
        if (overlaps(rect, m.geometry) && (!same_name || m.name == saved.monitor)) return &m;
      }
      return nullptr;
    };
    // The named monitor is preferred when the window still overlaps it; otherwise the first one it
    // overlaps will do.
    if (!saved.monitor.empty()) home = first_overlapping(true);
    if (!home) home = first_overlapping(false);
  }
  WindowGeometry out = saved;
  // No home means that the old position is unusable, so the window is centred on the primary
  // monitor, or on the first one if none is primary.
  const bool moved = home == nullptr;
  if (!home) {
    home = &monitors.front();
    for (const Monitor& m : monitors) {
      if (m.primary) {
        home = &m;
        break;
      }
    }
  }
  const Rect area = usable_area(*home);
  out.size.width = std::min(saved.size.width, area.size.width);
  out.size.height = std::min(saved.size.height, area.size.height);
  if (moved) {
    // A width of 800 in an area of 1920 leaves 560 on the left. The sizes are unsigned, so the sum
    // wraps for a monitor at a negative x, and the cast restores the sign: -1920 + 560 gives
    // -1360.
    out.position.x = static_cast<std::int32_t>(area.position.x +
                                               (area.size.width - out.size.width) / 2);
    out.position.y = static_cast<std::int32_t>(area.position.y +
                                               (area.size.height - out.size.height) / 2);
  } else {
    out.position.x = clamp_axis(saved.position.x, out.size.width, area.position.x, area.size.width);
    out.position.y =
        clamp_axis(saved.position.y, out.size.height, area.position.y, area.size.height);
  }
  out.monitor = home->name;
  return out;
}

WindowStateStore::WindowStateStore(std::filesystem::path file, WindowStateOptions options)
    : file_(std::move(file)), options_(std::move(options)) {}

// Does not fail: a missing or unopenable file gives an empty store, and a damaged one also leaves
// a note in recovery_note_.
WindowStateStore WindowStateStore::load(std::filesystem::path file, WindowStateOptions options) {
  WindowStateStore store(file, std::move(options));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return store;
  std::ifstream in(file, std::ios::binary);
  if (!in) return store;
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto parsed = base::json::parse(buffer.str());
  const base::json::Object* members = parsed ? parsed->as_object() : nullptr;
  if (!members) {
    // Kept for the user to look at; the next save writes a fresh file in its place.
    auto aside = base::fs::move_aside_named(file, "corrupt");
    store.recovery_note_ =
        aside ? "window state " + file.string() + " is unreadable; moved it to " +
                    aside->string() + " and using the default window placement"
              : "window state " + file.string() + " is unreadable and could not be moved aside (" +
                    aside.error().message + "); using the default window placement";
    return store;
  }
  auto number = [](const base::json::Value& entry, std::string_view key) -> std::optional<double> {
    const base::json::Value* v = entry.find(key);
    return v ? v->as_f64() : std::nullopt;
  };
  auto flag = [](const base::json::Value& entry, std::string_view key) {
    const base::json::Value* v = entry.find(key);
    return v && v->as_bool() ? *v->as_bool() : false;
  };
  for (const auto& [label, raw] : *members) {
    // Entries for untracked labels are not kept, so the next save leaves them out of the file.
    if (!store.tracks(label)) continue;
    auto w = number(raw, "width");
    auto h = number(raw, "height");
    auto x = number(raw, "x");
    auto y = number(raw, "y");
    // The limits reject nonsense and keep the casts below within range. A bad entry is skipped
    // without losing the others.
    if (!w || !h || !x || !y || *w < 1 || *h < 1 || *w > 1e5 || *h > 1e5 || *x < -1e6 || *x > 1e6 ||
        *y < -1e6 || *y > 1e6) {
      continue;
    }
    WindowGeometry g;
    g.size = {static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h)};
    g.position = {static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
    g.maximized = flag(raw, "maximized");
    g.fullscreen = flag(raw, "fullscreen");
    if (const base::json::Value* name = raw.find("monitor_name"); name && name->as_string()) {
      g.monitor = *name->as_string();
    }
    store.entries_[label] = g;
  }
  return store;
}

// The denylist is checked before the filter, so the filter cannot bring back a denied label.
// Without a filter, the remaining labels are tracked.
bool WindowStateStore::tracks(std::string_view label) const {
  if (!options_.enabled) return false;
  if (std::find(options_.denylist.begin(), options_.denylist.end(), label) !=
      options_.denylist.end()) {
    return false;
  }
  return !options_.filter || options_.filter(label);
}

// A label in skip_initial_restore is still tracked and saved; it is just not restored when its
// window is built.
bool WindowStateStore::restores_on_build(std::string_view label) const {
  return tracks(label) &&
         std::find(options_.skip_initial_restore.begin(), options_.skip_initial_restore.end(),
                   label) == options_.skip_initial_restore.end();
}

std::optional<WindowGeometry> WindowStateStore::get(std::string_view label) const {
  auto it = entries_.find(label);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void WindowStateStore::update(std::string_view label, const WindowGeometry& observed) {
  if (!tracks(label)) return;
  auto it = entries_.find(label);
  // There is no earlier size to protect yet, so the first observation is stored whole.
  if (it == entries_.end()) {
    entries_.emplace(std::string(label), observed);
    return;
  }
  WindowGeometry& kept = it->second;
  // A maximized or fullscreen window reports the size of the screen. Keeping the previous size and
  // position gives the window something to return to.
  if (!observed.maximized && !observed.fullscreen) {
    kept.size = observed.size;
    kept.position = observed.position;
  }
  kept.maximized = observed.maximized;
  kept.fullscreen = observed.fullscreen;
  // An empty name means the monitor was not reported, so the last known one stays.
  if (!observed.monitor.empty()) kept.monitor = observed.monitor;
}

void WindowStateStore::forget(std::string_view label) {
  auto it = entries_.find(label);
  if (it != entries_.end()) entries_.erase(it);
}

std::string WindowStateStore::to_json() const {
  std::string out = "{";
  bool first = true;
  for (auto& [label, g] : entries_) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    base::json::write_string(out, label);
    out += ": {\"width\":" + std::to_string(g.size.width) +
           ",\"height\":" + std::to_string(g.size.height) +
           ",\"x\":" + std::to_string(g.position.x) + ",\"y\":" + std::to_string(g.position.y) +
           ",\"maximized\":" + (g.maximized ? "true" : "false") +
           ",\"fullscreen\":" + (g.fullscreen ? "true" : "false");
    // The monitor name is the application's to add, for the main window only.
    out += "}";
  }
  // Without entries first is still true, and the result is "{}" and a newline.
  out += first ? "}\n" : "\n}\n";
  return out;
}

Result<void> WindowStateStore::save() const {
  // A store without a path works in memory, but cannot be saved.
  if (file_.empty()) return fail("save window state: no file");
  auto r = base::fs::write_atomic(file_, to_json());
  if (!r) return fail("save window state: " + r.error().message);
  return {};
}

}  // namespace shell
