// Schedule relay displays: a message the schedule service's bot relayed for a room schedule shows
// who scheduled it and who relayed it, but only once the schedule service has confirmed the
// message's claim. This holds the per-account cache of those outcomes (kept five minutes, good
// and bad alike), the keys that identify one message as seen in one timeline with the content it
// was checked for, the set of keys being checked, and the check of a service answer against the
// message itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/runtime/clock.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/dto/mentions.hpp"
#include "matrix_core/dto/timeline_fwd.hpp"
#include "matrix_core/dto/timeline_schedule.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/room_schedule/relay_projection.hpp"
#include "matrix_core/schedule_relay/relay_verification.hpp"
#include "matrix_core/ui_services/sha256_text.hpp"
#include "matrix_core/ui_services/shared_state.hpp"
#include "matrix_core/ui_services/task_supervisor.hpp"

namespace mxc {
class Client;
}  // namespace mxc

namespace matrix_core::ui_services {

// How long an outcome is reused before the message is checked again.
inline constexpr std::int64_t kScheduleRelayCacheLifetimeMs = 300'000;
// The only verdict of the schedule service that verifies a relay.
inline constexpr std::string_view kScheduleRelayVerified = "verified";

// One message as seen in one timeline of one account, with the content it is checked for: a
// message whose claim, body or mentions change gets a new key.
struct ScheduleRelayCacheKey {
  std::string user_id;
  std::string room_id;
  std::string event_id;
  // Absent for the main timeline.
  std::optional<std::string> thread_root_event_id;
  std::string fingerprint;

  friend bool operator==(const ScheduleRelayCacheKey&, const ScheduleRelayCacheKey&) = default;
};

struct ScheduleRelayCacheKeyHash {
  std::size_t operator()(const ScheduleRelayCacheKey& key) const;
};

// An absent display records a message that the service contradicted.
struct CachedScheduleRelayDisplay {
  std::optional<ScheduleRelayDisplay> display;
  std::int64_t cached_at_ms = 0;
};

using ScheduleRelayDisplays = SharedLocked<
    std::unordered_map<ScheduleRelayCacheKey, CachedScheduleRelayDisplay, ScheduleRelayCacheKeyHash>>;
using ScheduleRelayInFlight =
    SharedLocked<std::unordered_set<ScheduleRelayCacheKey, ScheduleRelayCacheKeyHash>>;

// The account's enrichment state (the `schedule_relay` of UiServices). Copies share the cache
// and the in-flight set.
struct ScheduleRelayEnrichment {
  std::shared_ptr<mxc::Client> client;
  AccountTaskSupervisor task_supervisor;
  ScheduleRelayDisplays displays;
  ScheduleRelayInFlight in_flight;
  base::Clock* clock = &base::SystemClock::instance();
  // How the schedule service is asked; without one nothing is checked.
  ScheduleRelayVerifier verify;

  static ScheduleRelayEnrichment make(std::shared_ptr<mxc::Client> client,
                                      AccountTaskSupervisor supervisor, base::Clock& clock);
  // The signed-in user's id as the client knows it.
  std::optional<std::string> user_id() const;
};

// Wall-clock milliseconds since the epoch: 0 before it, saturated at the largest value.
std::int64_t schedule_relay_now_ms(const base::Clock& clock);
bool schedule_relay_entry_expired(std::int64_t now_ms, std::int64_t cached_at_ms);

// No key without a signed-in user, for a message with a formatted body, an edited one, one that
// mentions the whole room, or one without a claim.
std::optional<ScheduleRelayCacheKey> schedule_relay_cache_key(
    const std::optional<std::string>& user_id, std::string_view room_id,
    const std::optional<std::string>& thread_root_event_id, const TimelineMessage& message);
std::optional<ScheduleRelayCacheKey> schedule_relay_cache_key(
    const ScheduleRelayEnrichment& enrichment, std::string_view room_id,
    const std::optional<std::string>& thread_root_event_id, const TimelineMessage& message);

// Drops expired entries, then puts every cached display on the messages of a snapshot whose key
// has one (an entry without a display leaves the message as it is).
void apply_cached_schedule_relay_displays(const ScheduleRelayDisplays& displays,
                                          std::int64_t now_ms,
                                          const std::optional<std::string>& user_id,
                                          std::string_view room_id,
                                          const std::optional<std::string>& thread_root_event_id,
                                          std::vector<TimelineItemDto>& items);
void apply_cached_schedule_relay_displays(const ScheduleRelayEnrichment& enrichment,
                                          std::string_view room_id,
                                          const std::optional<std::string>& thread_root_event_id,
                                          std::vector<TimelineItemDto>& items);

// Records an outcome now, replacing an older one of the key.
void cache_schedule_relay_display(const ScheduleRelayEnrichment& enrichment,
                                  const ScheduleRelayCacheKey& key,
                                  std::optional<ScheduleRelayDisplay> display);

using ScheduleRelayCandidate = std::pair<ScheduleRelayCacheKey, TimelineMessage>;

// The messages of a snapshot that need checking, in order: those without a display whose key is
// neither cached nor in flight. Their keys are marked in flight.
std::vector<ScheduleRelayCandidate> take_schedule_relay_candidates(
    const ScheduleRelayEnrichment& enrichment, const std::optional<std::string>& user_id,
    std::string_view room_id, const std::optional<std::string>& thread_root_event_id,
    const std::vector<TimelineItemDto>& items);
std::vector<ScheduleRelayCandidate> take_schedule_relay_candidates(
    const ScheduleRelayEnrichment& enrichment, std::string_view room_id,
    const std::optional<std::string>& thread_root_event_id,
    const std::vector<TimelineItemDto>& items);

// Whether the service's projection confirms the message as a relay of the schedule bot: the
// verdict, the sender, the message's own shape, and every field of its claim against the
// projection and against the message's body and mentions.
bool schedule_relay_projection_verifies(const TimelineMessage& message,
                                        const ScheduleRelayProjectionDto& projection,
                                        std::string_view schedule_bot_user_id);

// A verified display, with what identifies the message it was verified for.
struct ScheduleRelayDisplayUpdate {
  std::string event_id;
  std::string sender;
  std::string body;
  ScheduleRelayClaim claim;
  ScheduleRelayDisplay display;
  std::optional<std::string> formatted_body;
  std::optional<MessageMentionsDto> mentions;
  bool edited = false;

  static ScheduleRelayDisplayUpdate of(const TimelineMessage& message, ScheduleRelayDisplay display);
};

// Puts each update's display on the stored messages that still are the message it was verified
// for and do not show it yet; true when one changed.
bool apply_schedule_relay_display_updates(std::vector<TimelineItemDto>& items,
                                          const std::vector<ScheduleRelayDisplayUpdate>& updates);

}  // namespace matrix_core::ui_services
