/*
 * Routes edit actions such as undo to the page or webview that has the focus. Windows are
 * registered by label with a flag saying whether their page handles edits itself;
 * dispatch_edit_action sends such a page an event and otherwise has the focused webview do the
 * edit. The registry is shared by the whole process and guarded by its mutex.
 */
#include "app/windows/edit_targets.hpp"

#include <map>
#include <mutex>

#include "app/context/window_kinds.hpp"
#include "app/events/events.hpp"

namespace app::menu {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, bool, std::less<>> entries;
};

Registry& registry() {
  static Registry r;
  return r;
}

std::optional<std::string_view> edit_event(shell::EditAction action) {
  switch (action) {
    case shell::EditAction::Undo:
      return events::kEditUndo;
    case shell::EditAction::Redo:
      return events::kEditRedo;
    case shell::EditAction::SelectAll:
      return events::kEditSelectAll;
    // Actions without an event end here, and dispatch_edit_action then does nothing for them.
    default:
      return std::nullopt;
  }
}

}  // namespace

bool page_handles_edits(std::string_view label) {
  const WindowKind* kind = window_kind_of(label);
  return kind && kind->handles_edits;
}

void register_webview_edit_targets(const shell::Window& window) {
  const std::string& label = window.label();
  const bool handles = page_handles_edits(label);
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Registering a label again replaces its flag.
  r.entries.insert_or_assign(label, handles);
}

void forget_webview_edit_target(std::string_view label) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.entries.find(label); it != r.entries.end()) r.entries.erase(it);
}

std::optional<bool> registered_edit_target(std::string_view label) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(label);
  if (it == r.entries.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> focused_edit_target(shell::App& app) {
  std::map<std::string, bool, std::less<>> entries;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Works on a copy so that the lock is not held during the calls into the shell below.
    entries = r.entries;
  }
  // A window whose focus cannot be read is passed over.
  for (const auto& [label, handles] : entries) {
    auto window = app.window(label);
    if (window && window->is_focused().value_or(false)) {
      // A focused window that leaves edits to its webview gives the same answer as no focused
      // window, which sends dispatch_edit_action to its fallback.
      return handles ? std::optional<std::string>(label) : std::nullopt;
    }
  }
  return std::nullopt;
}

void dispatch_edit_action(shell::App& app, shell::EditAction action) {
  const auto event = edit_event(action);
  if (!event) return;
  if (auto target = focused_edit_target(app)) {
    (void)app.emit_to(*target, *event, "null");
    return;
  }
  // No page of ours takes it: the webview's own editing, in the window that has the focus.
  for (const std::string& label : app.window_labels()) {
    auto window = app.window(label);
    if (window && window->is_focused().value_or(false)) {
      (void)window->edit(action);
      return;
    }
  }
}

}  // namespace app::menu
