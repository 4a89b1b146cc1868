// The schedule service's projection of one relay message: the schedule data and the verdict the
// service has on record for a timeline event, used to decide whether the timeline shows the
// message as coming from a schedule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"

namespace matrix_core {

struct ScheduleRelayProjectionDto {
  std::string event_id;
  // Only "verified" counts as verified.
  std::string verification_status;
  std::string created_by;
  std::string schedule_id;
  std::string occurrence_id;
  std::uint64_t schedule_revision = 0;
  std::string message_digest;
  std::vector<std::string> mention_user_ids;
  std::optional<std::string> authorization_digest;
};

}  // namespace matrix_core

template <>
struct base::json::Codec<matrix_core::ScheduleRelayProjectionDto>
    : base::json::Record<matrix_core::ScheduleRelayProjectionDto> {
  using R = matrix_core::ScheduleRelayProjectionDto;
  static constexpr std::string_view name = "ScheduleRelayProjectionDto";
  static constexpr auto fields = Fields{
      field("eventId", &R::event_id),
      field("verificationStatus", &R::verification_status),
      field("createdBy", &R::created_by),
      field("scheduleId", &R::schedule_id),
      field("occurrenceId", &R::occurrence_id),
      field("scheduleRevision", &R::schedule_revision),
      field("messageDigest", &R::message_digest),
      field("mentionUserIds", &R::mention_user_ids),
      field("authorizationDigest", &R::authorization_digest),
  };
};
extern template struct base::json::Record<matrix_core::ScheduleRelayProjectionDto>;
