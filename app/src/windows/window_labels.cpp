/*
 * Tells whether a window label equals a listed label or starts with one of the given family
 * prefixes.
 */
#include "app/windows/window_labels.hpp"

namespace app {

bool label_in(std::string_view label, std::span<const std::string_view> labels,
              std::span<const std::string_view> families) {
  for (std::string_view l : labels) {
    if (label == l) return true;
  }
  for (std::string_view f : families) {
    if (label.starts_with(f)) return true;
  }
  return false;
}

}  // namespace app
