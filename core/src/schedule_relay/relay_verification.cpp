/*
 * Checks both ends of a schedule relay exchange: the batch of event ids before it is sent, and the
 * capability and projection answers that come back. The functions keep no state, and a failed
 * check is returned as a CoreError for the caller to pass on.
 */
#include "matrix_core/schedule_relay/relay_verification.hpp"

#include <unordered_set>

#include "mxc/types/ids.hpp"

namespace matrix_core {

CoreResult<void> check_schedule_relay_batch(const std::vector<std::string>& event_ids) {
  if (event_ids.empty() || event_ids.size() > kScheduleRelayMaxEventIds) {
    return std::unexpected(
        CoreError::invalid_argument("schedule relay batch must contain 1 to 100 event IDs"));
  }
  return {};
}

CoreResult<std::string> schedule_relay_bot_user_id(bool enabled,
                                                   const std::optional<std::string>& bot_user_id) {
  // A bot id is used only while the capability is enabled; lacking either one gives the same
  // error.
  if (!bot_user_id || !enabled) {
    return std::unexpected(CoreError(CoreError::Kind::RoomScheduleIntentUnavailable));
  }
  if (!mxc::UserId::parse(*bot_user_id)) {
    return std::unexpected(CoreError::matrix("invalid schedule relay capability response"));
  }
  return *bot_user_id;
}

CoreResult<void> validate_schedule_relay_projections(
    const std::vector<std::string>& event_ids,
    const std::vector<ScheduleRelayProjectionDto>& projections) {
  auto invalid = [] {
    return std::unexpected(CoreError::matrix("invalid schedule relay projection response"));
  };
  if (projections.size() > event_ids.size()) return invalid();
  std::unordered_set<std::string_view> requested(event_ids.begin(), event_ids.end());
  std::unordered_set<std::string_view> seen;
  for (const auto& p : projections) {
    // The insert fails on a repeat. Asked for {a, b}, an answer of {a, a} is refused, while {b}
    // alone passes: ids may be left out.
    if (!requested.contains(p.event_id) || !seen.insert(p.event_id).second) return invalid();
  }
  return {};
}

}  // namespace matrix_core
