// The query pairs a list request to the schedule service carries, in the order they are sent.
// An absent cursor or limit sends no pair; no default is added here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "matrix_core/room_schedule/paging.hpp"

namespace matrix_core {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// "status" per entry of "statuses" in list order, then "cursor", then "limit".
QueryPairs query_pairs(const ScheduleListQuery& query);
// "from", "to", "scheduleId", "status" per entry, "cursor", "limit".
QueryPairs query_pairs(const OccurrenceQuery& query);
// The proposal list: "cursor", then "limit".
QueryPairs proposal_query_pairs(const std::optional<std::string>& cursor,
                                std::optional<std::uint8_t> limit);

}  // namespace matrix_core
