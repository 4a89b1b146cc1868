// The background check of a snapshot's schedule relay messages: the timeline snapshot writer
// hands over the messages whose outcome is neither cached nor being checked, and a supervised
// task asks the schedule service about them in batches, compares every answer with the message,
// caches the outcomes and puts the verified displays on the stored timeline.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/runtime/task.hpp"
#include "matrix_core/ui_services/schedule_relay.hpp"

namespace matrix_core {
class EventSink;
}  // namespace matrix_core
namespace matrix_core::media {
class SenderProfileResolver;
}  // namespace matrix_core::media

namespace matrix_core::ui_services {

// At most this many event ids go into one question to the service.
inline constexpr std::size_t kScheduleRelayBatchSize = 100;
// The waits before the attempts of one question, in seconds; only "unavailable" is asked again.
inline constexpr std::array<int, 5> kScheduleRelayAttemptDelaysSeconds = {0, 2, 5, 15, 30};

// Everything the check needs of the account, copied into its task.
struct ScheduleRelayTaskState {
  ScheduleRelayEnrichment enrichment;
  SharedReadModel read_model;
  std::shared_ptr<EventSink> event_sink;
  std::shared_ptr<media::SenderProfileResolver> sender_profiles;
};

// The task body. Removes every candidate's key from the in-flight set when it ends.
base::Task<void> run_schedule_relay_enrichment(ScheduleRelayTaskState state, std::string room_id,
                                               std::optional<std::string> thread_root_event_id,
                                               std::vector<ScheduleRelayCandidate> candidates);

// Picks the snapshot's messages that need checking and starts the check under the account's
// supervisor; never waits for it.
void spawn_schedule_relay_enrichment(const ScheduleRelayTaskState& state, std::string room_id,
                                     std::optional<std::string> thread_root_event_id,
                                     const std::vector<TimelineItemDto>& items);

}  // namespace matrix_core::ui_services
