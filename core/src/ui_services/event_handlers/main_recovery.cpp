/*
 * Notices when a room's main timeline has lost events and pages backwards until it overlaps with
 * them again. update_main_gap_recovery keeps a record per timeline of the missing ids and the
 * anchor, prepare_main_gap_recovery takes the pagination claim for it, and recover_main_gap does
 * the paging under that claim. These steps meet in the shared record, which is erased once a
 * missing id is seen again or the start is reached. Further helpers track lost ids, look ids up in
 * the event cache and summarise the read model.
 */
#include <algorithm>

#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/ui_services/gap_recovery.hpp"
#include "matrix_core/ui_services/timeline_diffs.hpp"
#include "mxc/client/client.hpp"
#include "mxc/store/event_cache.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/ui/timeline.hpp"

namespace matrix_core::ui_services {

// Keeps, per timeline, the ids that were removed and have not come back, and returns a copy of
// them. If a is held, after is [a] and removed is [b], the set becomes {b}.
std::unordered_set<std::string> update_main_lost_events(const MainLostEvents& lost,
                                                        const TimelineKey& key,
                                                        const std::vector<std::string>& removed,
                                                        const std::vector<std::string>& after) {
  return lost->with([&](TimelineKeyMap<std::unordered_set<std::string>>& map) {
    auto it = map.find(key);
    // Leaves early so that a timeline that has lost nothing gets no entry.
    if (removed.empty() && it == map.end()) return std::unordered_set<std::string>{};
    if (it == map.end()) it = map.emplace(key, std::unordered_set<std::string>{}).first;
    auto& set = it->second;
    // Returned ids are taken out before removed ones are added, so an id in both lists counts as
    // lost. Above kMaxLostEvents, ids are dropped in no particular order.
    for (const auto& id : after) set.erase(id);
    for (const auto& id : removed) set.insert(id);
    while (set.size() > kMaxLostEvents) set.erase(set.begin());
    if (set.empty()) {
      // set refers into the entry erased here, so a new empty set is returned instead of it.
      map.erase(it);
      return std::unordered_set<std::string>{};
    }
    return set;
  });
}

namespace {

constexpr std::string_view kLog = "matrix_core::ui_services::event_handlers::main_recovery";

// One shared id is enough to show an overlap; the others may still be missing.
bool any_present(const std::unordered_set<std::string>& ids,
                 const std::unordered_set<std::string_view>& present) {
  if (present.empty()) return false;
  for (const auto& id : ids) {
    if (present.contains(id)) return true;
  }
  return false;
}

}  // namespace

// Returns the anchor to merge at while a gap is open, and nothing when there is none or it has
// just closed. If the anchor is c and after is [x, y], a record opens with c missing; a later call
// with after = [c, x, y] finds c and erases the record.
std::optional<MainGapMerge> update_main_gap_recovery(const MainGapRecoveries& recoveries,
                                                     const TimelineKey& key,
                                                     const std::vector<std::string>& before,
                                                     const std::vector<std::string>& after,
                                                     const std::optional<std::string>& anchor) {
  std::unordered_set<std::string_view> present(after.begin(), after.end());
  auto missing = lost_event_ids(before, after);
  return recoveries->with([&](TimelineKeyMap<MainGapRecovery>& map) -> std::optional<MainGapMerge> {
    const bool anchor_vanished = anchor && !present.contains(*anchor);
    if (anchor_vanished || !missing.empty()) {
      auto& record = map[key];
      for (auto& id : missing) record.missing_event_ids.insert(std::move(id));
      if (anchor_vanished) record.missing_event_ids.insert(*anchor);
      // The first anchor is kept: later losses add ids to an open gap but do not move its anchor.
      if (!record.anchor_event_id && anchor) record.anchor_event_id = anchor;
    }
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    if (any_present(it->second.missing_event_ids, present)) {
      map.erase(it);
      return std::nullopt;
    }
    // The anchor inside may be empty, when ids went missing in calls that named no anchor.
    return MainGapMerge{it->second.anchor_event_id};
  });
}

// Grants one recovery run. The answer is empty when no gap is open, the gap has closed meanwhile,
// a run is already going, the attempts are used up or the pagination claim is refused.
std::optional<PaginationClaim> prepare_main_gap_recovery(const MainGapRecoveries& recoveries,
                                                         const PaginationClaims& claims,
                                                         const TimelineKey& key,
                                                         const std::vector<std::string>& present) {
  std::unordered_set<std::string_view> now(present.begin(), present.end());
  return recoveries->with(
      [&](TimelineKeyMap<MainGapRecovery>& map) -> std::optional<PaginationClaim> {
        auto it = map.find(key);
        if (it == map.end()) return std::nullopt;
        if (any_present(it->second.missing_event_ids, now)) {
          map.erase(it);
          return std::nullopt;
        }
        auto& record = it->second;
        if (record.paginating || record.attempts >= kMaxMainGapAttempts) return std::nullopt;
        // Asked for last, so that the refusals above leave no claim behind and a refused claim
        // uses up no attempt.
        auto claim = try_claim_pagination(claims, key);
        if (!claim) return std::nullopt;
        record.paginating = true;
        if (record.attempts < 255) ++record.attempts;
        return claim;
      });
}

void set_main_gap_recovery_paginating(const MainGapRecoveries& recoveries, const TimelineKey& key,
                                      bool paginating) {
  recoveries->with([&](TimelineKeyMap<MainGapRecovery>& map) {
    // A record that is already gone is not created again, which would reopen a closed gap.
    if (auto it = map.find(key); it != map.end()) it->second.paginating = paginating;
  });
}

void remove_main_gap_recovery(const MainGapRecoveries& recoveries, const TimelineKey& key) {
  recoveries->with([&](TimelineKeyMap<MainGapRecovery>& map) { map.erase(key); });
}

// Walks from the newest item back to the first message that has an event id and is neither
// process_sse nor local_origin; state events are passed over. The result is empty when the
// timeline is unknown or holds no such message.
std::optional<std::string> main_gap_anchor(const SharedReadModel& read_model,
                                           const std::string& room_id) {
  return read_model->read([&](const store::ReadModel& model) -> std::optional<std::string> {
    auto it = model.timelines.find(TimelineKey::main(room_id));
    if (it == model.timelines.end()) return std::nullopt;
    const auto& items = it->second.items;
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
      const auto* message = std::get_if<timeline_item::Message>(&*item);
      if (!message) continue;
      const auto& m = message->message;
      if (m.process_sse || m.local_origin || m.event_id.empty()) continue;
      return m.event_id;
    }
    return std::nullopt;
  });
}

// Returns those of the given ids that the cache holds, in the order given. Without a client or a
// cache the list is empty.
base::Task<std::vector<std::string>> events_known_to_event_cache(
    std::shared_ptr<mxc::Client> client, std::string room_id, std::vector<std::string> event_ids) {
  constexpr std::size_t kMaxLookups = 64;
  auto cache = client ? client->event_cache() : nullptr;
  if (!cache) co_return std::vector<std::string>{};
  // Only the first 64 ids are looked up; the rest are dropped and so are not reported as known.
  if (event_ids.size() > kMaxLookups) event_ids.resize(kMaxLookups);
  // The lambda owns the cache pointer and the strings, so the lookups depend on none of the
  // coroutine's locals while it waits for base::blocking.
  auto look_up = [cache, room_id = std::move(room_id), ids = std::move(event_ids)] {
    std::vector<std::string> kept;
    for (const auto& id : ids) {
      // An id that is no event id names nothing the cache could hold.
      if (!mxc::EventId::parse(id)) continue;
      // A failed lookup is logged and skipped, so it costs only its own id. A lookup that succeeds
      // but finds nothing leaves the id out as well.
      auto found = cache->find_event(room_id, id);
      if (!found) {
        base::log::debug(kLog, "failed to look up a lost timeline event in the event cache",
                         {{"event_id", std::string_view(id)},
                          {"error", found.error().full_message()}});
        continue;
      }
      if (*found) kept.push_back(id);
    }
    return kept;
  };
  auto looking = base::blocking(std::move(look_up));
  co_return co_await std::move(looking);
}

ReadModelTimelineDiagnostics read_model_timeline_diagnostics(const SharedReadModel& read_model,
                                                             const TimelineKey& key) {
  // The counts and ids come from one snapshot taken inside a single read, so they agree with each
  // other. A state event adds an id but does not count as a message.
  return read_model->read([&](const store::ReadModel& model) {
    const std::string* thread_root = key.thread_root_event_id();
    TimelineSnapshotDto snapshot =
        thread_root ? model.get_thread_timeline_snapshot(key.room_id(), *thread_root, std::nullopt)
                    : model.get_timeline_snapshot(key.room_id(), std::nullopt);
    ReadModelTimelineDiagnostics view;
    view.item_count = snapshot.items.size();
    view.event_ids.reserve(snapshot.items.size());
    for (const auto& item : snapshot.items) {
      if (const auto* message = std::get_if<timeline_item::Message>(&item)) {
        ++view.message_count;
        view.event_ids.push_back(message->message.event_id);
      } else if (const auto* state = std::get_if<timeline_item::StateEvent>(&item)) {
        view.event_ids.push_back(state->event.event_id);
      }
    }
    view.latest_live_event_id = std::move(snapshot.latest_live_event_id);
    view.pagination = std::move(snapshot.pagination);
    return view;
  });
}

namespace {

std::string ids_json(const std::unordered_set<std::string>& ids) {
  std::vector<std::string_view> sorted(ids.begin(), ids.end());
  // An unordered set has no fixed order, so sorting makes equal sets give equal log text.
  std::ranges::sort(sorted);
  std::string out = "[";
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    out += i ? ",\"" : "\"";
    out += sorted[i];
    out += '"';
  }
  return out + "]";
}

// Changes the key's state (the initial state when there is none) and publishes the copy.
template <class Change>
void update_shared_state(const MainGapRecoveryRun& run, Change change) {
  const TimelineKey& key = run.claim.key();
  auto state = run.pagination_states->with([&](TimelineKeyMap<TimelinePaginationState>& all) {
    auto& entry = all[key];
    change(entry);
    return entry;
  });
  // Written from the copy, after the lock on the shared states is released, so the two are not
  // held together.
  write_pagination_state(run.read_model, key, std::nullopt, std::move(state));
}

}  // namespace

// Fetches older pages until a missing id turns up, the start is reached, a request fails or the
// page limit is hit. run is held by value, so its claim stays in the frame across all pages. Each
// return either clears the record's paginating flag or finds the record gone; otherwise
// prepare_main_gap_recovery would refuse further runs.
base::Task<void> recover_main_gap(MainGapRecoveryRun run) {
  const TimelineKey key = run.claim.key();
  const std::string room_id = key.room_id();
  base::log::info(kLog, "starting main timeline gap recovery",
                  {{"room_id", std::string_view(room_id)}});
  for (int page = 1;; ++page) {
    // Reached once the allowed pages were fetched without an overlap. The record stays, so
    // prepare_main_gap_recovery can grant another run while attempts remain.
    if (page > kGapRecoveryPages) {
      update_shared_state(run, [](TimelinePaginationState& s) {
        s.is_back_paginating = false;
        s.back_pagination_error = "timeline gap recovery page limit reached";
      });
      base::log::warn(kLog, "main timeline gap recovery page limit reached",
                      {{"room_id", std::string_view(room_id)}});
      set_main_gap_recovery_paginating(run.recoveries, key, false);
      co_return;
    }
    // Read anew for each page, since a timeline write may have added missing ids or closed the gap
    // while the last page was loading. No record means there is nothing left to recover.
    auto required = run.recoveries->with(
        [&](TimelineKeyMap<MainGapRecovery>& map) -> std::optional<std::unordered_set<std::string>> {
          auto it = map.find(key);
          if (it == map.end()) return std::nullopt;
          return it->second.missing_event_ids;
        });
    if (!required) co_return;
    const std::string required_text = ids_json(*required);
    base::log::debug(kLog, "main timeline gap recovery waiting for event overlap",
                     {{"room_id", std::string_view(room_id)},
                      {"page", page},
                      {"required_event_ids", std::string_view(required_text)}});
    // Locked anew for each page, so the run ends quietly when the timeline has gone in the
    // meantime.
    auto timeline = run.timeline.lock();
    if (!timeline) {
      set_main_gap_recovery_paginating(run.recoveries, key, false);
      co_return;
    }
    // Published before the wait, so that readers see the loading state and no longer the error of
    // an earlier try.
    update_shared_state(run, [](TimelinePaginationState& s) {
      s.is_back_paginating = true;
      s.back_pagination_error.reset();
    });
    auto paginating = timeline->paginate_backwards(kGapRecoveryPage);
    auto reached = co_await std::move(paginating);
    if (!reached) {
      const std::string& text = reached.error().message;
      base::log::warn(kLog, "main timeline gap recovery pagination failed",
                      {{"room_id", std::string_view(room_id)},
                       {"page", page},
                       {"error", std::string_view(text)}});
      // has_reached_start keeps its earlier value, because a failed page tells nothing about it.
      update_shared_state(run, [&](TimelinePaginationState& s) {
        s.is_back_paginating = false;
        s.back_pagination_error = text;
      });
      set_main_gap_recovery_paginating(run.recoveries, key, false);
      co_return;
    }
    update_shared_state(run, [&](TimelinePaginationState& s) {
      s.is_back_paginating = false;
      s.has_reached_start = *reached;
      s.back_pagination_error.reset();
    });
    // Taken from the timeline's current items and not just the new page, so a missing id that came
    // back by another way counts too.
    auto sdk = collect_event_id_texts(*timeline->items());
    base::log::info(kLog, "main timeline gap recovery page fetched",
                    {{"room_id", std::string_view(room_id)},
                     {"page", page},
                     {"reached_start", *reached},
                     {"item_count", sdk.item_count},
                     {"event_count", sdk.event_count},
                     {"required_event_ids", std::string_view(required_text)}});
    // Comes before the overlap check, because reaching the start ends the recovery whether or not
    // a missing id was found.
    if (*reached) {
      // Nothing older is left to find: the gap is as closed as it will be. The marker is cleared
      // in the writers' turn, after the record is gone, so no write still merging for the gap
      // lands after it.
      auto lock = timeline_snapshot_write_lock(run.write_locks, key);
      auto acquire = lock->lock();
      auto turn = co_await std::move(acquire);
      remove_main_gap_recovery(run.recoveries, key);
      run.read_model->clear_timeline_gap(key);
      base::log::info(kLog, "main timeline gap recovery reached start",
                      {{"room_id", std::string_view(room_id)}});
      co_return;
    }
    // An overlap ends the paging but leaves the record in place; update_main_gap_recovery erases
    // it when it is given a list that contains the id.
    for (const auto& id : sdk.event_ids) {
      if (required->contains(id)) {
        set_main_gap_recovery_paginating(run.recoveries, key, false);
        co_return;
      }
    }
  }
}

MainLostEvents make_main_lost_events() {
  return make_shared_locked<TimelineKeyMap<std::unordered_set<std::string>>>();
}
MainGapRecoveries make_main_gap_recoveries() {
  return make_shared_locked<TimelineKeyMap<MainGapRecovery>>();
}

}  // namespace matrix_core::ui_services
