// A room schedule as the schedule service answers it and as the front end receives it unchanged:
// the schedule record with its delivery health and most recent run. Every key is written; the
// readers check nothing beyond the JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/room_schedule/paging.hpp"
#include "matrix_core/room_schedule/trigger.hpp"

namespace matrix_core {

// Carries a schedule from the service's JSON to the front end, together with two nested records,
// its delivery health and its latest run. The schedule combines identity, lifecycle times and the
// message to send, and takes its trigger and misfire policy from trigger.hpp. The nested records'
// codecs precede the schedule's, so their specializations exist before it needs them. Nothing
// cross-checks the members, so a status and the lifecycle times may disagree.
struct ScheduleHealthDto {
  std::string status;
  // Unsigned, so subtracting below 0 wraps to a huge count; the initializer keeps a default-built
  // value from being indeterminate.
  std::uint64_t consecutive_failures = 0;
  std::optional<std::string> last_failure_code;
  std::optional<std::string> last_failure_at;
};

// A shorter form of OccurrenceHistoryItemDto in paging.hpp. It has no schedule revision, so the
// enclosing schedule's current revision must not be taken for the one this run was made under.
struct ScheduleLastOccurrenceDto {
  std::string occurrence_id;
  std::string scheduled_at;
  std::string status;
  std::optional<std::string> sent_at;
  std::optional<std::string> reason_code;
};

struct ScheduleDto {
  // Holds 0 to 255, like the contract_versions a room's capabilities list.
  std::uint8_t contract_version = 0;
  std::string id;
  std::string room_id;
  std::string created_by;
  std::string created_at;
  std::string updated_at;
  // Quoted back as "expectedRevision" by the lifecycle actions.
  std::uint64_t revision = 0;
  std::string status;
  ScheduleTriggerDto trigger;
  std::string message;
  std::vector<std::string> mention_user_ids;
  MisfirePolicyDto misfire_policy;
  std::optional<std::string> next_run_at;
  // This and the next two times are independent: the type lets a schedule arrive with both
  // paused_at and cancelled_at set, so none of them alone settles the state.
  std::optional<std::string> paused_at;
  std::optional<std::string> cancelled_at;
  std::optional<std::string> completed_at;
  ScheduleHealthDto health;
  // Dereferencing an empty optional is undefined behaviour, so test this before reading the run.
  std::optional<ScheduleLastOccurrenceDto> last_occurrence;
  std::optional<std::string> normalized_rule_summary;
  std::optional<std::string> effective_timezone;
};

}  // namespace matrix_core

namespace base::json {

template <>
struct Codec<matrix_core::ScheduleHealthDto> : Record<matrix_core::ScheduleHealthDto> {
  using R = matrix_core::ScheduleHealthDto;
  static constexpr std::string_view name = "ScheduleHealthDto";
  static constexpr auto fields = Fields{
      field("status", &R::status),
      field("consecutiveFailures", &R::consecutive_failures),
      field("lastFailureCode", &R::last_failure_code),
      field("lastFailureAt", &R::last_failure_at),
  };
};
extern template struct Record<matrix_core::ScheduleHealthDto>;

template <>
struct Codec<matrix_core::ScheduleLastOccurrenceDto>
    : Record<matrix_core::ScheduleLastOccurrenceDto> {
  using R = matrix_core::ScheduleLastOccurrenceDto;
  static constexpr std::string_view name = "ScheduleLastOccurrenceDto";
  static constexpr auto fields = Fields{
      field("occurrenceId", &R::occurrence_id),
      field("scheduledAt", &R::scheduled_at),
      field("status", &R::status),
      field("sentAt", &R::sent_at),
      field("reasonCode", &R::reason_code),
  };
};
extern template struct Record<matrix_core::ScheduleLastOccurrenceDto>;

template <>
struct Codec<matrix_core::ScheduleDto> : Record<matrix_core::ScheduleDto> {
  using R = matrix_core::ScheduleDto;
  static constexpr std::string_view name = "ScheduleDto";
  // No key here is marked as defaulted and none has an alias, so the snake_case spellings that
  // RoomMemoryItem also takes are not accepted for these members. A new member of ScheduleDto
  // stays out of the JSON until it gets an entry here.
  static constexpr auto fields = Fields{
      field("contractVersion", &R::contract_version),
      field("id", &R::id),
      field("roomId", &R::room_id),
      field("createdBy", &R::created_by),
      field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at),
      field("revision", &R::revision),
      field("status", &R::status),
      field("trigger", &R::trigger),
      field("message", &R::message),
      field("mentionUserIds", &R::mention_user_ids),
      field("misfirePolicy", &R::misfire_policy),
      field("nextRunAt", &R::next_run_at),
      field("pausedAt", &R::paused_at),
      field("cancelledAt", &R::cancelled_at),
      field("completedAt", &R::completed_at),
      field("health", &R::health),
      field("lastOccurrence", &R::last_occurrence),
      field("normalizedRuleSummary", &R::normalized_rule_summary),
      field("effectiveTimezone", &R::effective_timezone),
  };
};
extern template struct Record<matrix_core::ScheduleDto>;
// The schedule list's page, generated in schedule.cpp.
extern template struct Record<matrix_core::Page<matrix_core::ScheduleDto>>;

}  // namespace base::json
