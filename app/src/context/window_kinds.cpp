/*
 * Holds a fixed table that maps a window's label to its traits: whether it shows an application
 * page, takes edit actions and can be pinned. Callers look a label up through window_kind_of,
 * which walks the table and leaves the comparison to is_of_kind, or take the whole table as a
 * span. Nothing changes at run time, so returned pointers and spans stay valid.
 */
#include "app/context/window_kinds.hpp"

#include <array>

namespace app {
namespace {

constexpr WindowKind page(std::string_view label, bool edits, bool pin) {
  return {.label = label, .family = false, .app_page = true, .handles_edits = edits, .pinnable = pin};
}
constexpr WindowKind family(std::string_view prefix, bool edits, bool pin) {
  return {.label = prefix, .family = true, .app_page = true, .handles_edits = edits, .pinnable = pin};
}

constexpr bool kEdits = true;
constexpr bool kPin = true;

constexpr std::array kKinds = {
    page("main", kEdits, false),
    page("settings", kEdits, false),
    page("minutes", kEdits, false),
    page("meeting-invitations", false, false),
    page("meeting-invitee-picker", false, false),
    page("meeting-member-invite", false, false),
    page("oauth-matrix", false, false),
    page("code-view", kEdits, kPin),
    page("event-source", kEdits, kPin),
    page("media-preview", kEdits, kPin),
    page("tool-call-detail", kEdits, kPin),
    family("bridge-explorer-", kEdits, kPin),
    family("wexel-task-detail-", kEdits, kPin),
    family("wexel-task-list-", kEdits, kPin),
    family("room-schedule-", kEdits, kPin),
    family("screen-capture-", false, false),
    family("task-board-", kEdits, kPin),
    // The HTML preview shows a document of its own scheme, not one of the application's pages.
    WindowKind{.label = "html-preview", .pinnable = true},
};

}  // namespace

std::span<const WindowKind> window_kinds() { return kKinds; }

bool is_of_kind(const WindowKind& kind, std::string_view label) {
  // A family's label is a prefix: "task-board-7" belongs to "task-board-", while "task-board"
  // without the last dash matches nothing.
  return kind.family ? label.starts_with(kind.label) : label == kind.label;
}

const WindowKind* window_kind_of(std::string_view label) {
  // The first match wins, so a new prefix must not cover a label listed further down.
  for (const WindowKind& kind : kKinds) {
    if (is_of_kind(kind, label)) return &kind;
  }
  return nullptr;
}

}  // namespace app
