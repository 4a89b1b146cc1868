#include "shell/api/window_state.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/fs/fs.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"
#include "shell/api/settings_store.hpp"

namespace shell {

WindowStateStore::WindowStateStore(std::filesystem::path file, WindowStateOptions options)
    : file_(std::move(file)), options_(std::move(options)) {}

WindowStateStore WindowStateStore::load(std::filesystem::path file, WindowStateOptions options) {
  WindowStateStore store(file, std::move(options));
  std::ifstream in(file, std::ios::binary);
  if (!in) return store;
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto parsed = base::json::parse(buffer.str());
  const base::json::Object* members = parsed ? parsed->as_object() : nullptr;
  if (!members) return store;
  auto number = [](const base::json::Value& entry, std::string_view key) -> std::optional<double> {
    const base::json::Value* v = entry.find(key);
    return v ? v->as_f64() : std::nullopt;
  };
  auto flag = [](const base::json::Value& entry, std::string_view key) {
    const base::json::Value* v = entry.find(key);
    return v && v->as_bool() ? *v->as_bool() : false;
  };
  for (const auto& [label, raw] : *members) {
    if (!store.tracks(label)) continue;
    auto w = number(raw, "width");
    auto h = number(raw, "height");
    auto x = number(raw, "x");
    auto y = number(raw, "y");
    if (!w || !h || !x || !y || *w < 1 || *h < 1 || *w > 1e5 || *h > 1e5 || *x < -1e6 || *x > 1e6 ||
        *y < -1e6 || *y > 1e6) {
      continue;
    }
    WindowGeometry g;
    g.size = {static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h)};
    g.position = {static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
    g.maximized = flag(raw, "maximized");
    g.fullscreen = flag(raw, "fullscreen");
    store.entries_[label] = g;
  }
  return store;
}

bool WindowStateStore::tracks(std::string_view label) const {
  if (!options_.enabled) return false;
  if (std::find(options_.denylist.begin(), options_.denylist.end(), label) !=
      options_.denylist.end()) {
    return false;
  }
  return !options_.filter || options_.filter(label);
}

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
  if (it == entries_.end()) {
    entries_.emplace(std::string(label), observed);
    return;
  }
  WindowGeometry& kept = it->second;
  if (!observed.maximized && !observed.fullscreen) {
    kept.size = observed.size;
    kept.position = observed.position;
  }
  kept.maximized = observed.maximized;
  kept.fullscreen = observed.fullscreen;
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
           ",\"fullscreen\":" + (g.fullscreen ? "true" : "false") + "}";
  }
  out += first ? "}\n" : "\n}\n";
  return out;
}

Result<void> WindowStateStore::save() const {
  if (file_.empty()) return fail("save window state: no file");
  auto r = base::fs::write_atomic(file_, to_json());
  if (!r) return fail("save window state: " + r.error().message);
  return {};
}

}  // namespace shell
