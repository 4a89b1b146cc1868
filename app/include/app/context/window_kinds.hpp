#pragma once
// The one list of the application's kinds of window, by label: which show the application's own
// pages, which pages run the edit menu's actions themselves, and which may stay on top. The
// capabilities, the edit targets and the window pins read it; a new window kind is added here.

#include <span>
#include <string_view>

namespace app {

struct WindowKind {
  // A whole label, or for a family (one window per room, task or workspace) the prefix every
  // label of the family starts with, ending in "-".
  std::string_view label;
  bool family = false;
  // Shows one of the application's own pages, so the pages' commands are allowed to it.
  bool app_page = false;
  // Its page runs Undo, Cut, Copy, Paste and Select All of the edit menu itself.
  bool handles_edits = false;
  // May be pinned to stay above other windows.
  bool pinnable = false;
};

// Every kind, the application pages' in the order the capabilities list them.
std::span<const WindowKind> window_kinds();

// True when `label` is the kind's label or, for a family, starts with its prefix.
bool is_of_kind(const WindowKind& kind, std::string_view label);

// The kind of the window `label`, if it is one of the list.
const WindowKind* window_kind_of(std::string_view label);

}  // namespace app
