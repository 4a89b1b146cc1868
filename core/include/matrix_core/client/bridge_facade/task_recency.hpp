// The recently active tasks of a workspace: those updated within the last seven days, newest
// first, at most five; and the strict RFC 3339 reading of their update times.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/runtime/clock.hpp"
#include "matrix_core/bridge_workspace/records/tasks.hpp"

namespace matrix_core::bridge_workspace::task_recency {

inline constexpr std::int64_t kActivityWindowSeconds = 604'800;
inline constexpr std::size_t kMostRecent = 5;

// "YYYY-MM-DDThh:mm:ss[.fraction](Z|±hh:mm)", anything after the zone ignored, as seconds since
// the Unix epoch; nothing for any other text.
std::optional<std::int64_t> parse_timestamp_seconds(std::string_view text);
// Whole seconds since the epoch of the clock's wall time; 0 before 1970.
std::int64_t current_epoch_seconds(const base::Clock& clock);
// Tasks updated in [now - 7 days, now], newest first (equal times: the greater text first),
// at most five.
std::vector<TaskSummaryDto> recent_active_tasks(std::vector<TaskSummaryDto> tasks,
                                                std::int64_t now);

}  // namespace matrix_core::bridge_workspace::task_recency
