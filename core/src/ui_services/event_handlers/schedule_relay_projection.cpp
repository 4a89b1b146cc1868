/*
 * Verifies schedule relay messages in a background task and publishes the resulting displays to
 * the read model. Spawning takes the candidates, which marks them in flight; the task then asks
 * about them in batches, checks each projection, looks up the creator's name and avatar, and
 * caches the outcome. The in-flight marks are released after the answers are cached, so a settled
 * message is found in one place or the other throughout. The timeline is updated last, in a single
 * step for all batches.
 */
#include "matrix_core/ui_services/schedule_relay_projection.hpp"

#include <chrono>
#include <unordered_map>

#include "base/log/log.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/media/sender_profile.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core::ui_services {
namespace {

constexpr std::string_view kLog = "matrix_core::ui_services::event_handlers::timeline_snapshot";

// Asks about one batch, again only while the service says it is unavailable. None when the
// batch was given up.
base::Task<std::optional<ScheduleRelayVerification>> ask(const ScheduleRelayTaskState& state,
                                                         const std::string& room_id,
                                                         const std::vector<std::string>& ids) {
  // Each entry is one attempt, with its wait taken before asking. Delays of 0, 2 and 5, for
  // example, would mean asking at once, again after 2 seconds and a last time 5 seconds after
  // that; a failure of the last attempt ends the loop without another wait.
  for (int delay : kScheduleRelayAttemptDelaysSeconds) {
    if (delay > 0) {
      auto wait = state.enrichment.clock->sleep_for(std::chrono::seconds(delay));
      co_await std::move(wait);
    }
    auto request = state.enrichment.verify(room_id, ids);
    auto answer = co_await std::move(request);
    if (answer) co_return std::move(*answer);
    const std::string error = answer.error().display();
    // Any other error is final, since asking again would not be expected to change it. The caller
    // cannot tell this from running out of attempts: both give none.
    if (answer.error().kind() != CoreError::Kind::RoomScheduleServiceUnavailable) {
      base::log::debug(kLog, "schedule relay projection rejected",
                       {{"room_id", std::string_view(room_id)}, {"error", std::string_view(error)}});
      co_return std::nullopt;
    }
    base::log::debug(kLog, "schedule relay projection is temporarily unavailable",
                     {{"room_id", std::string_view(room_id)},
                      {"delay_seconds", static_cast<std::int64_t>(delay)},
                      {"error", std::string_view(error)}});
  }
  co_return std::nullopt;
}

// The creator's name as a member of the room; none for an invalid id, a stranger, no name or a
// failed lookup.
base::Task<std::optional<std::string>> creator_display_name(const ScheduleRelayTaskState& state,
                                                            const mxc::RoomId& room,
                                                            const std::string& created_by) {
  auto user = mxc::UserId::parse(created_by);
  if (!user || !state.enrichment.client) co_return std::nullopt;
  auto lookup = state.enrichment.client->member(room, *user);
  auto member = co_await std::move(lookup);
  // The outer test covers a failed lookup, the inner one a lookup that found no member.
  if (!member || !*member) co_return std::nullopt;
  const auto* name = (*member)->content().find("displayname");
  if (!name || !name->as_string() || name->as_string()->empty()) co_return std::nullopt;
  co_return *name->as_string();
}

// The relay sender's name and avatar come from the message as it was when taken. The creator's are
// looked up and may stay empty; that does not hold back the display.
base::Task<ScheduleRelayDisplay> display_of(const ScheduleRelayTaskState& state,
                                            const std::optional<mxc::RoomId>& room,
                                            const ScheduleRelayProjectionDto& projection,
                                            const TimelineMessage& message) {
  ScheduleRelayDisplay display{.created_by = projection.created_by,
                               .created_by_display_name = std::nullopt,
                               .created_by_avatar_url = std::nullopt,
                               .relay_sender = message.sender,
                               .relay_sender_display_name = message.sender_display_name,
                               .relay_sender_avatar_url = message.sender_avatar_url};
  if (room) {
    auto name = creator_display_name(state, *room, projection.created_by);
    display.created_by_display_name = co_await std::move(name);
    // The avatar needs a profile resolver, while the name above needs only the client, so one can
    // be present without the other.
    if (state.sender_profiles) {
      auto avatar = state.sender_profiles->resolve_item_sender_profile(*room, projection.created_by);
      display.created_by_avatar_url = co_await std::move(avatar);
    }
  }
  co_return display;
}

}  // namespace

// Takes its arguments by value because the task outlives the call that spawned it. References here
// would dangle at the first suspension.
base::Task<void> run_schedule_relay_enrichment(ScheduleRelayTaskState state, std::string room_id,
                                               std::optional<std::string> thread_root_event_id,
                                               std::vector<ScheduleRelayCandidate> candidates) {
  const auto room = mxc::RoomId::parse(room_id);
  // An invalid room id does not stop the work. It only leaves the creator's name and avatar empty,
  // since those lookups need a parsed room.
  const std::optional<mxc::RoomId> room_handle =
      room ? std::optional<mxc::RoomId>(*room) : std::nullopt;
  std::vector<ScheduleRelayDisplayUpdate> updates;

  // The last batch may be short: with a batch size of 20, 45 candidates would be asked about as 0
  // to 19, 20 to 39 and 40 to 44.
  for (std::size_t start = 0; start < candidates.size(); start += kScheduleRelayBatchSize) {
    const std::size_t end = std::min(candidates.size(), start + kScheduleRelayBatchSize);
    std::vector<std::string> ids;
    ids.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) ids.push_back(candidates[i].second.event_id);

    // The helper holds state, room_id and ids by reference across its waits, so they must stay
    // alive until it has been awaited.
    auto asking = ask(state, room_id, ids);
    auto answer = co_await std::move(asking);
    // A batch that was given up leaves nothing in the cache, so its messages can be taken again
    // once their marks are released. Later batches still run.
    if (!answer) continue;

    // Points into the answer, which lives until the end of this round of the loop.
    std::unordered_map<std::string, const ScheduleRelayProjectionDto*> by_event;
    for (const auto& p : answer->projections) by_event.insert_or_assign(p.event_id, &p);
    for (std::size_t i = start; i < end; ++i) {
      const auto& [key, message] = candidates[i];
      auto it = by_event.find(message.event_id);
      // No projection for this event is not a refusal: nothing is cached, and a later pass may ask
      // again.
      if (it == by_event.end()) continue;
      const ScheduleRelayProjectionDto& projection = *it->second;
      if (!schedule_relay_projection_verifies(message, projection,
                                              answer->schedule_bot_user_id)) {
        // Remembers the refusal, so the message is not asked about again until the entry expires.
        cache_schedule_relay_display(state.enrichment, key, std::nullopt);
        continue;
      }
      auto building = display_of(state, room_handle, projection, message);
      ScheduleRelayDisplay display = co_await std::move(building);
      // Cached by copy first, because the next line moves the display into the update.
      cache_schedule_relay_display(state.enrichment, key, display);
      updates.push_back(ScheduleRelayDisplayUpdate::of(message, std::move(display)));
    }
  }

  // Runs even if no batch was answered. Returning before this point would leave the keys marked,
  // and those messages would not be asked about again.
  state.enrichment.in_flight->with([&](auto& in_flight) {
    for (const auto& candidate : candidates) in_flight.erase(candidate.first);
  });
  if (updates.empty()) co_return;

  // Must name the same timeline the candidates were taken from, since the thread root is also part
  // of their cache keys.
  const TimelineKey key = thread_root_event_id
                              ? TimelineKey::thread(room_id, *thread_root_event_id)
                              : TimelineKey::main(room_id);
  // The callback gets the current items, which may have changed during the waits, so each update
  // is matched against the message again. Its result tells whether anything changed.
  state.read_model->update_timeline_items(key, [&](std::vector<TimelineItemDto>& items) {
    return apply_schedule_relay_display_updates(items, updates);
  });
}

void spawn_schedule_relay_enrichment(const ScheduleRelayTaskState& state, std::string room_id,
                                     std::optional<std::string> thread_root_event_id,
                                     const std::vector<TimelineItemDto>& items) {
  // Checked before taking candidates, because taking them marks them in flight and no task would
  // run to release them.
  if (!state.enrichment.verify) return;
  auto candidates =
      take_schedule_relay_candidates(state.enrichment, room_id, thread_root_event_id, items);
  if (candidates.empty()) return;
  state.enrichment.task_supervisor.spawn(run_schedule_relay_enrichment(
      state, std::move(room_id), std::move(thread_root_event_id), std::move(candidates)));
}

}  // namespace matrix_core::ui_services
