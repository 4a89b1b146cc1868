#pragma once
// Which auxiliary windows carry the pin control (keep the window above the others). Their
// placement is remembered by the application itself, so the shell's window-state tracking
// leaves them alone.

#include <string_view>

namespace app::window_pin {

// True for "code-view", "event-source", "html-preview", "media-preview", "tool-call-detail" and
// for labels that begin with "bridge-explorer-", "task-board-", "wexel-task-list-",
// "wexel-task-detail-" or "room-schedule-" (the prefix alone counts too).
bool is_pinnable_window_label(std::string_view label);

// Whether the window `label` may be kept on top: a pinnable window other than "html-preview",
// whose page never offers the pin (a pin stored for it by an earlier build is dropped).
bool accepts_pin(std::string_view label);

}  // namespace app::window_pin
