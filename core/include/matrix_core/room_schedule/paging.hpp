// Paging of the schedule service's list answers (one page of items and where the next starts),
// the filters the front end sends for schedule lists and the occurrence history, and one entry of
// that history.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"

namespace matrix_core {

struct PageInfo {
  // Opaque; passed back unchanged as the next query's cursor.
  std::optional<std::string> next_cursor;
  bool has_more = false;
};

// One page of a list answer, also the result of the list commands.
template <class Item>
struct Page {
  std::vector<Item> items;
  PageInfo page;
};

struct ScheduleListQuery {
  std::vector<std::string> statuses;
  std::optional<std::string> cursor;
  std::optional<std::uint8_t> limit;
};

struct OccurrenceQuery {
  std::optional<std::string> schedule_id;
  std::vector<std::string> statuses;
  std::string from;
  std::string to;
  std::optional<std::string> cursor;
  std::optional<std::uint8_t> limit;
};

// One run of a schedule.
struct OccurrenceHistoryItemDto {
  std::string occurrence_id;
  std::string schedule_id;
  std::uint64_t schedule_revision = 0;
  std::string scheduled_at;
  std::optional<std::string> sent_at;
  std::optional<std::string> event_id;
  std::string status;
  std::uint64_t attempt_count = 0;
  std::optional<std::string> next_attempt_at;
  std::optional<std::string> terminal_reason_code;
  std::optional<std::string> terminal_reason_summary;
  std::string verification_status;
};

}  // namespace matrix_core

namespace base::json {

template <>
struct Codec<matrix_core::PageInfo> : Record<matrix_core::PageInfo> {
  using R = matrix_core::PageInfo;
  static constexpr std::string_view name = "PageInfo";
  static constexpr auto fields =
      Fields{field("nextCursor", &R::next_cursor), field("hasMore", &R::has_more)};
};
extern template struct Record<matrix_core::PageInfo>;

template <class Item>
struct Codec<matrix_core::Page<Item>> : Record<matrix_core::Page<Item>> {
  using R = matrix_core::Page<Item>;
  static constexpr std::string_view name = "Page";
  static constexpr auto fields = Fields{field("items", &R::items), field("page", &R::page)};
};
// The pages of the lists are generated once, beside their items: the occurrence history's here
// (paging.cpp), the schedules' in schedule.hpp and the proposals' in proposal.hpp.

template <>
struct Codec<matrix_core::ScheduleListQuery> : Record<matrix_core::ScheduleListQuery> {
  using R = matrix_core::ScheduleListQuery;
  static constexpr std::string_view name = "ScheduleListQuery";
  static constexpr auto fields = Fields{
      field("statuses", &R::statuses),
      field("cursor", &R::cursor),
      field("limit", &R::limit),
  };
};
extern template struct Record<matrix_core::ScheduleListQuery>;

template <>
struct Codec<matrix_core::OccurrenceQuery> : Record<matrix_core::OccurrenceQuery> {
  using R = matrix_core::OccurrenceQuery;
  static constexpr std::string_view name = "OccurrenceQuery";
  static constexpr auto fields = Fields{
      field("scheduleId", &R::schedule_id),
      field("statuses", &R::statuses),
      field("from", &R::from),
      field("to", &R::to),
      field("cursor", &R::cursor),
      field("limit", &R::limit),
  };
};
extern template struct Record<matrix_core::OccurrenceQuery>;

template <>
struct Codec<matrix_core::OccurrenceHistoryItemDto>
    : Record<matrix_core::OccurrenceHistoryItemDto> {
  using R = matrix_core::OccurrenceHistoryItemDto;
  static constexpr std::string_view name = "OccurrenceHistoryItemDto";
  static constexpr auto fields = Fields{
      field("occurrenceId", &R::occurrence_id),
      field("scheduleId", &R::schedule_id),
      field("scheduleRevision", &R::schedule_revision),
      field("scheduledAt", &R::scheduled_at),
      field("sentAt", &R::sent_at),
      field("eventId", &R::event_id),
      field("status", &R::status),
      field("attemptCount", &R::attempt_count),
      field("nextAttemptAt", &R::next_attempt_at),
      field("terminalReasonCode", &R::terminal_reason_code),
      field("terminalReasonSummary", &R::terminal_reason_summary),
      field("verificationStatus", &R::verification_status),
  };
};
extern template struct Record<matrix_core::OccurrenceHistoryItemDto>;
extern template struct Record<matrix_core::Page<matrix_core::OccurrenceHistoryItemDto>>;

}  // namespace base::json
