// The timeline snapshot writer: one write of a live timeline's items into the read model.
#include <iterator>

#include "matrix_core/mapping/agent_readers.hpp"
#include "matrix_core/mapping/content_access.hpp"
#include "matrix_core/mapping/item_mapping.hpp"
#include "matrix_core/mapping/task_readers.hpp"
#include "matrix_core/mapping/thread_summary.hpp"
#include "matrix_core/read_model/read_model.hpp"
#include "matrix_core/ui_services/schedule_relay_projection.hpp"
#include "matrix_core/ui_services/snapshot_hydration.hpp"
#include "matrix_core/ui_services/timeline_snapshot.hpp"
#include "mxc/client/client.hpp"
#include "timeline_snapshot_parts.hpp"
#include "ui_services/event_handlers/snapshot_writer.hpp"

namespace matrix_core::ui_services {

using namespace timeline_snapshot_parts;

base::Task<void> write_timeline_snapshot(SnapshotWriterState state, SnapshotWrite write) {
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

  mapping::LocalContentMap local_contents = state.local_echo_contents->with(
      [](const std::unordered_map<std::string, base::json::Value>& m) {
        return mapping::LocalContentMap(m.begin(), m.end());
      });
  mapping::RetryableMap retry_flags = [&] {
    auto flags =
        update_retryable_timeline_items(state.send_handles, state.retryable_transactions, items);
    return mapping::RetryableMap(flags.begin(), flags.end());
  }();

  std::vector<ThreadLatestPreviewUpdate> preview_updates;
  std::vector<std::string> backfill_roots;
  std::vector<mapping::AgentAckCandidate> ack_candidates;
  std::unordered_map<std::string, const base::json::Value*> contents;
  {
    std::unordered_set<std::string> backfill_seen;
    for (const auto& item : items) {
      const auto* event = item ? item->as_event() : nullptr;
      if (!event) continue;
      auto candidates = mapping::agent_ack_reaction_candidates(*item);
      std::move(candidates.begin(), candidates.end(), std::back_inserter(ack_candidates));
      if (auto id = event->known_event_id(); id && !event->is_local_echo()) {
        if (const auto* content = mapping::raw_event_content(*event, nullptr)) {
          contents.emplace(*id, content);
        }
      }
      if (!main) continue;
      if (auto update = mapping::thread_summary::timeline_item_thread_latest_preview(
              write.room_id, *event, policy)) {
        preview_updates.push_back(std::move(*update));
      }
      if (auto root =
              mapping::thread_summary::timeline_item_thread_preview_backfill_root(*event, policy);
          root && backfill_seen.insert(*root).second) {
        backfill_roots.push_back(std::move(*root));
      }
    }
  }

  const std::string own = state.client->user_id().value_or("");
  mapping::MappingContext context{.room_id = write.room_id,
                                  .own_user_id = own,
                                  .local_contents = &local_contents,
                                  .retryable = &retry_flags,
                                  .policy = &policy};
  std::vector<SnapshotEntry<TimelineItemDto>> entries;
  entries.reserve(items.size());
  for (const auto& item : items) {
    if (!item) continue;
    auto dto = mapping::timeline_item_to_dto_with_local_content(context, *item);
    if (!dto) continue;
    const auto* event = item->as_event();
    SnapshotEntry<TimelineItemDto> entry{.item = std::move(*dto),
                                         .item_id = item->unique_id,
                                         .event_id = std::nullopt,
                                         .transaction_id = std::nullopt,
                                         .is_local = event && event->is_local_echo()};
    if (event) {
      entry.event_id = event->known_event_id();
      if (entry.is_local) entry.transaction_id = event->transaction_id;
    }
    entries.push_back(std::move(entry));
  }
  auto list = deduplicate_snapshot_entries(write.room_id, std::move(entries));

  if (auto room = mxc::RoomId::parse(write.room_id)) {
    auto acks = hydrate_agent_acknowledgements(state.client, *room, policy,
                                               std::move(ack_candidates), list);
    co_await std::move(acks);
    auto resolving = resolve_snapshot_sender_profiles(state.sender_profiles, *room, list);
    auto profiles = co_await std::move(resolving);
    auto applying = apply_snapshot_sender_profiles(state.media_store, state.client,
                                                   state.sender_profiles, *room,
                                                   std::move(profiles), std::move(contents), list);
    co_await std::move(applying);
    auto threads = hydrate_message_thread_summaries(state.sender_profiles, *room, list);
    co_await std::move(threads);
  }
  auto replies = hydrate_reply_summaries(write.room_id, list, state.client, state.sender_profiles,
                                         state.reply_summaries, policy, !main);
  co_await std::move(replies);
  apply_cached_schedule_relay_displays(state.schedule_relay, write.room_id,
                                       write.thread_root_event_id, list);
  // The enrichment looks at the list as written; the write below moves it away.
  std::vector<TimelineItemDto> relay_copy;
  if (state.schedule_relay.verify) relay_copy = list;

  auto lock = timeline_snapshot_write_lock(state.snapshot_write_locks, key);
  auto acquire = lock->lock();
  auto turn = co_await std::move(acquire);

  bool written = false;
  bool changed = false;
  bool previews_changed = false;
  state.snapshot_generations->with([&](TimelineKeyMap<std::uint64_t>& generations) {
    if (!is_current_snapshot_generation(generations, key, generation)) {
      base::log::debug(kLog, "discarding stale timeline snapshot",
                       {{"room_id", std::string_view(write.room_id)},
                        optional_field("thread_root_event_id", write.thread_root_event_id),
                        {"snapshot_generation", generation}});
      return;
    }
    prune_local_echo_content(state.local_echo_contents, items);
    auto write_model = [&](store::ReadModel& model) {
      if (!own.empty()) model.set_own_user_id(own);
      if (!main) {
        std::vector<TimelineMessage> messages;
        for (auto& item : list) {
          if (auto* m = std::get_if<timeline_item::Message>(&item)) {
            messages.push_back(std::move(m->message));
          }
        }
        changed = write.thread_gap_merge
                      ? model.merge_thread_timeline_for_gap_recovery(
                            write.room_id, *write.thread_root_event_id, std::move(messages))
                      : model.set_thread_timeline(write.room_id, *write.thread_root_event_id,
                                                  std::move(messages));
      } else {
        auto lost = state.main_lost_events->with(
            [&](const TimelineKeyMap<std::unordered_set<std::string>>& m) {
              auto it = m.find(key);
              return it == m.end() ? std::unordered_set<std::string>{} : it->second;
            });
        if (write.main_gap_merge) {
          changed = model.merge_main_timeline_for_gap_recovery(
              write.room_id, std::move(list), write.main_gap_merge->anchor_event_id);
        } else if (!lost.empty()) {
          changed = model.set_timeline_items_preserving(write.room_id, std::move(list), lost);
        } else {
          changed = model.set_timeline_items(write.room_id, std::move(list));
        }
        previews_changed =
            model.apply_thread_latest_preview_updates(write.room_id, std::move(preview_updates));
        changed = changed || previews_changed;
      }
      if (write.pagination) model.set_timeline_pagination(key, *write.pagination);
    };
    if (write.pagination) {
      state.pagination_states->with([&](TimelineKeyMap<TimelinePaginationState>& states) {
        states.insert_or_assign(key, *write.pagination);
        state.read_model->with(write_model);
      });
    } else {
      state.read_model->with(write_model);
    }
    written = true;
  });
  if (!written) co_return;
  state.event_sink->timeline_updated(write.room_id, write.thread_root_event_id);
  if (changed) state.event_sink->rooms_updated({write.room_id});
  spawn_schedule_relay_enrichment(
      ScheduleRelayTaskState{.enrichment = state.schedule_relay,
                             .read_model = state.read_model,
                             .event_sink = state.event_sink,
                             .sender_profiles = state.sender_profiles},
      write.room_id, write.thread_root_event_id, relay_copy);
  if (previews_changed) state.event_sink->threads_updated(write.room_id);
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
}

}  // namespace matrix_core::ui_services
