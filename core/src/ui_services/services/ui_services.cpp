/*
 * Builds the shared service object from its parts, drops one room's entries from its maps, and
 * stops everything in a fixed order. The maps sit behind pointers, so whoever holds such a pointer
 * works on the same map. Stopping ends the room list's sync, then the supervised tasks, then
 * writes the agent turns. Two small helpers judge a failed invitation and pick out pending
 * invites.
 */
#include "matrix_core/ui_services/ui_services.hpp"

// The shared maps whose element types need the timeline records or the model are made in the
// sources of their own modules, and the members that call the client or the model are defined
// beside the streams that already include those headers: this file stays cheap to compile.
#include "base/json/value.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/dto/room_member.hpp"
#include "matrix_core/media/sender_profile.hpp"
#include "matrix_core/read_model/timeline_key.hpp"
#include "matrix_core/ui_services/agent_turn_recovery.hpp"
#include "mxc/send_queue/send_handle.hpp"
#include "mxc/types/error.hpp"
#include "mxc/types/not_found.hpp"
#include "mxc/ui/room_list.hpp"

namespace matrix_core::ui_services {

// Later initializers use client, read_model, media_store and task_supervisor as members, since the
// parts they came from are already moved out. Members are initialized in declaration order, so
// these four must be declared before the members built from them. parts.clock is dereferenced here
// and must not be null.
UiServices::UiServices(UiServicesParts parts)
    : client(std::move(parts.client)),
      room_list_service(std::move(parts.room_list_service)),
      read_model(std::move(parts.read_model)),
      event_sink(std::move(parts.event_sink)),
      media_store(std::move(parts.media_store)),
      task_supervisor(std::move(parts.task_supervisor)),
      send_handles(make_shared_locked<std::unordered_map<std::string, mxc::SendHandle>>()),
      local_echo_contents(make_shared_locked<std::unordered_map<std::string, base::json::Value>>()),
      local_echo_flags(make_shared_locked<std::unordered_map<std::string, bool>>()),
      thread_list_services(
          make_shared_locked<
              std::unordered_map<std::string, std::shared_ptr<mxc::ui::ThreadListService>>>()),
      participated_thread_lists(make_participated_thread_lists()),
      participated_thread_marks(make_shared_locked<TextPairSet>()),
      reply_summaries(make_reply_summaries()),
      reply_summary_lookups(make_thread_root_reply_summaries()),
      pagination_states(make_pagination_states()),
      pagination_claims(make_pagination_claims()),
      main_gap_recoveries(make_main_gap_recoveries()),
      lost_event_ids(make_main_lost_events()),
      thread_gap_recoveries(make_thread_gap_recoveries()),
      gap_generation_counter(std::make_shared<std::atomic<std::uint64_t>>(1)),
      snapshot_generations(make_snapshot_generations()),
      snapshot_generation_counter(make_generation_counter()),
      snapshot_write_locks(make_snapshot_write_locks()),
      thread_topics(make_thread_topics()),
      thread_first_replies(make_thread_first_replies()),
      thread_list_marks(make_shared_locked<std::set<std::string>>()),
      thread_preview_backfills(make_shared_locked<TextPairSet>()),
      thread_hydration_marks(make_agent_turn_recovery_attempts()),
      agent_turn_persistence(parts.agent_turn_persistence ? std::move(*parts.agent_turn_persistence)
                                                          : AgentThreadTurnPersistence::start(
                                                                read_model, parts.account_dir,
                                                                task_supervisor, *parts.clock)),
      sender_trust_policy(parts.shared_sender_trust_policy
                              ? std::move(parts.shared_sender_trust_policy)
                              : std::make_shared<trust::SharedSenderTrustPolicy>(
                                    std::move(parts.sender_trust_policy))),
      avatar_member_refresh(std::move(parts.avatar_member_refresh)),
      schedule_relay(ScheduleRelayEnrichment::make(client, task_supervisor, *parts.clock)),
      sender_profiles(
          std::make_shared<media::SenderProfileResolver>(client, media_store, *parts.clock)),
      clock(parts.clock) {
  schedule_relay.verify = std::move(parts.schedule_relay_verifier);
  // Room ids queued before this point are dropped. The wake-up channel is not drained, so a woken
  // reader may find nothing to take.
  avatar_member_refresh.clear();
  // What the streams commit is reported to this sink (the core's own, in an account's start).
  if (read_model && event_sink) read_model->relay_to(event_sink);
}
UiServices::~UiServices() = default;

// Const because the maps are reached through pointers. They are pruned one after another, not
// under one common lock, so another thread may see some pruned and others not yet.
void UiServices::prune_room_local_state(const std::string& room_id) const {
  agent_turn_persistence.schedule();
  auto of_room = [&](const TimelineKey& key) { return key.room_id() == room_id; };
  auto prune_map = [&](auto& shared) {
    shared->with([&](auto& map) { std::erase_if(map, [&](const auto& e) { return of_room(e.first); }); });
  };
  prune_map(pagination_states);
  // The claims are a set of bare keys without a first member, so prune_map does not fit them.
  pagination_claims->with(
      [&](TimelineKeySet& set) { std::erase_if(set, [&](const TimelineKey& k) { return of_room(k); }); });
  prune_map(main_gap_recoveries);
  prune_map(lost_event_ids);
  prune_map(thread_gap_recoveries);
  // A room left and joined again recovers its threads' agent turns afresh.
  thread_hydration_marks->with([&](auto& map) {
    std::erase_if(map, [&](const auto& e) { return std::get<0>(e.first) == room_id; });
  });
}

// An error that is not an HTTP answer gives false before its code is looked at.
bool invitation_error_means_unavailable(const mxc::Error& error) {
  if (error.kind != mxc::ErrorKind::Http) return false;
  return error.is("M_FORBIDDEN") || mxc::is_not_found(error);
}

// Keeps the order of members. With a: join, b: invite, c: leave the result is b alone.
std::vector<std::string> pending_invite_user_ids(const std::vector<RoomMember>& members) {
  std::vector<std::string> out;
  for (const auto& m : members) {
    if (m.membership == "invite") out.push_back(m.user_id);
  }
  return out;
}

// Taken by value, so the coroutine's frame keeps the services alive across both waits. The
// shutdown aborts every registered task and waits for them, so this must not itself run as one of
// them.
base::Task<void> stop_ui_services(std::shared_ptr<UiServices> services) {
  if (!services) co_return;
  // The room list follows the client's syncs until told to stop, even while a stream still
  // holds it.
  if (services->room_list_service) services->room_list_service->stop_sync();
  auto shutdown = services->task_supervisor.shutdown();
  co_await std::move(shutdown);
  // Comes after the shutdown, when no supervised task is left to change the turns being written.
  auto persist = services->agent_turn_persistence.persist_now();
  co_await std::move(persist);
  services.reset();
}

}  // namespace matrix_core::ui_services
