#include "app/windows/window_pin.hpp"

#include <array>

namespace app::window_pin {

bool is_pinnable_window_label(std::string_view label) {
  static constexpr std::array<std::string_view, 5> kLabels = {
      "code-view", "event-source", "html-preview", "media-preview", "tool-call-detail"};
  static constexpr std::array<std::string_view, 5> kPrefixes = {
      "bridge-explorer-", "task-board-", "wexel-task-list-", "wexel-task-detail-",
      "room-schedule-"};
  for (std::string_view l : kLabels) {
    if (label == l) return true;
  }
  for (std::string_view p : kPrefixes) {
    if (label.starts_with(p)) return true;
  }
  return false;
}

}  // namespace app::window_pin
