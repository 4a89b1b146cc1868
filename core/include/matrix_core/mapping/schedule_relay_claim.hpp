// The schedule relay claim of a message: the "tamsi.schedule" block a schedule service's bot puts
// into the messages it relays for a room schedule. Only a complete and self-consistent block
// makes a claim; whether the claim is true is for the schedule service to confirm later.
#pragma once

#include <optional>

#include "base/json/value.hpp"
#include "matrix_core/dto/timeline_schedule.hpp"
#include "mxc/ui/timeline_item.hpp"

namespace matrix_core::mapping {

// The claim of an event's content (the "m.new_content" object when it holds one); none when any
// rule of the block fails.
std::optional<ScheduleRelayClaim> schedule_relay_claim_from_content(const base::json::Value* content);

// The claim of a timeline item: none for local echoes and for edited events.
std::optional<ScheduleRelayClaim> schedule_from_content(const mxc::ui::EventItem& item);

}  // namespace matrix_core::mapping
