#pragma once
// An auxiliary window's own pin control: keep it above normal windows or not, remembered per
// window label under "windowPins" of the settings store. Only pinnable windows may call them;
// failures answer a plain JSON string.

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "app/ipc/command_table.hpp"

namespace app::commands {

inline constexpr std::string_view kWindowPinsKey = "windowPins";

// The stored pins; an empty map for a missing value, a value that is not an object or an object
// with a value that is not a boolean.
std::map<std::string, bool> parse_window_pins(const std::string* json);

// Keeps the window `label` above normal windows or not, and remembers that under "windowPins"
// (a store that cannot be opened or saved is only logged). The state the window has now, or
// "window {} is not available" / "update window level: {}".
std::expected<bool, std::string> set_window_pinned(shell::App& app, const std::string& label,
                                                   bool pinned);

void register_window_pin_commands(ipc::CommandTable& table);

}  // namespace app::commands
