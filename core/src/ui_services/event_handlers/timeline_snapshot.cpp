#include "matrix_core/ui_services/timeline_snapshot.hpp"

#include <iterator>
#include <limits>

#include "base/log/log.hpp"
#include "matrix_core/mapping/agent_readers.hpp"
#include "matrix_core/mapping/content_access.hpp"
#include "matrix_core/mapping/task_readers.hpp"
#include "matrix_core/mapping/item_mapping.hpp"
#include "matrix_core/mapping/thread_summary.hpp"
#include "matrix_core/ui_services/schedule_relay_projection.hpp"
#include "matrix_core/ui_services/snapshot_hydration.hpp"

namespace matrix_core::ui_services {
namespace {

constexpr std::string_view kLog = "matrix_core::ui_services";
constexpr std::string_view kEyes = "\xF0\x9F\x91\x80";

const mxc::ui::EventItem* local_echo(const mxc::ui::TimelineItemPtr& item) {
  const auto* event = item ? item->as_event() : nullptr;
  return event && event->is_local_echo() ? event : nullptr;
}

base::log::Field optional_field(std::string_view key, const std::optional<std::string>& value) {
  if (value) return {key, std::string_view(*value)};
  return {key, std::string_view()};
}

}  // namespace

std::string fallback_local_echo_item_id(const mxc::SendHandle& handle) {
  return "local:" + handle.transaction_id();
}

std::optional<std::string> find_local_echo_item_id_in_items(
    const std::vector<mxc::ui::TimelineItemPtr>& items, const mxc::SendHandle& handle) {
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const auto* echo = local_echo(*it);
    if (echo && echo->send_handle &&
        echo->send_handle->transaction_id() == handle.transaction_id()) {
      return (*it)->unique_id;
    }
  }
  return std::nullopt;
}

void prune_local_echo_content(const LocalEchoContents& contents,
                              const std::vector<mxc::ui::TimelineItemPtr>& items) {
  std::unordered_set<std::string> live;
  for (const auto& item : items) {
    const auto* echo = local_echo(item);
    if (!echo) continue;
    live.insert(item->unique_id);
    if (echo->send_handle) live.insert(fallback_local_echo_item_id(*echo->send_handle));
  }
  if (live.empty()) return;
  contents->with([&](std::unordered_map<std::string, base::json::Value>& map) {
    std::erase_if(map, [&](const auto& e) { return !live.contains(e.first); });
  });
}

std::unordered_map<std::string, bool> update_retryable_timeline_items(
    const SendHandles& handles, const RetryableTransactions& retryable,
    const std::vector<mxc::ui::TimelineItemPtr>& items) {
  std::unordered_map<std::string, bool> flags;
  std::vector<std::pair<std::string, mxc::SendHandle>> kept;
  for (const auto& item : items) {
    const auto* echo = local_echo(item);
    if (!echo || !echo->send_handle) continue;
    const auto& state = *echo->send_state;
    if (state.kind != mxc::ui::SendState::Kind::Failed) continue;
    bool manual = state.error && state.error->full_message().find(kManualRetryMarker) !=
                                     std::string::npos;
    if (!state.recoverable && !manual) continue;
    flags[item->unique_id] = true;
    kept.emplace_back(item->unique_id, *echo->send_handle);
  }
  if (kept.empty()) return flags;
  handles->with([&](std::unordered_map<std::string, mxc::SendHandle>& map) {
    for (const auto& [id, handle] : kept) map.insert_or_assign(id, handle);
  });
  retryable->with([&](std::unordered_map<std::string, bool>& map) {
    for (const auto& [id, handle] : kept) map[id] = true;
  });
  return flags;
}

void remove_agent_acknowledgement_reactions(std::vector<TimelineReaction>& reactions,
                                            const std::unordered_set<std::string>& users) {
  if (reactions.empty()) return;
  for (auto& r : reactions) {
    if (r.key != kEyes) continue;
    std::erase_if(r.sender_ids, [&](const std::string& id) { return users.contains(id); });
    r.count = static_cast<std::uint32_t>(
        std::min<std::size_t>(r.sender_ids.size(), std::numeric_limits<std::uint32_t>::max()));
  }
  std::erase_if(reactions, [](const TimelineReaction& r) { return r.count == 0; });
}

std::vector<TimelineItemDto> deduplicate_snapshot_entries(
    std::string_view room_id, std::vector<SnapshotEntry<TimelineItemDto>> entries) {
  using Entry = SnapshotEntry<TimelineItemDto>;
  // Passes 1 and 2: the later copy wins unless a remote one would give way to a local one.
  auto by_key = [&](std::vector<Entry> in, auto key_of, std::string_view message, bool by_item) {
    std::vector<Entry> out;
    out.reserve(in.size());
    std::unordered_map<std::string, std::size_t> seen;
    for (auto& e : in) {
      const std::optional<std::string> key = key_of(e);
      if (!key) {
        out.push_back(std::move(e));
        continue;
      }
      auto [it, fresh] = seen.try_emplace(*key, out.size());
      if (fresh) {
        out.push_back(std::move(e));
        continue;
      }
      Entry& existing = out[it->second];
      bool replace = existing.is_local == e.is_local || (existing.is_local && !e.is_local);
      if (by_item) {
        base::log::warn(kLog, message,
                        {{"room_id", room_id}, {"item_id", std::string_view(*key)},
                         optional_field("existing_event_id", existing.event_id),
                         optional_field("existing_transaction_id", existing.transaction_id),
                         {"existing_is_local", existing.is_local},
                         optional_field("duplicate_event_id", e.event_id),
                         optional_field("duplicate_transaction_id", e.transaction_id),
                         {"duplicate_is_local", e.is_local}, {"replace_existing", replace}});
      } else {
        base::log::warn(kLog, message,
                        {{"room_id", room_id}, {"transaction_id", std::string_view(*key)},
                         {"existing_item_id", std::string_view(existing.item_id)},
                         optional_field("existing_event_id", existing.event_id),
                         {"existing_is_local", existing.is_local},
                         {"duplicate_item_id", std::string_view(e.item_id)},
                         optional_field("duplicate_event_id", e.event_id),
                         {"duplicate_is_local", e.is_local}, {"replace_existing", replace}});
      }
      if (replace) existing = std::move(e);
    }
    return out;
  };
  auto pass1 = by_key(std::move(entries), [](const Entry& e) { return std::optional(e.item_id); },
                      "duplicate timeline item removed from UI snapshot", true);
  auto pass2 = by_key(std::move(pass1), [](const Entry& e) { return e.transaction_id; },
                      "duplicate timeline transaction removed from UI snapshot", false);
  // Pass 3: the earlier copy wins unless it is local and the later one remote.
  struct Held {
    std::size_t position;
    std::string item_id;
    std::optional<std::string> transaction_id;
    bool is_local;
  };
  std::vector<TimelineItemDto> out;
  out.reserve(pass2.size());
  std::unordered_map<std::string, Held> seen;
  for (auto& e : pass2) {
    if (!e.event_id) {
      out.push_back(std::move(e.item));
      continue;
    }
    auto it = seen.find(*e.event_id);
    if (it == seen.end()) {
      seen.emplace(*e.event_id, Held{out.size(), e.item_id, e.transaction_id, e.is_local});
      out.push_back(std::move(e.item));
      continue;
    }
    Held& held = it->second;
    bool replace = held.is_local && !e.is_local;
    base::log::warn(kLog, "duplicate timeline event removed from UI snapshot",
                    {{"room_id", room_id}, {"event_id", std::string_view(*e.event_id)},
                     {"existing_item_id", std::string_view(held.item_id)},
                     optional_field("existing_transaction_id", held.transaction_id),
                     {"existing_is_local", held.is_local},
                     {"duplicate_item_id", std::string_view(e.item_id)},
                     optional_field("duplicate_transaction_id", e.transaction_id),
                     {"duplicate_is_local", e.is_local}, {"replace_existing", replace}});
    if (replace) {
      out[held.position] = std::move(e.item);
      held.item_id = e.item_id;
      held.transaction_id = e.transaction_id;
      held.is_local = false;
    }
  }
  return out;
}

SnapshotWriterState SnapshotWriterState::of(const UiServices& s) {
  return SnapshotWriterState{
      .read_model = s.read_model,
      .event_sink = s.event_sink,
      .client = s.client,
      .local_echo_contents = s.local_echo_contents,
      .send_handles = s.send_handles,
      .retryable_transactions = s.retryable_transactions,
      .snapshot_generations = s.snapshot_generations,
      .snapshot_generation_counter = s.snapshot_generation_counter,
      .snapshot_write_locks = s.snapshot_write_locks,
      .main_lost_events = s.main_lost_events,
      .pagination_states = s.pagination_states,
      .sender_trust_policy = s.sender_trust_policy,
      .media_store = s.media_store,
      .sender_profiles = s.sender_profiles,
      .reply_summaries = s.reply_summaries,
      .thread_preview_backfills = s.thread_preview_backfills,
      .task_supervisor = s.task_supervisor,
      .schedule_relay = s.schedule_relay,
  };
}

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
