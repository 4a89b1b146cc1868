// Small helpers the timeline snapshot bookkeeping and the snapshot writer share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/log/log.hpp"
#include "mxc/ui/timeline_item.hpp"

namespace matrix_core::ui_services::timeline_snapshot_parts {

inline constexpr std::string_view kLog = "matrix_core::ui_services";

// The item when it is a local echo.
inline const mxc::ui::EventItem* local_echo(const mxc::ui::TimelineItemPtr& item) {
  const auto* event = item ? item->as_event() : nullptr;
  return event && event->is_local_echo() ? event : nullptr;
}

inline base::log::Field optional_field(std::string_view key, const std::optional<std::string>& value) {
  if (value) return {key, std::string_view(*value)};
  return {key, std::string_view()};
}

}  // namespace matrix_core::ui_services::timeline_snapshot_parts
