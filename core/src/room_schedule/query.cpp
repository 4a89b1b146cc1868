/*
 * Turns the schedule list, occurrence and proposal inputs into query pairs for the URL. Each
 * function fills a fresh list in a fixed order, through shared helpers for the status filter and
 * the page fields. An absent optional field adds no pair.
 */
#include "matrix_core/room_schedule/query.hpp"

namespace matrix_core {
namespace {

void add_page(QueryPairs& out, const std::optional<std::string>& cursor,
              std::optional<std::uint8_t> limit) {
  if (cursor) out.emplace_back("cursor", *cursor);
  if (limit) out.emplace_back("limit", std::to_string(static_cast<unsigned>(*limit)));
}

// One pair per status under the same key: two statuses give two "status" pairs, and an empty list
// leaves the filter out.
void add_statuses(QueryPairs& out, const std::vector<std::string>& statuses) {
  for (const auto& s : statuses) out.emplace_back("status", s);
}

}  // namespace

QueryPairs query_pairs(const ScheduleListQuery& query) {
  QueryPairs out;
  add_statuses(out, query.statuses);
  add_page(out, query.cursor, query.limit);
  return out;
}

QueryPairs query_pairs(const OccurrenceQuery& query) {
  QueryPairs out;
  out.emplace_back("from", query.from);
  out.emplace_back("to", query.to);
  if (query.schedule_id) out.emplace_back("scheduleId", *query.schedule_id);
  add_statuses(out, query.statuses);
  add_page(out, query.cursor, query.limit);
  return out;
}

QueryPairs proposal_query_pairs(const std::optional<std::string>& cursor,
                                std::optional<std::uint8_t> limit) {
  QueryPairs out;
  add_page(out, cursor, limit);
  return out;
}

}  // namespace matrix_core
