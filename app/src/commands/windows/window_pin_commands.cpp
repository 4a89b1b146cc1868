/*
 * Pins a window above the others when its own page asks, and keeps the choice per window label in
 * the settings store. A toggle changes the live window first and then rewrites one stored JSON
 * object of labels and booleans; a failed write puts the window back. The read side turns a
 * missing store or unusable text into an empty map, and on it rest the pin a window gets back and
 * the script that tells its page. The two commands act on the calling window alone and refuse a
 * label that window_pin does not accept.
 */
#include "app/commands/windows/window_pin_commands.hpp"

#include <mutex>

#include "app/commands/windows/window_contract.hpp"
#include "app/settings/settings.hpp"
#include "app/windows/window_pin.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"
#include "base/log/log.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Reply;

constexpr std::string_view kTarget = "app::window_pin";

// The label of a calling window that may be pinned; the failure text otherwise.
std::expected<std::shared_ptr<shell::Window>, std::string> pinnable_caller(Call& call) {
  auto window = call.calling_window();
  if (!window) return std::unexpected(std::move(window.error()));
  const std::string& label = (*window)->label();
  if (!window_pin::accepts_pin(label)) {
    return std::unexpected("window " + label + " cannot be pinned");
  }
  return window;
}

// Two pins give {"a":true,"b":false} and an empty map gives {}. The map is ordered by label, so
// equal pins give equal text.
std::string window_pins_json(const std::map<std::string, bool>& pins) {
  std::string out = "{";
  bool first = true;
  for (const auto& [label, pinned] : pins) {
    if (!first) out += ',';
    first = false;
    base::json::write_string(out, label);
    out += pinned ? ":true" : ":false";
  }
  out += '}';
  return out;
}

// The label comes from the calling window and not from the arguments, so a page can toggle only
// the window it runs in.
Reply<bool> set_window_pin(Call& call, window_contract::SetWindowPinArgs args) {
  auto caller = pinnable_caller(call);
  if (!caller) return ipc::fail_text(caller.error());
  // The pin button of the window's page toggles through here.
  auto applied = set_window_pinned(call.app, (*caller)->label(), args.pinned);
  if (!applied) {
    base::log::warn(kTarget, "failed to toggle window pin",
                    {{"error", applied.error()}, {"label", (*caller)->label()}});
    return ipc::fail_text(applied.error());
  }
  return *applied;
}

}  // namespace

// The level is set before the store is touched, so a window that is gone or refuses leaves the
// saved pins as they were.
std::expected<bool, std::string> set_window_pinned(shell::App& app, const std::string& label,
                                                   bool pinned) {
  auto window = app.window(label);
  if (!window) return std::unexpected("window " + label + " is not available");
  if (auto set = window->set_always_on_top(pinned); !set) {
    return std::unexpected("update window level: " + set.error().message);
  }
  // One read-change-write of the pins at a time, whichever thread asks.
  static std::mutex updating;
  // The lock spans the read and the write: two toggles that both read the old map would each save
  // it without the other's entry.
  std::lock_guard lock(updating);
  auto store = settings::open_store(app);
  if (!store) {
    base::log::warn(kTarget, "failed to open settings store for window pin",
                    {{"error", store.error().display()}, {"label", label}});
    // Without a store the toggle still succeeds, but the pin then lasts only as long as the
    // window.
    return pinned;
  }
  auto pins = read_window_pins(app);
  // Unpinning keeps the label with false; no entry is removed.
  pins[label] = pinned;
  auto saved = (*store)->update({{std::string(kWindowPinsKey), window_pins_json(pins)}});
  if (!saved) {
    base::log::warn(kTarget, "failed to save window pins", {{"error", saved.error().message}});
    // The pin that could not be kept is not shown as kept: the window goes back to its level.
    (void)window->set_always_on_top(!pinned);
    return std::unexpected("save window pins: " + saved.error().message);
  }
  return pinned;
}

// No store, no stored text and unusable text give the same empty map, so a caller cannot tell a
// failure from nothing pinned.
std::map<std::string, bool> read_window_pins(shell::App& app) {
  auto store = settings::open_store(app);
  if (!store) return {};
  auto stored = (*store)->get(std::string(kWindowPinsKey));
  return parse_window_pins(stored ? &*stored : nullptr);
}

// The label is checked first, so a stored true for a label that may not be pinned has no effect.
bool restore_window_pin(shell::App& app, const std::string& label) {
  return window_pin::accepts_pin(label) && saved_window_pin(app, label);
}

// False is written out as well, so the page can tell an unpinned window from one that takes no
// pin, which gets no script at all.
std::optional<std::string> window_pin_init_script(shell::App& app, const std::string& label) {
  if (!window_pin::accepts_pin(label)) return std::nullopt;
  return "window." + std::string(kWindowPinnedGlobal) + " = " +
         (saved_window_pin(app, label) ? "true" : "false") + ";";
}

bool saved_window_pin(shell::App& app, const std::string& label) {
  // Without a store nothing is pinned; reading writes nothing.
  const auto pins = read_window_pins(app);
  auto it = pins.find(label);
  return it != pins.end() && it->second;
}

namespace {

// Asks the live window and not the store, so the answer holds even when a pin could not be saved.
Reply<bool> window_pin_state(Call& call, ipc::NoArgs) {
  auto caller = pinnable_caller(call);
  if (!caller) return ipc::fail_text(caller.error());
  auto on_top = (*caller)->is_always_on_top();
  if (!on_top) return ipc::fail_text("read window level: " + on_top.error().message);
  return *on_top;
}

}  // namespace

std::map<std::string, bool> parse_window_pins(const std::string* json) {
  std::map<std::string, bool> pins;
  if (!json) return pins;
  auto value = base::json::parse(*json);
  if (!value || !value->is_object()) return pins;
  // Should a label come twice, the later boolean wins.
  for (const auto& member : *value->as_object()) {
    // An entry that is not a boolean costs that entry alone.
    if (const bool* pinned = member.value.as_bool()) pins[member.key] = *pinned;
  }
  return pins;
}

void register_window_pin_commands(ipc::CommandTable& table) {
  table.add(window_contract::kSetWindowPin, set_window_pin);
  table.add(window_contract::kWindowPinState, window_pin_state);
}

}  // namespace app::commands
