/*
 * Answers from the window kind whether a label can be pinned; unknown labels cannot, and
 * accepts_pin also excludes "html-preview".
 */
#include "app/windows/window_pin.hpp"

#include "app/context/window_kinds.hpp"

namespace app::window_pin {

bool is_pinnable_window_label(std::string_view label) {
  const WindowKind* kind = window_kind_of(label);
  return kind && kind->pinnable;
}

bool accepts_pin(std::string_view label) {
  return label != "html-preview" && is_pinnable_window_label(label);
}

}  // namespace app::window_pin
