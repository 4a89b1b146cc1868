#include "app/commands/windows/auxiliary_window_placement.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "app/commands/windows/window_pin_commands.hpp"
#include "app/ipc_codecs/window_payloads.hpp"
#include "app/settings/settings.hpp"
#include "app/windows/window_pin.hpp"
#include "base/fs/fs.hpp"
#include "base/json/reader.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"
#include "base/log/log.hpp"

namespace app::commands {
namespace {

constexpr std::string_view kTarget = "app::window_placement";

std::optional<std::filesystem::path> context_file(shell::App& app) {
  auto location = app.state<settings::SettingsLocation>();
  if (!location || location->data_dir.empty()) return std::nullopt;
  return location->data_dir / kAuxiliaryContextFileName;
}

// A geometry as an object ("width", "height", "x", "y", "scale_factor") or in positional form
// (the same order, the scale factor may be left off); widths and heights are u32, places i32, each
// a whole number; a scale factor left off reads 0.0, one of null or another type is unreadable.
std::optional<AuxiliaryWindowGeometry> read_geometry(const base::json::Value& v) {
  static constexpr std::string_view kKeys[] = {"width", "height", "x", "y", "scale_factor"};
  const base::json::Value* fields[5] = {};
  if (const base::json::Array* items = v.as_array()) {
    if (items->size() < 4 || items->size() > 5) return std::nullopt;
    for (std::size_t i = 0; i < items->size(); ++i) fields[i] = &(*items)[i];
  } else if (v.as_object()) {
    for (std::size_t i = 0; i < 5; ++i) fields[i] = v.find(kKeys[i]);
  } else {
    return std::nullopt;
  }
  auto u32 = [](const base::json::Value* f) -> std::optional<std::uint32_t> {
    const std::uint64_t* n = f ? f->as_u64() : nullptr;
    if (!n || *n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*n);
  };
  auto i32 = [](const base::json::Value* f) -> std::optional<std::int32_t> {
    auto n = f ? f->as_i64() : std::nullopt;
    if (!n || *n < std::numeric_limits<std::int32_t>::min() ||
        *n > std::numeric_limits<std::int32_t>::max()) {
      return std::nullopt;
    }
    return static_cast<std::int32_t>(*n);
  };
  auto w = u32(fields[0]), h = u32(fields[1]);
  auto x = i32(fields[2]), y = i32(fields[3]);
  if (!w || !h || !x || !y) return std::nullopt;
  AuxiliaryWindowGeometry g;
  g.scale_factor = 0.0;  // left off: not usable for a restore
  if (fields[4]) {
    auto scale = fields[4]->as_f64();
    if (!scale) return std::nullopt;
    g.scale_factor = *scale;
  }
  g.width = *w;
  g.height = *h;
  g.x = *x;
  g.y = *y;
  return g;
}

// One entry as the file holds it; none when it is not a readable context.
std::optional<AuxiliaryWindowContext> read_context(const base::json::Value& value) {
  const base::json::Value* main = value.find("main_monitor");
  const base::json::Value* aux = value.find("auxiliary_monitor");
  if (!value.as_object() || !main || !aux || !main->as_string() || !aux->as_string()) {
    return std::nullopt;
  }
  AuxiliaryWindowContext c;
  c.main_monitor = *main->as_string();
  c.auxiliary_monitor = *aux->as_string();
  if (const base::json::Value* g = value.find("geometry"); g && !g->is_null()) {
    c.geometry = read_geometry(*g);
    if (!c.geometry) return std::nullopt;
  }
  auto flag = [&](std::string_view key) {
    const base::json::Value* f = value.find(key);
    return f && f->as_bool() && *f->as_bool();
  };
  c.maximized = flag("maximized");
  c.fullscreen = flag("fullscreen");
  return c;
}

// One entry of the file as a value, and whether its geometry repeats one of its keys (which
// makes the geometry unreadable). An entry that is not an object is read whole.
bool read_entry(base::json::Reader& r, base::json::Value& entry, bool& geometry_repeats) {
  geometry_repeats = false;
  if (r.peek_ws() != '{') return r.read_value(entry);
  if (!r.enter()) return false;
  r.eat();
  entry = base::json::Value::empty_object();
  bool first = true;
  for (;;) {
    std::string_view k;
    const int e = r.next_key(first, k);
    if (e < 0) return false;
    if (e == 0) break;
    std::string key(k);
    const std::size_t repeated_before = r.duplicate_keys();
    base::json::Value value;
    if (!r.colon() || !r.read_value(value)) return false;
    if (key == "geometry") geometry_repeats = r.duplicate_keys() != repeated_before;
    entry.set(key, std::move(value));
  }
  r.leave();
  return r.end_map();
}

// The readable entries of the file; an entry that is not readable costs that entry only. None
// when the text is not a JSON object.
std::optional<AuxiliaryWindowContexts> parse_contexts(const std::string& text) {
  base::json::Reader r(text);
  if (r.peek_ws() != '{' || !r.enter()) return std::nullopt;
  r.eat();
  AuxiliaryWindowContexts out;
  bool first = true;
  for (;;) {
    std::string_view k;
    const int e = r.next_key(first, k);
    if (e < 0) return std::nullopt;
    if (e == 0) break;
    std::string label(k);
    base::json::Value value;
    bool geometry_repeats = false;
    if (!r.colon() || !read_entry(r, value, geometry_repeats)) return std::nullopt;
    // Of a label given twice the last entry counts.
    out.erase(label);
    if (geometry_repeats) continue;
    if (auto c = read_context(value)) out.emplace(std::move(label), std::move(*c));
  }
  r.leave();
  if (!r.end_map() || !r.finish()) return std::nullopt;
  return out;
}

bool overlaps(double ax, double ay, double aw, double ah, const shell::Rect& r) {
  return ax < r.position.x + static_cast<double>(r.size.width) && ax + aw > r.position.x &&
         ay < r.position.y + static_cast<double>(r.size.height) && ay + ah > r.position.y;
}

bool is_exempt(std::string_view label) {
  return std::find(kPlacementExemptLabels.begin(), kPlacementExemptLabels.end(), label) !=
         kPlacementExemptLabels.end();
}

std::optional<std::string> window_monitor_key(shell::Window& window) {
  auto monitor = window.current_monitor();
  if (!monitor || !*monitor) return std::nullopt;
  return monitor_key(**monitor);
}


shell::Position rounded(LogicalPoint p) {
  auto axis = [](double v) {
    return static_cast<std::int32_t>(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
  };
  return {axis(p.x), axis(p.y)};
}

}  // namespace

LogicalPoint clamp_window_position(std::optional<LogicalPoint> preferred,
                                   shell::Position monitor_position, shell::Size monitor_size,
                                   LogicalSize window, double scale) {
  auto axis = [scale](std::optional<double> want, double position, double size, double own) {
    const double lo = position / scale;
    const double room = std::max(0.0, size / scale - own);
    const double target = want ? *want : lo + room * 0.5;
    return std::clamp(target, lo, lo + room);
  };
  return {axis(preferred ? std::optional(preferred->x) : std::nullopt, monitor_position.x,
               monitor_size.width, window.width),
          axis(preferred ? std::optional(preferred->y) : std::nullopt, monitor_position.y,
               monitor_size.height, window.height)};
}

shell::Result<void> center_on_main_monitor(shell::App& app, shell::Window& window,
                                           LogicalSize size, LogicalSize extra) {
  auto main = app.window("main");
  if (!main) return {};
  auto monitor = main->current_monitor();
  if (!monitor || !*monitor) return {};
  // The shell's monitor geometry is already in logical pixels.
  const shell::Rect& area = (*monitor)->geometry;
  const LogicalPoint at = clamp_window_position(
      std::nullopt, area.position, area.size,
      {size.width + extra.width, size.height + extra.height}, 1.0);
  return window.set_position(rounded(at));
}

shell::Result<void> center_window_over(shell::Window& parent, shell::Window& child) {
  // The shell reads sizes and positions in logical pixels already. A query of the child or the
  // parent that fails is the answer; the parent's monitor only bounds the place.
  auto child_outer = child.outer_size();
  if (!child_outer) return std::unexpected(child_outer.error());
  auto origin = parent.outer_position();
  if (!origin) return std::unexpected(origin.error());
  auto size = parent.outer_size();
  if (!size) return std::unexpected(size.error());
  const LogicalSize own{static_cast<double>(child_outer->width),
                        static_cast<double>(child_outer->height)};
  LogicalPoint at{origin->x + (size->width - own.width) * 0.5,
                  origin->y + (size->height - own.height) * 0.5};
  if (auto monitor = parent.current_monitor(); monitor && *monitor) {
    const shell::Rect& area = (*monitor)->geometry;
    if (area.size.width && area.size.height) {
      at = clamp_window_position(at, area.position, area.size, own, 1.0);
    }
  }
  return child.set_position(rounded(at));
}

shell::Result<void> position_at_main_window_center(shell::App& app, shell::Window& window) {
  auto main = app.window("main");
  if (!main) return window.center();
  return center_window_over(*main, window);
}

namespace {

void restore_pin(shell::App& app, shell::Window& window) {
  const bool pinned = restore_window_pin(app, window.label());
  if (auto r = window.set_always_on_top(pinned); !r) {
    base::log::warn(kTarget, "failed to restore window pin state",
                    {{"error", r.error().message}, {"label", window.label()}});
  }
}

}  // namespace

std::string monitor_key(const shell::Monitor& m) {
  return (m.name.empty() ? std::string("unknown") : m.name) + "@" +
         std::to_string(m.geometry.position.x) + ":" + std::to_string(m.geometry.position.y) +
         ":" + std::to_string(m.geometry.size.width) + ":" + std::to_string(m.geometry.size.height);
}

AuxiliaryWindowContexts read_auxiliary_window_contexts(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return {};
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (auto contexts = parse_contexts(text.str())) return *contexts;
  return {};
}

std::string auxiliary_window_contexts_json(const AuxiliaryWindowContexts& contexts) {
  if (contexts.empty()) return "{}\n";
  std::string out = "{";
  bool first = true;
  for (const auto& [label, c] : contexts) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    base::json::write_string(out, label);
    out += ": {\n    \"main_monitor\": ";
    base::json::write_string(out, c.main_monitor);
    out += ",\n    \"auxiliary_monitor\": ";
    base::json::write_string(out, c.auxiliary_monitor);
    out += ",\n    \"geometry\": ";
    if (c.geometry) {
      out += "{\n      \"width\": " + std::to_string(c.geometry->width) +
             ",\n      \"height\": " + std::to_string(c.geometry->height) +
             ",\n      \"x\": " + std::to_string(c.geometry->x) +
             ",\n      \"y\": " + std::to_string(c.geometry->y) + ",\n      \"scale_factor\": ";
      base::json::write_f64(out, c.geometry->scale_factor);
      out += "\n    }";
    } else {
      out += "null";
    }
    out += ",\n    \"maximized\": ";
    out += c.maximized ? "true" : "false";
    out += ",\n    \"fullscreen\": ";
    out += c.fullscreen ? "true" : "false";
    out += "\n  }";
  }
  out += "\n}\n";
  return out;
}

std::optional<AuxiliaryWindowGeometry> read_window_geometry(shell::Window& w) {
  if (w.is_maximized().value_or(false) || w.is_fullscreen().value_or(false) ||
      w.is_minimized().value_or(false)) {
    return std::nullopt;
  }
  auto size = w.inner_size();
  if (!size || size->width == 0 || size->height == 0) return std::nullopt;
  auto position = w.outer_position();
  if (!position) return std::nullopt;
  auto scale = w.scale_factor();
  if (!scale || !std::isfinite(*scale) || *scale <= 0) return std::nullopt;
  return AuxiliaryWindowGeometry{*scale, size->width, size->height, position->x, position->y};
}

namespace {

// Two-space indented JSON, object keys in byte order, as the window-state file is kept.
void write_pretty(std::string& out, const base::json::Value& v, int depth) {
  const std::string indent(static_cast<std::size_t>(depth + 1) * 2, ' ');
  const std::string closing(static_cast<std::size_t>(depth) * 2, ' ');
  if (const auto* object = v.as_object()) {
    if (object->empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    bool first = true;
    for (const auto& member : *object) {
      if (!first) out += ",\n";
      first = false;
      out += indent;
      base::json::write_string(out, member.key);
      out += ": ";
      write_pretty(out, member.value, depth + 1);
    }
    out += "\n" + closing + "}";
    return;
  }
  if (const auto* array = v.as_array()) {
    if (array->empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    bool first = true;
    for (const auto& item : *array) {
      if (!first) out += ",\n";
      first = false;
      out += indent;
      write_pretty(out, item, depth + 1);
    }
    out += "\n" + closing + "]";
    return;
  }
  base::json::write_value(out, v);
}

}  // namespace

void save_main_window_monitor_name(shell::App& app) {
  std::optional<std::string> monitor_name;
  if (auto main = app.window("main")) {
    if (auto monitor = main->current_monitor(); monitor && *monitor && !(*monitor)->name.empty()) {
      monitor_name = (*monitor)->name;
    }
  }
  auto location = app.state<settings::SettingsLocation>();
  if (!location || location->data_dir.empty()) return;
  const std::filesystem::path path = location->data_dir / ".window-state.json";
  if (auto r = app.save_window_state(); !r) {
    base::log::warn(kTarget, "failed to save main window state before monitor name",
                    {{"error", r.error().message}});
    return;
  }
  auto text = base::fs::read_file(path);
  if (!text) {
    base::log::warn(kTarget, "failed to open main window state for monitor name",
                    {{"error", text.error().message}});
    return;
  }
  auto document = base::json::parse(*text);
  if (!document || !document->as_object()) {
    std::string error = document ? "expected a JSON object" : std::string(document.error().reason());
    base::log::warn(kTarget, "failed to parse main window state for monitor name",
                    {{"error", error}});
    return;
  }
  const base::json::Value* main = document->find("main");
  if (!main || !main->as_object()) return;
  base::json::Value entry = *main;
  if (monitor_name) {
    entry.set("monitor_name", base::json::Value(*monitor_name));
  } else {
    entry.erase("monitor_name");
  }
  document->set("main", std::move(entry));
  std::string bytes;
  write_pretty(bytes, *document, 0);
  // Written through a temporary file: a cut-off write must not take every saved window with it.
  if (auto written = base::fs::write_atomic(path, bytes); !written) {
    base::log::warn(kTarget, "failed to save main window monitor name",
                    {{"error", written.error().message}});
  }
}

void save_window_state_contexts(shell::App& app, shell::Window* window, const std::string& label,
                                bool live) {
  auto main = app.window("main");
  if (!main || (live && !window)) return;
  auto main_key = window_monitor_key(*main);
  if (!main_key) return;
  std::optional<std::string> aux_key = window ? window_monitor_key(*window) : std::nullopt;
  auto file = context_file(app);
  if (!file) return;
  auto tracking = app.state<AuxiliaryWindowTracking>();
  std::unique_lock persist = tracking ? std::unique_lock(tracking->persist_mutex)
                                      : std::unique_lock<std::mutex>();
  AuxiliaryWindowContexts contexts = read_auxiliary_window_contexts(*file);
  std::optional<AuxiliaryWindowContext> previous;
  if (auto it = contexts.find(label); it != contexts.end()) previous = it->second;
  // A window already gone has no monitor of its own any more: the one saved for it stays.
  if (!aux_key) {
    if (!previous) return;
    aux_key = previous->auxiliary_monitor;
  }
  AuxiliaryWindowContext next{*main_key, *aux_key, std::nullopt, false, false};
  if (live) {
    next.maximized = window->is_maximized().value_or(false);
    next.fullscreen = window->is_fullscreen().value_or(false);
    next.geometry = read_window_geometry(*window);
    if (!next.geometry && tracking) {
      std::lock_guard lock(tracking->geometry_mutex);
      if (auto it = tracking->geometries.find(label); it != tracking->geometries.end()) {
        next.geometry = it->second;
      }
    }
    if (!next.geometry && previous) next.geometry = previous->geometry;
  } else if (previous) {
    next.geometry = previous->geometry;
    next.maximized = previous->maximized;
    next.fullscreen = previous->fullscreen;
  }
  contexts[label] = std::move(next);
  if (auto r = base::fs::write_atomic(*file, auxiliary_window_contexts_json(contexts)); !r) {
    base::log::warn(kTarget, "failed to save auxiliary window monitor context",
                    {{"error", r.error().message}});
  }
}

namespace {

bool is_prepared(shell::App& app, std::string_view label) {
  auto tracking = app.state<AuxiliaryWindowTracking>();
  if (!tracking) return false;
  std::lock_guard lock(tracking->prepared_mutex);
  return tracking->prepared_labels.contains(label);
}

// The label's entry of the context file, read afresh.
std::optional<AuxiliaryWindowContext> take_saved_auxiliary_context(shell::App& app,
                                                                   std::string_view label) {
  auto file = context_file(app);
  if (!file) return std::nullopt;
  auto contexts = read_auxiliary_window_contexts(*file);
  auto it = contexts.find(label);
  if (it == contexts.end()) return std::nullopt;
  return std::move(it->second);
}

// What the shell's window-state tracking saved for the label, when it has a size.
std::optional<ipc::PersistedWindowState> saved_window_state_for_label(shell::App& app,
                                                                      std::string_view label) {
  if (is_exempt(label)) return std::nullopt;
  auto location = app.state<settings::SettingsLocation>();
  if (!location || location->data_dir.empty()) return std::nullopt;
  auto text = base::fs::read_file_if_exists(location->data_dir / ".window-state.json");
  if (!text || !*text) return std::nullopt;
  auto document = ipc::read_window_state_document(**text);
  if (!document) return std::nullopt;
  auto it = document->windows.find(std::string(label));
  if (it == document->windows.end() || it->second.width == 0 || it->second.height == 0) {
    return std::nullopt;
  }
  return it->second;
}

enum class Placement { kRestore, kDefault, kDefaultWithReset };

Placement choose_placement(shell::App& app, const std::string& label) {
  const bool prepared = is_prepared(app, label);
  bool remembered = false;
  if (!is_exempt(label)) {
    remembered = prepared;
    if (!remembered) {
      auto saved = take_saved_auxiliary_context(app, label);
      remembered = saved && saved->geometry;
    }
    if (!remembered) remembered = saved_window_state_for_label(app, label).has_value();
  }
  const Placement kept = remembered ? Placement::kRestore : Placement::kDefault;
  auto main = app.window("main");
  std::optional<std::string> main_key = main ? window_monitor_key(*main) : std::nullopt;
  if (!main_key) return kept;
  std::optional<AuxiliaryWindowContext> entry;
  if (auto file = context_file(app)) {
    auto contexts = read_auxiliary_window_contexts(*file);
    if (auto it = contexts.find(label); it != contexts.end()) entry = it->second;
  }
  if (entry && entry->main_monitor != *main_key && entry->auxiliary_monitor != *main_key) {
    return Placement::kDefaultWithReset;
  }
  const std::vector<shell::Monitor> monitors = app.monitors();
  if (monitors.empty()) return kept;
  if (entry) {
    const bool connected = std::any_of(monitors.begin(), monitors.end(), [&](const auto& m) {
      return monitor_key(m) == entry->auxiliary_monitor;
    });
    return connected ? kept : Placement::kDefaultWithReset;
  }
  if (prepared) return kept;
  if (auto state = saved_window_state_for_label(app, label)) {
    const bool visible = std::any_of(monitors.begin(), monitors.end(), [&](const auto& m) {
      return overlaps(state->x, state->y, state->width, state->height, m.geometry);
    });
    if (!visible) return Placement::kDefaultWithReset;
  }
  return kept;
}

// Puts the window back where its context says; false when there is nothing usable to restore.
std::optional<shell::Result<void>> restore_placement(shell::App& app, shell::Window& window) {
  auto context = take_saved_auxiliary_context(app, window.label());
  if (!context || !context->geometry) return std::nullopt;
  const AuxiliaryWindowGeometry& g = *context->geometry;
  if (!std::isfinite(g.scale_factor) || g.scale_factor <= 0) return std::nullopt;
  // The shell's window and monitor coordinates are logical already, so the saved geometry is
  // used as it stands.
  const std::vector<shell::Monitor> monitors = app.monitors();
  const bool fits = std::any_of(monitors.begin(), monitors.end(), [&](const shell::Monitor& m) {
    return overlaps(g.x, g.y, g.width, g.height, m.geometry);
  });
  if (!fits) return std::nullopt;
  if (auto r = window.set_inner_size({g.width, g.height}); !r) return r;
  if (auto r = window.set_position({g.x, g.y}); !r) return r;
  if (context->maximized) {
    if (auto r = window.maximize(); !r) return r;
  }
  return window.set_fullscreen(context->fullscreen);
}

shell::Result<void> default_placement(shell::App& app, shell::Window& window, double width,
                                      double height, bool reset) {
  auto inner = window.inner_size();
  if (!inner) return std::unexpected(inner.error());
  auto outer = window.outer_size();
  if (!outer) return std::unexpected(outer.error());
  auto scale = window.scale_factor();
  if (!scale) return std::unexpected(scale.error());
  if (reset) {
    if (auto r = window.set_fullscreen(false); !r) return r;
    if (auto r = window.unmaximize(); !r) return r;
    if (auto r = window.set_inner_size({static_cast<std::uint32_t>(std::lround(width)),
                                        static_cast<std::uint32_t>(std::lround(height))});
        !r) {
      return r;
    }
  }
  // Centred as a window of the default size with its frame, whatever size it was built at.
  const LogicalSize frame{
      static_cast<double>(outer->width > inner->width ? outer->width - inner->width : 0),
      static_cast<double>(outer->height > inner->height ? outer->height - inner->height : 0)};
  return center_on_main_monitor(app, window, {width, height}, frame);
}

}  // namespace

shell::Result<void> prepare_auxiliary_window(shell::App& app, shell::Window& window, double width,
                                             double height) {
  const std::string& label = window.label();
  const Placement placement = choose_placement(app, label);
  std::optional<shell::Result<void>> restored;
  if (placement == Placement::kRestore) restored = restore_placement(app, window);
  if (restored) {
    if (!*restored) return *restored;
  } else if (auto r = default_placement(app, window, width, height,
                                        placement == Placement::kDefaultWithReset);
             !r) {
    return r;
  }
  if (window_pin::is_pinnable_window_label(label)) {
    if (auto tracking = app.state<AuxiliaryWindowTracking>()) {
      std::lock_guard lock(tracking->prepared_mutex);
      tracking->prepared_labels.insert(label);
    }
    // The pin control itself is part of the window's page on this platform.
    restore_pin(app, window);
  }
  return {};
}

}  // namespace app::commands
