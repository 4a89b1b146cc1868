// Backward pagination of live timelines and reaction toggles. A pagination runs only under the
// timeline's claim, which the gap recoveries take as well, so one timeline is paginated by one
// party at a time; its state (paginating, start reached, last failure) is published before the
// library is asked and again with the snapshot that holds the older events.
#include "matrix_core/client/ui_facade/timeline_pagination.hpp"

#include <fmt/format.h>

#include "base/log/log.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/forward_facade/forward_facade.hpp"
#include "matrix_core/ui_services/gap_recovery.hpp"
#include "matrix_core/ui_services/timeline_diffs.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/ui/timeline.hpp"
#include "mxc/ui/timeline_item.hpp"
#include "ui_services/event_handlers/snapshot_writer.hpp"

namespace matrix_core::ui_services {
namespace {

constexpr std::string_view kLog = "matrix_core::ui_services::pagination";

std::string_view direction_name(PaginationDirection direction) {
  return direction == PaginationDirection::Backward ? "Backward" : "Forward";
}

// Gives an empty string for a main timeline, which suits the log fields; the optional form below
// is for the snapshot, where a missing root has to stay distinct.
std::string thread_root_text(const TimelineKey& key) {
  const auto* root = key.thread_root_event_id();
  return root ? *root : std::string();
}

std::optional<std::string> thread_root_of(const TimelineKey& key) {
  const auto* root = key.thread_root_event_id();
  if (!root) return std::nullopt;
  return *root;
}

// The key's state as the table holds it (the initial state when it holds none).
TimelinePaginationState stored_state(const PaginationStates& states, const TimelineKey& key) {
  // The state is copied out of the table, so the caller can change its copy after the access has
  // ended. Looking up an unknown key does not create an entry.
  return states->with([&](TimelineKeyMap<TimelinePaginationState>& all) {
    auto it = all.find(key);
    return it == all.end() ? TimelinePaginationState{} : it->second;
  });
}

// The table is updated before the state is published, so the two agree by the time the new state
// is out. The table receives a copy, which is why the move can follow.
void store_and_publish(const UiServices& services, const TimelineKey& key,
                       TimelinePaginationState state) {
  services.pagination_states->with(
      [&](TimelineKeyMap<TimelinePaginationState>& all) { all.insert_or_assign(key, state); });
  services.write_pagination_state(key, std::move(state));
}

}  // namespace

base::Task<CoreResult<void>> paginate_room_timeline(UiServices& services, std::string room_id,
                                                    PaginationDirection direction,
                                                    std::uint32_t limit) {
  base::log::debug(kLog, "room timeline pagination requested",
                   {{"room_id", std::string_view(room_id)},
                    {"direction", direction_name(direction)},
                    {"limit", limit}});
  if (direction != PaginationDirection::Backward) {
    base::log::debug(kLog, "room timeline pagination rejected: unsupported direction",
                     {{"room_id", std::string_view(room_id)},
                      {"direction", direction_name(direction)},
                      {"limit", limit}});
    co_return std::unexpected(
        CoreError::invalid_argument("live timeline forward pagination is not supported"));
  }
  // Opening the stream precedes the lookup for the same reason as with threads: the map entry is
  // expected from it.
  auto opening = services.spawn_timeline_stream(room_id);
  auto opened = co_await std::move(opening);
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  auto it = services.timelines.find(room_id);
  if (it == services.timelines.end()) {
    co_return std::unexpected(CoreError::other("room timeline was not created"));
  }
  auto paginating = paginate_timeline(services, TimelineKey::main(room_id), it->second, limit);
  co_return co_await std::move(paginating);
}

// Runs one backward page for a main or thread timeline. A request that finds another one in
// flight, or the start already reached, returns success without loading anything, so success does
// not tell the caller that events were added. On every path after the request the paginating flag
// has to be cleared, or later calls would be skipped.
base::Task<CoreResult<void>> paginate_timeline(UiServices& services, store::TimelineKey key,
                                               std::shared_ptr<mxc::ui::Timeline> timeline,
                                               std::uint32_t limit) {
  if (limit > kMaxPaginationLimit) {
    co_return std::unexpected(CoreError::invalid_argument("pagination limit is too large"));
  }
  const std::string room_id = key.room_id();
  const std::string root = thread_root_text(key);
  // The claim stays in the coroutine's frame until the end, so it covers the snapshot write as
  // well as the request. Releasing it earlier would let a gap recovery work on the same timeline
  // before the page is published.
  auto claim = try_claim_pagination(services.pagination_claims, key);
  if (!claim) {
    base::log::debug(kLog, "timeline pagination skipped: pagination request already in flight",
                     {{"room_id", std::string_view(room_id)},
                      {"thread_root_event_id", std::string_view(root)},
                      {"limit", limit}});
    co_return CoreResult<void>();
  }
  // Refers only to string literals, so it is still valid after the lambda has returned. Empty
  // means that the pagination goes ahead.
  std::string_view skipped;
  // Testing and setting the flag happen in one access to the table, so no other user of it gets in
  // between. A key seen for the first time gets the initial state through operator[].
  auto state = services.pagination_states->with([&](TimelineKeyMap<TimelinePaginationState>& all) {
    auto& entry = all[key];
    if (entry.is_back_paginating) {
      skipped = "timeline pagination skipped: already back-paginating";
    } else if (entry.has_reached_start) {
      skipped = "timeline pagination skipped: already reached start";
    } else {
      entry.is_back_paginating = true;
      // A new attempt clears the failure of the previous one, so the published state does not show
      // paginating together with an old error.
      entry.back_pagination_error.reset();
    }
    // Returned by value: what is published below is a copy, not a reference into the table.
    return entry;
  });
  if (!skipped.empty()) {
    base::log::debug(kLog, skipped,
                     {{"room_id", std::string_view(room_id)},
                      {"thread_root_event_id", std::string_view(root)},
                      {"limit", limit}});
    co_return CoreResult<void>();
  }
  services.write_pagination_state(key, state);
  base::log::debug(kLog, "timeline paginate_backwards started",
                   {{"room_id", std::string_view(room_id)},
                    {"thread_root_event_id", std::string_view(root)},
                    {"limit", limit}});

  // The limit is narrowed to 16 bits, and the check at the top is what bounds it.
  // kMaxPaginationLimit must therefore not exceed 65,535, as 65,536 would arrive as 0.
  auto paginating = timeline->paginate_backwards(static_cast<std::uint16_t>(limit));
  auto reached = co_await std::move(paginating);
  // Read again rather than reusing `state`, because the entry may have changed while this
  // coroutine was suspended.
  auto after = stored_state(services.pagination_states, key);
  after.is_back_paginating = false;
  if (!reached) {
    const std::string& text = reached.error().message;
    base::log::debug(kLog, "timeline paginate_backwards failed",
                     {{"room_id", std::string_view(room_id)},
                      {"thread_root_event_id", std::string_view(root)},
                      {"limit", limit},
                      {"error", std::string_view(text)}});
    // The start flag keeps its stored value and the paginating flag is already cleared, so the
    // caller can try again after a failure.
    after.back_pagination_error = text;
    store_and_publish(services, key, std::move(after));
    co_return std::unexpected(CoreError::matrix("paginate timeline: " + text));
  }
  base::log::debug(kLog, "timeline paginate_backwards finished",
                   {{"room_id", std::string_view(room_id)},
                    {"thread_root_event_id", std::string_view(root)},
                    {"limit", limit},
                    {"reached_start", *reached}});
  // Not stored yet: this state travels with the snapshot, so the older events and the end of the
  // pagination appear together. If the library reports the start, it reads not paginating, start
  // reached, no error, and the next call is skipped.
  TimelinePaginationState finished{
      .is_back_paginating = false, .has_reached_start = *reached, .back_pagination_error = {}};
  // The library holds the page, but the read model did not get it: the state carries the error,
  // and the next batch or page writes a whole snapshot again.
  auto publication_failed = [&](CoreError error) -> CoreResult<void> {
    base::log::warn(kLog, "failed to publish paginated timeline snapshot",
                    {{"room_id", std::string_view(room_id)},
                     {"thread_root_event_id", std::string_view(root)},
                     {"error", error.display()}});
    // `after` still carries the stored start flag, not the one just reported, so a later call is
    // not turned away because of a page that was not published. The lambda moves `after` away and
    // can run only once.
    after.back_pagination_error = error.display();
    store_and_publish(services, key, std::move(after));
    return std::unexpected(std::move(error));
  };
  if (auto room = services.room(room_id); !room) {
    co_return publication_failed(std::move(room.error()));
  }
  // Taken after the request has completed, so the list includes the page just loaded.
  auto items = timeline->items();
  std::optional<MainGapMerge> merge;
  if (key.is_main()) {
    // The ids are collected before the items are moved into the write below. Only a main timeline
    // takes part in this merge; for a thread it stays empty.
    auto present = collect_event_id_texts(*items).event_ids;
    merge = update_main_gap_recovery(services.main_gap_recoveries, key, {}, present, std::nullopt);
  }
  // `finished` is copied here and not moved, since the fallback after the write may still need it.
  SnapshotWrite write{.items = std::move(items),
                      .room_id = room_id,
                      .thread_root_event_id = thread_root_of(key),
                      .main_gap_merge = std::move(merge),
                      .pagination = finished,
                      .thread_gap_merge = false};
  auto writing = write_timeline_snapshot(SnapshotWriterState::of(services), std::move(write));
  const bool stored = co_await std::move(writing);
  // The writer drops its snapshot, and the state with it, only when the stream reserved a newer
  // one meanwhile: the older events arrive with that one, so the pagination did not fail; but the
  // state must not stay "paginating".
  if (!stored && stored_state(services.pagination_states, key).is_back_paginating) {
    store_and_publish(services, key, std::move(finished));
  }
  co_return CoreResult<void>();
}

// Returns whether the user's reaction is present after the toggle, worked out from the items as
// they stood before it. If the user already reacted with this key, the toggle removes it and the
// result is false; otherwise it is true.
base::Task<CoreResult<bool>> toggle_reaction_on_timeline(
    std::shared_ptr<mxc::ui::Timeline> timeline, std::string event_id, std::string key,
    std::string own_user_id) {
  if (!timeline) {
    co_return std::unexpected(CoreError::invalid_argument("message timeline was not found"));
  }
  // The first item that shows the event, oldest first; a local echo matches once it is sent, and
  // the library takes its transaction id then.
  std::optional<bool> had_own;
  std::string item_id;
  for (const auto& item : *timeline->items()) {
    // Null items and items that are not events are passed over.
    const auto* event = item ? item->as_event() : nullptr;
    if (!event || event->known_event_id() != event_id) continue;
    item_id = event->item_id();
    // Moves from "not found" to "found without an own reaction". The three states of the optional
    // keep a missing event, reported as an error below, apart from an event the user has not
    // reacted to.
    had_own = false;
    for (const auto& group : event->reactions) {
      if (group.key != key) continue;
      for (const auto& sender : group.senders) {
        // Compares the sender inside the matching group, so the same key used by other people does
        // not count as the user's own.
        if (sender.sender == own_user_id) had_own = true;
      }
    }
    break;
  }
  if (!had_own)
    co_return std::unexpected(CoreError::invalid_argument("message event was not found"));
  auto toggling = timeline->toggle_reaction(std::move(item_id), std::move(key));
  auto toggled = co_await std::move(toggling);
  if (!toggled) co_return std::unexpected(from_mxc("toggle timeline reaction", toggled.error()));
  // Reached only when the toggle succeeded, so the inverted earlier state is the new one.
  co_return !*had_own;
}

}  // namespace matrix_core::ui_services
