// Helpers shared by the timeline's source files.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "mxc/types/error.hpp"
#include "mxc/types/event.hpp"

namespace mxc::ui::timeline_support {

inline Error invalid(std::string what) {
  return Error::make(ErrorKind::InvalidInput, std::move(what));
}

// Newest-first pages become oldest-first runs.
inline std::vector<Event> reversed(std::vector<Event> events) {
  std::reverse(events.begin(), events.end());
  return events;
}

}  // namespace mxc::ui::timeline_support
