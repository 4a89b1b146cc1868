#pragma once
// An auxiliary window's own pin control: keep it above normal windows or not, remembered per
// window label under "windowPins" of the settings store. Only pinnable windows may call them;
// failures answer a plain JSON string.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/ipc/command_table.hpp"

namespace app::commands {

inline constexpr std::string_view kWindowPinsKey = "windowPins";

// The stored pins; an empty map for a missing value or a value that is not an object. An entry
// whose value is not a boolean is left out; the others stay.
std::map<std::string, bool> parse_window_pins(const std::string* json);

// The pins stored under "windowPins" (empty when the store cannot be opened).
std::map<std::string, bool> read_window_pins(shell::App& app);

// Keeps the window `label` above normal windows or not, and remembers that under "windowPins"
// (a store that cannot be opened is only logged). The state the window has now, or
// "window {} is not available" / "update window level: {}" / "save window pins: {}" (the window
// is back at its level then).
std::expected<bool, std::string> set_window_pinned(shell::App& app, const std::string& label,
                                                   bool pinned);

// What a window that is being prepared takes from the stored pins: kept on top when its pin is
// stored and it accepts pins.
bool restore_window_pin(shell::App& app, const std::string& label);
// The pin stored for the label, whether or not the window accepts one; false when none is stored
// or the store cannot be read.
bool saved_window_pin(shell::App& app, const std::string& label);

// The page global that holds the pin state a window is built with, so that its pin control
// starts in it before `window_pin_state` answers.
inline constexpr std::string_view kWindowPinnedGlobal = "__MessengerWindowPinned__";
// The script that hands a window accepting pins its stored state at creation; none for a window
// that accepts no pin.
std::optional<std::string> window_pin_init_script(shell::App& app, const std::string& label);

void register_window_pin_commands(ipc::CommandTable& table);

}  // namespace app::commands
