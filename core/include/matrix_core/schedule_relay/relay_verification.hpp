// The question the timeline asks the schedule service about relay messages: which of these
// events of a room did the service's bot relay, and with which schedule data. The answer is held
// to the question: only events that were asked about, each at most once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/codec.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/room_schedule/capabilities.hpp"
#include "matrix_core/room_schedule/relay_projection.hpp"

namespace matrix_core {

// At most this many event ids are asked about at once.
inline constexpr std::size_t kScheduleRelayMaxEventIds = 100;
inline constexpr std::string_view kScheduleRelayCapabilityLabel = "get schedule relay capability";
inline constexpr std::string_view kScheduleRelayVerifyLabel = "verify schedule relay events";

// The schedule bot's user id and the projections, in the service's order; events without one
// have none.
struct ScheduleRelayVerification {
  std::string schedule_bot_user_id;
  std::vector<ScheduleRelayProjectionDto> projections;
};

// Asks the schedule service about up to 100 events of one room.
using ScheduleRelayVerifier = std::function<base::Task<CoreResult<ScheduleRelayVerification>>(
    std::string room_id, std::vector<std::string> event_ids)>;

// InvalidArgument unless 1 to 100 ids are given.
CoreResult<void> check_schedule_relay_batch(const std::vector<std::string>& event_ids);
// The bot that relays, when relays are switched on: IntentUnavailable without a bot or when
// switched off; Matrix "invalid schedule relay capability response" for a malformed bot id.
CoreResult<std::string> schedule_relay_bot_user_id(bool enabled,
                                                   const std::optional<std::string>& bot_user_id);
// Matrix "invalid schedule relay projection response" when the answer has more items than ids
// were asked, an item for an event not asked about, or two items for one event.
CoreResult<void> validate_schedule_relay_projections(
    const std::vector<std::string>& event_ids,
    const std::vector<ScheduleRelayProjectionDto>& projections);

}  // namespace matrix_core
