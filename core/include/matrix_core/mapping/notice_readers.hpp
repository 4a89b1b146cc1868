// Readers of meeting invitations ("tamsi.meeting"), schedule proposals
// ("tamsi.schedule_proposal") and service notifications ("tamsi.service_notification", top level
// only). Each checks strictly and yields a record only when every rule holds.
#pragma once

#include <optional>

#include "base/json/value.hpp"
#include "matrix_core/dto/timeline_fwd.hpp"

namespace matrix_core::mapping {

using base::json::Value;

std::optional<MeetingInviteDto> meeting_from_content(const Value* content);
std::optional<TimelineScheduleProposal> schedule_proposal_from_content(const Value* content);
std::optional<ServiceNotificationDto> service_notification_from_content(const Value* content);

}  // namespace matrix_core::mapping
