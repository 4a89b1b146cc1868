/*
 * Turns a calendar query into name and value pairs, in the fixed order from, to, cursor, limit.
 */
#include "matrix_core/dto/schedule_calendar.hpp"

namespace matrix_core {

std::vector<std::pair<std::string, std::string>> calendar_query_params(const CalendarQuery& query) {
  std::vector<std::pair<std::string, std::string>> params;
  params.emplace_back("from", query.from);
  params.emplace_back("to", query.to);
  if (query.cursor) params.emplace_back("cursor", *query.cursor);
  // Presence is tested, not value: a limit of 0 is still sent as limit=0, and an unset one is left
  // out.
  if (query.limit) params.emplace_back("limit", std::to_string(*query.limit));
  return params;
}

}  // namespace matrix_core

// The codecs declared in schedule_calendar.hpp, generated once, here.
template struct base::json::Record<matrix_core::CalendarQuery>;
template struct base::json::Record<matrix_core::CalendarItemDto>;
