#pragma once
// The scripts that give every page `window.__TOVRA__`. The message handler lives in an isolated
// script world that only the top frame's bridge can reach, so sub-frames (previews, embedded
// outside content) cannot post IPC messages.

#include <string>
#include <string_view>

namespace shell::gtk {

inline constexpr const char* kIpcWorld = "tovra-ipc";
inline constexpr const char* kIpcHandler = "tovra";

// Runs in the isolated world: relays requests from the page to the back end and back.
std::string isolated_bridge_script();
// Runs in the page's own world, top frame only, before the page's scripts.
std::string page_bridge_script(std::string_view webview_label, bool intercept_external_links);
// Runs in the page's own world, top frame only: notes the text typed since the last click that
// nothing in the page took (a button had the focus), for Window::take_keys_since_click.
const char* keys_since_click_script();
// Takes what keys_since_click_script noted: a JSON string.
inline constexpr const char* kTakeKeysSinceClick =
    "(typeof window.__tovraKeysSinceClick === 'function' ? window.__tovraKeysSinceClick() : '')";

}  // namespace shell::gtk
