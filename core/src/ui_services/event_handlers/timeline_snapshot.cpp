/*
 * Ties local echoes, the timeline items for messages still being sent, to their send handles, and
 * cleans up a snapshot before it is written. The lookups match an echo or its sent event by
 * transaction id. Two other functions work on maps shared behind `with`: one drops echo content
 * whose item is gone, the other records which failed sends can be retried. Deduplication runs
 * last, on entries already mapped, and settles which copy of a message stays in the list.
 */
#include "matrix_core/ui_services/timeline_snapshot.hpp"

#include <chrono>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/runtime/clock.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "timeline_snapshot_parts.hpp"
#include "ui_services/event_handlers/snapshot_writer.hpp"

namespace matrix_core::ui_services {

using namespace timeline_snapshot_parts;

namespace {

constexpr std::string_view kEyes = "\xF0\x9F\x91\x80";

}  // namespace

// Builds the id used when no echo item was found: transaction id "t1" gives "local:t1".
// prune_local_echo_content builds the same string, so content stored under either form of id is
// recognised.
std::string fallback_local_echo_item_id(const mxc::SendHandle& handle) {
  return "local:" + handle.transaction_id();
}

std::optional<std::string> find_local_echo_item_id_in_items(
    const std::vector<mxc::ui::TimelineItemPtr>& items, const mxc::SendHandle& handle) {
  // Searched from the end, so the last matching echo is the one returned. local_echo() gives null
  // for a null item, which makes the dereference below valid.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const auto* echo = local_echo(*it);
    if (echo && echo->send_handle &&
        echo->send_handle->transaction_id() == handle.transaction_id()) {
      return (*it)->unique_id;
    }
  }
  return std::nullopt;
}

// Waits for the echo of a message just sent to show up in the timeline. `handle` and `clock` are
// references used across suspensions, so the caller must keep both alive until the task ends.
base::Task<std::string> find_local_echo_item_id_after_send(
    std::function<std::shared_ptr<const std::vector<mxc::ui::TimelineItemPtr>>()> read_items,
    const mxc::SendHandle& handle, base::Clock& clock) {
  // Five reads with a 20 ms pause after each miss, the last included, so the fallback id comes
  // after about 100 ms of waiting. The list is read afresh each time, and `items` holds it alive
  // during the search.
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto items = read_items();
    if (auto echo = find_local_echo_item_id_in_items(*items, handle)) co_return *echo;
    auto pause = clock.sleep_for(std::chrono::milliseconds(20));
    co_await std::move(pause);
  }
  co_return fallback_local_echo_item_id(handle);
}

std::optional<std::string> find_sent_item_id_in_items(
    const std::vector<mxc::ui::TimelineItemPtr>& items, std::string_view transaction_id) {
  // Without this check an empty id could match an event whose own transaction id is an empty
  // string.
  if (transaction_id.empty()) return std::nullopt;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const auto* event = (*it)->as_event();
    // Local echoes are skipped although they carry the same transaction id: the result is the item
    // of the sent event, not of its placeholder.
    if (event && !event->is_local_echo() && event->transaction_id == transaction_id) {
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
    // Content may be filed under the item's own id or under the fallback id, so both count as
    // live. With item "a" and transaction "t1", the keys "a" and "local:t1" stay and any other key
    // is erased below.
    if (echo->send_handle) live.insert(fallback_local_echo_item_id(*echo->send_handle));
  }
  // A snapshot with no local echo leaves the whole map as it is; nothing is erased in that case.
  if (live.empty()) return;
  contents->with([&](std::unordered_map<std::string, base::json::Value>& map) {
    std::erase_if(map, [&](const auto& e) { return !live.contains(e.first); });
  });
}

// Returns the flags found in this call only. The shared maps are added to or overwritten, never
// cleared here, so ids from earlier calls remain in them.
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
    // A failure the library calls unrecoverable still counts as retryable when its error text
    // contains the manual retry marker.
    bool manual = state.error && state.error->full_message().find(kManualRetryMarker) !=
                                     std::string::npos;
    if (!state.recoverable && !manual) continue;
    flags[item->unique_id] = true;
    kept.emplace_back(item->unique_id, *echo->send_handle);
  }
  if (kept.empty()) return flags;
  // The handles are stored before the flags, in two separate steps, so a flag set here appears
  // only after the handle a retry needs.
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
    // The count is rebuilt from the senders that remain: two senders, one of them in `users`, give
    // 1. The cast is clamped so that a huge list cannot wrap round to a small number.
    r.count = static_cast<std::uint32_t>(
        std::min<std::size_t>(r.sender_ids.size(), std::numeric_limits<std::uint32_t>::max()));
  }
  // Covers reactions of every key, so one that arrived with a count of 0 is dropped as well.
  std::erase_if(reactions, [](const TimelineReaction& r) { return r.count == 0; });
}

// Runs three passes, by item id, then transaction id, then event id, each on the survivors of the
// one before. A winner takes over the list position of the copy it replaces, so the order of the
// timeline is kept.
std::vector<TimelineItemDto> deduplicate_snapshot_entries(
    std::string_view room_id, std::vector<SnapshotEntry<TimelineItemDto>> entries) {
  using Entry = SnapshotEntry<TimelineItemDto>;
  // The passes choose among the entries by their positions, and their keys point into the
  // entries, which stay in place until the survivors' items are moved out, once, at the end.
  std::vector<std::size_t> kept(entries.size());
  for (std::size_t i = 0; i < kept.size(); ++i) kept[i] = i;
  // Passes 1 and 2: the later copy wins unless a remote one would give way to a local one.
  auto by_key = [&](const std::vector<std::size_t>& in, auto key_of, std::string_view message,
                    bool by_item) {
    std::vector<std::size_t> out;
    out.reserve(in.size());
    std::unordered_map<std::string_view, std::size_t> seen;
    seen.reserve(in.size());
    for (std::size_t index : in) {
      const Entry& e = entries[index];
      const std::string* key = key_of(e);
      if (!key) {
        out.push_back(index);
        continue;
      }
      // The map holds a position in `out`, not an index into `entries`. It therefore stays right
      // after the slot is given to another entry, and a third copy is compared with the current
      // winner.
      auto [it, fresh] = seen.try_emplace(*key, out.size());
      if (fresh) {
        out.push_back(index);
        continue;
      }
      std::size_t& slot = out[it->second];
      const Entry& existing = entries[slot];
      // Two copies of the same kind: the later one wins. Local then remote: the remote one wins.
      // Remote then local: the remote one stays.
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
      // Example: entries 0 (id A, local), 1 (id B) and 2 (id A, remote) first give [0, 1]; entry 2
      // then takes the slot of entry 0, giving [2, 1].
      if (replace) slot = index;
    }
    return out;
  };
  auto pass1 = by_key(
      kept, [](const Entry& e) -> const std::string* { return &e.item_id; },
      "duplicate timeline item removed from UI snapshot", true);
  auto pass2 = by_key(
      pass1,
      [](const Entry& e) -> const std::string* {
        // Entries without a transaction id return null and pass through untouched, so they are
        // never taken for duplicates of one another.
        return e.transaction_id ? &*e.transaction_id : nullptr;
      },
      "duplicate timeline transaction removed from UI snapshot", false);
  // Pass 3: the earlier copy wins unless it is local and the later one remote.
  std::vector<std::size_t> survivors;
  survivors.reserve(pass2.size());
  std::unordered_map<std::string_view, std::size_t> seen;
  seen.reserve(pass2.size());
  for (std::size_t index : pass2) {
    const Entry& e = entries[index];
    if (!e.event_id) {
      survivors.push_back(index);
      continue;
    }
    auto [it, fresh] = seen.try_emplace(*e.event_id, survivors.size());
    if (fresh) {
      survivors.push_back(index);
      continue;
    }
    std::size_t& slot = survivors[it->second];
    const Entry& held = entries[slot];
    // Two remote copies of one event keep the earlier one here, the reverse of the passes above.
    bool replace = held.is_local && !e.is_local;
    base::log::warn(kLog, "duplicate timeline event removed from UI snapshot",
                    {{"room_id", room_id}, {"event_id", std::string_view(*e.event_id)},
                     {"existing_item_id", std::string_view(held.item_id)},
                     optional_field("existing_transaction_id", held.transaction_id),
                     {"existing_is_local", held.is_local},
                     {"duplicate_item_id", std::string_view(e.item_id)},
                     optional_field("duplicate_transaction_id", e.transaction_id),
                     {"duplicate_is_local", e.is_local}, {"replace_existing", replace}});
    if (replace) slot = index;
  }
  std::vector<TimelineItemDto> out;
  out.reserve(survivors.size());
  // An index enters `survivors` at most once, so no item is moved from twice.
  for (std::size_t index : survivors) out.push_back(std::move(entries[index].item));
  return out;
}

}  // namespace matrix_core::ui_services
