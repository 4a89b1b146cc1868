// The schedule calendar: the query of the front end for the runs of a room's schedules in a time
// window, and one run as the schedule service lists it and the front end receives it unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json/codec.hpp"

namespace matrix_core {

struct CalendarQuery {
  std::string from;
  std::string to;
  std::optional<std::string> cursor;
  std::optional<std::uint16_t> limit;
};

// The query pairs of the calendar request: "from", "to", then "cursor" and "limit" when given.
std::vector<std::pair<std::string, std::string>> calendar_query_params(const CalendarQuery& query);

struct CalendarItemDto {
  std::string schedule_id;
  std::uint64_t schedule_revision = 0;
  std::string room_id;
  std::string created_by;
  std::string scheduled_at;
  // The service's status text, passed through.
  std::string status;
  std::string message;
  std::vector<std::string> mention_user_ids;
};

}  // namespace matrix_core

namespace base::json {

template <>
struct Codec<matrix_core::CalendarQuery> : Record<matrix_core::CalendarQuery> {
  using R = matrix_core::CalendarQuery;
  static constexpr std::string_view name = "CalendarQuery";
  static constexpr auto fields = Fields{
      field("from", &R::from),
      field("to", &R::to),
      field("cursor", &R::cursor),
      field("limit", &R::limit),
  };
};
extern template struct Record<matrix_core::CalendarQuery>;

template <>
struct Codec<matrix_core::CalendarItemDto> : Record<matrix_core::CalendarItemDto> {
  using R = matrix_core::CalendarItemDto;
  static constexpr std::string_view name = "CalendarItemDto";
  static constexpr auto fields = Fields{
      field("scheduleId", &R::schedule_id),   field("scheduleRevision", &R::schedule_revision),
      field("roomId", &R::room_id),           field("createdBy", &R::created_by),
      field("scheduledAt", &R::scheduled_at), field("status", &R::status),
      field("message", &R::message),          field("mentionUserIds", &R::mention_user_ids),
  };
};
extern template struct Record<matrix_core::CalendarItemDto>;

}  // namespace base::json
