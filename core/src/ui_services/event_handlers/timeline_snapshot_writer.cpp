// The timeline snapshot writer: one write of a live timeline's items into the read model.
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/agent_readers.hpp"
#include "matrix_core/ui_services/schedule_relay_projection.hpp"
#include "matrix_core/ui_services/snapshot_hydration.hpp"
#include "matrix_core/ui_services/timeline_snapshot.hpp"
#include "mxc/client/client.hpp"
#include "timeline_snapshot_items.hpp"
#include "timeline_snapshot_parts.hpp"
#include "ui_services/event_handlers/snapshot_writer.hpp"

namespace matrix_core::ui_services {

using namespace timeline_snapshot_parts;

base::Task<bool> write_timeline_snapshot(SnapshotWriterState state, SnapshotWrite write) {
  const auto policy = state.sender_trust_policy->get();
  const TimelineKey key = write.thread_root_event_id
                              ? TimelineKey::thread(write.room_id, *write.thread_root_event_id)
                              : TimelineKey::main(write.room_id);
  // The generation is taken first: a writer that starts later wins even when its enrichment
  // (profiles, media downloads, event loads) ends sooner. The write turn is taken only for the
  // write itself, so that no download runs while it is held.
  const std::uint64_t generation =
      reserve_snapshot_generation(state.snapshot_generations, state.snapshot_generation_counter, key);
  const auto& items = *write.items;
  const bool main = !write.thread_root_event_id;

  const std::string own = state.client->user_id().value_or("");
  auto mapped = map_timeline_snapshot(
      LocalEchoState{.contents = state.local_echo_contents,
                     .send_handles = state.send_handles,
                     .retryable = state.local_echo_flags},
      items, write.room_id, main, policy, own);
  auto& list = mapped.list;
  auto& preview_updates = mapped.preview_updates;
  const auto& backfill_roots = mapped.backfill_roots;

  if (auto room = mxc::RoomId::parse(write.room_id)) {
    auto acks = hydrate_agent_acknowledgements(state.client, *room, policy,
                                               std::move(mapped.ack_candidates), list);
    co_await std::move(acks);
    auto resolving = resolve_snapshot_sender_profiles(state.sender_profiles, *room, list);
    auto profiles = co_await std::move(resolving);
    auto applying = apply_snapshot_sender_profiles(state.media_store, state.client,
                                                   state.sender_profiles, *room, std::move(profiles),
                                                   std::move(mapped.contents), list);
    co_await std::move(applying);
    auto threads = hydrate_message_thread_summaries(state.sender_profiles, *room, list);
    co_await std::move(threads);
  }
  auto replies = hydrate_reply_summaries(write.room_id, list, state.client, state.sender_profiles,
                                         state.reply_summaries, policy, false);
  co_await std::move(replies);
  apply_cached_schedule_relay_displays(state.schedule_relay, write.room_id,
                                       write.thread_root_event_id, list);
  // The enrichment looks at the list as written; the write below moves it away.
  std::vector<TimelineItemDto> relay_copy;
  if (state.schedule_relay.verify) relay_copy = list;

  auto lock = timeline_snapshot_write_lock(state.snapshot_write_locks, key);
  auto acquire = lock->lock();
  auto turn = co_await std::move(acquire);

  store::TimelineSnapshotCommit commit{.key = key,
                                       .own_user_id = own,
                                       .items = std::move(list),
                                       .main_gap_merge = false,
                                       .gap_anchor_event_id = std::nullopt,
                                       .preserve_event_ids = {},
                                       .preview_updates = {},
                                       .thread_gap_merge = write.thread_gap_merge,
                                       .pagination = write.pagination};
  if (main) {
    if (write.main_gap_merge) {
      commit.main_gap_merge = true;
      // A recovery that ended meanwhile (the start of the room reached) cleared the gap marker;
      // this write, merged for the gap it saw, must not set it again.
      const bool open = !state.main_gap_recoveries ||
                        state.main_gap_recoveries->with(
                            [&](const TimelineKeyMap<MainGapRecovery>& m) { return m.contains(key); });
      if (open) commit.gap_anchor_event_id = write.main_gap_merge->anchor_event_id;
    } else {
      commit.preserve_event_ids = state.lost_event_ids->with(
          [&](const TimelineKeyMap<std::unordered_set<std::string>>& m) {
            auto it = m.find(key);
            return it == m.end() ? std::unordered_set<std::string>{} : it->second;
          });
    }
    commit.preview_updates = std::move(preview_updates);
  }
  // Only the newest reserved generation writes. The generations stay locked from the check until
  // the store is made, so no reservation comes in between; both copies of a new pagination state
  // change together. The front end is told once every lock of the write is released: the
  // timeline, the room when its summary changed, then (after the relay enrichment is started)
  // the threads when their previews changed.
  auto around = [&](const std::function<void()>& write_model) {
    return state.snapshot_generations->with([&](TimelineKeyMap<std::uint64_t>& generations) {
      if (!is_current_snapshot_generation(generations, key, generation)) return false;
      prune_local_echo_content(state.local_echo_contents, items);
      if (write.pagination) {
        state.pagination_states->with([&](TimelineKeyMap<TimelinePaginationState>& states) {
          states.insert_or_assign(key, *write.pagination);
          write_model();
        });
      } else {
        write_model();
      }
      return true;
    });
  };
  auto spawn_relay = [&] {
    spawn_schedule_relay_enrichment(ScheduleRelayTaskState{.enrichment = state.schedule_relay,
                                                           .read_model = state.read_model,
                                                           .event_sink = state.event_sink,
                                                           .sender_profiles = state.sender_profiles},
                                    write.room_id, write.thread_root_event_id, relay_copy);
  };
  auto stored = state.read_model->commit_timeline_snapshot(std::move(commit), around, spawn_relay);
  if (!stored) {
    base::log::debug(kLog, "discarding stale timeline snapshot",
                     {{"room_id", std::string_view(write.room_id)},
                      optional_field("thread_root_event_id", write.thread_root_event_id),
                      {"snapshot_generation", generation}});
    co_return false;
  }
  if (main && !backfill_roots.empty()) {
    spawn_main_thread_preview_backfills(
        ThreadPreviewBackfillContext{.supervisor = state.task_supervisor,
                                     .read_model = state.read_model,
                                     .event_sink = state.event_sink,
                                     .client = state.client,
                                     .resolver = state.sender_profiles,
                                     .in_flight = state.thread_preview_backfills,
                                     .policy = policy},
        write.room_id, backfill_roots);
  }
  co_return true;
}

}  // namespace matrix_core::ui_services
