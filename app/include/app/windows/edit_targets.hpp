#pragma once
// Undo, redo and select all of the application menu: which webviews run these commands in their
// own page (an editor with its own history) and where a command goes. A page that handles them
// gets "edit:undo", "edit:redo" or "edit:select-all"; any other webview runs the browser's own
// editing command.

#include <optional>
#include <string>
#include <string_view>

#include "shell/api/app.hpp"

namespace app::menu {

// True for the windows whose pages take the edit events: "main", "minutes", "settings",
// "code-view", "event-source", "media-preview", "tool-call-detail" and the labels that begin
// with "bridge-explorer-", "task-board-", "wexel-task-detail-", "wexel-task-list-" or
// "room-schedule-". The HTML preview and the meeting windows show pages of others: false.
bool page_handles_edits(std::string_view label);

// Records the webview window in the process-wide registry under its label, with
// `page_handles_edits` of the label (replacing an earlier entry of the label).
void register_webview_edit_targets(const shell::Window& window);
// Drops the entry of a destroyed window.
void forget_webview_edit_target(std::string_view label);
// The registered flag of `label`, when it is registered.
std::optional<bool> registered_edit_target(std::string_view label);

// The label of the registered window that has the keyboard focus, when its page handles edits.
std::optional<std::string> focused_edit_target(shell::App& app);

// Undo, redo or select all for the focused window: the event to a page that handles edits,
// else the webview's own editing command in the window that has the focus. With no window that
// has the focus, and for other actions, nothing happens; failures are ignored.
void dispatch_edit_action(shell::App& app, shell::EditAction action);

}  // namespace app::menu
