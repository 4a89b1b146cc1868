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
    default:
      return std::nullopt;
  }
}

}  // namespace

bool page_handles_edits(std::string_view label) {
  const WindowKind* kind = window_kind_of(label);
  return kind && kind->handles_edits;
}

void register_webview_edit_target(std::string_view label) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.entries.insert_or_assign(std::string(label), page_handles_edits(label));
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

std::optional<std::string> focused_edit_target(shell::App& app,
                                               std::optional<std::string> last_focused) {
  std::map<std::string, bool, std::less<>> entries;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    entries = r.entries;
  }
  std::optional<std::string> focused;
  for (const auto& [label, handles] : entries) {
    auto window = app.window(label);
    if (window && window->is_focused().value_or(false)) {
      focused = label;
      break;
    }
  }
  if (!focused) focused = std::move(last_focused);
  if (!focused) return std::nullopt;
  auto it = entries.find(*focused);
  if (it == entries.end() || !it->second) return std::nullopt;
  return focused;
}

void dispatch_edit_action(shell::App& app, shell::EditAction action,
                          std::optional<std::string> last_focused) {
  const auto event = edit_event(action);
  if (!event) return;
  if (auto target = focused_edit_target(app, last_focused)) {
    (void)app.emit_to(*target, *event, "null");
    return;
  }
  // No page of ours takes it: the webview's own editing, in the window that has the focus.
  std::shared_ptr<shell::Window> window;
  for (const std::string& label : app.window_labels()) {
    auto w = app.window(label);
    if (w && w->is_focused().value_or(false)) {
      window = std::move(w);
      break;
    }
  }
  if (!window && last_focused) window = app.window(*last_focused);
  if (window) (void)window->edit(action);
}

}  // namespace app::menu
