#include "app/windows/window_pin.hpp"

#include <array>

#include "app/windows/window_labels.hpp"

namespace app::window_pin {

bool is_pinnable_window_label(std::string_view label) {
  static constexpr std::array<std::string_view, 5> kLabels = {
      "code-view", "event-source", "html-preview", "media-preview", "tool-call-detail"};
  static constexpr std::array<std::string_view, 5> kPrefixes = {
      "bridge-explorer-", "task-board-", "wexel-task-list-", "wexel-task-detail-",
      "room-schedule-"};
  return label_in(label, kLabels, kPrefixes);
}

}  // namespace app::window_pin
