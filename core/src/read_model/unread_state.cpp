// Read and unread state: pending (optimistic local) reads, unread mention markers filtered by the
// read watermarks, the counters that hide what the client library still counts after a local
// read, and marking a main timeline or a thread read.
#include <algorithm>
#include <limits>

#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/read_model/read_model.hpp"
#include "matrix_core/session/unread_state.hpp"

namespace matrix_core::store {
namespace {

// Largest unsigned value that still converts to a signed timestamp without turning negative.
constexpr std::uint64_t kMaxSigned =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Compares against the room left below the maximum instead of adding first, since the unsigned sum
// would wrap: adding 3 to maximum - 1 gives the maximum, not 1.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// Server event ids start with '$'; anything else is treated as a local id.
bool is_event_id(const std::string& id) {
  return id.starts_with('$');
}

// The newest item that the server knows: a local echo's id is this client's own, and a read
// position or receipt must never name it.
const std::string* last_event_id(const std::vector<TimelineItemDto>& items) {
  // Walks from the newest item back past local echoes. The result points into `items`, so it must
  // be used or copied before the list changes; null means no item has a server id.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const std::string& id = std::visit(
        [](const auto& item) -> const std::string& {
          // Chosen at compile time for each alternative: one with a `message` member gives its id,
          // the other must have an `event`.
          if constexpr (requires { item.message; }) {
            return item.message.event_id;
          } else {
            return item.event.event_id;
          }
        },
        *it);
    if (is_event_id(id)) return &id;
  }
  return nullptr;
}

std::optional<std::string> real_event_id(const std::optional<std::string>& id) {
  return id && is_event_id(*id) ? id : std::nullopt;
}

}  // namespace

// Holds at most one pending read for each timeline; a newer one overwrites the event id. Returns
// false only when the same event was already pending, which lets a caller spot a repeated request.
bool ReadModel::begin_pending_read(TimelineKey key, const std::string& event_id) {
  auto [it, inserted] = pending_reads.try_emplace(std::move(key), event_id);
  if (inserted) return true;
  if (it->second == event_id) return false;
  it->second = event_id;
  return true;
}

bool ReadModel::end_pending_read(const TimelineKey& key, const std::string& event_id) {
  auto it = pending_reads.find(key);
  // The event must still be the pending one. If a read of A finishes after a read of B has begun,
  // ending A leaves B in place.
  if (it == pending_reads.end() || it->second != event_id) return false;
  pending_reads.erase(it);
  return true;
}

bool ReadModel::pending_read_is_current(const TimelineKey& key, const std::string& event_id) const {
  auto it = pending_reads.find(key);
  if (it == pending_reads.end() || it->second != event_id) return false;
  // The read must also still name the newest event; once a later message has arrived, it no longer
  // covers the timeline.
  return latest_timeline_event_id(key) == event_id;
}

// Looks in the stored timeline first, then in the summary of the thread or room. A timeline that
// is empty or holds only local echoes falls through to the summary, whose id is filtered the same
// way.
std::optional<std::string> ReadModel::latest_timeline_event_id(const TimelineKey& key) const {
  if (auto t = timelines.find(key); t != timelines.end()) {
    if (const auto* id = last_event_id(t->second.items)) return *id;
  }
  // A thread key ends in this branch. It never falls back to the room's latest event, which may
  // belong to another timeline.
  if (const auto* root = key.thread_root_event_id()) {
    auto entry = thread_lists.find(key.room_id());
    if (entry == thread_lists.end()) return std::nullopt;
    auto summary = entry->second.summaries.find(*root);
    if (summary == entry->second.summaries.end()) return std::nullopt;
    return real_event_id(summary->second.latest_event_id);
  }
  auto room = rooms.find(key.room_id());
  if (room == rooms.end()) return std::nullopt;
  return real_event_id(room->second.latest_event_id);
}

// Stores the markers that lie after what has been read. The result tells whether a new marker was
// added; refreshing one already stored does not count.
bool ReadModel::apply_unread_mentions(const std::string& room_id,
                                      std::vector<UnreadMentionMarker> markers) {
  if (markers.empty()) return false;
  const ThreadListEntry* entry = nullptr;
  if (auto it = thread_lists.find(room_id); it != thread_lists.end()) entry = &it->second;
  // No thread list or no watermark counts as 0. The cap keeps the cast in the comparison below
  // from giving a negative number.
  std::uint64_t room_mark =
      std::min(entry ? entry->room_read_watermark.value_or(0) : 0, kMaxSigned);
  bool added = false;
  auto& stored = unread_mentions[room_id];
  for (auto& marker : markers) {
    std::uint64_t mark = room_mark;
    if (entry && marker.thread_root_event_id) {
      auto t = entry->thread_read_watermarks.find(*marker.thread_root_event_id);
      if (t != entry->thread_read_watermarks.end()) {
        // The thread's watermark can only raise the limit above the room's. With the room read to
        // 1000 and a thread to 3000, a marker at 2500 is dropped in that thread but kept in the
        // main timeline.
        mark = std::min(std::max(mark, t->second), kMaxSigned);
      }
    }
    // A marker exactly at the watermark counts as read.
    if (marker.origin_server_ts <= static_cast<std::int64_t>(mark)) continue;
    // Copied first, because the marker that owns this id is moved in the same call.
    std::string id = marker.event_id;
    added |= stored.insert_or_assign(std::move(id), std::move(marker)).second;
  }
  // The lookup above may have created an empty entry for the room; it is removed again when no
  // marker got through, so rooms without markers have no entry.
  if (stored.empty()) unread_mentions.erase(room_id);
  return added;
}

std::vector<UnreadMentionMarker> ReadModel::unread_mention_markers() const {
  std::vector<UnreadMentionMarker> out;
  for (const auto& [room, markers] : unread_mentions) {
    for (const auto& [id, marker] : markers) out.push_back(marker);
  }
  return out;
}

// Puts saved markers back without checking them against the watermarks, replacing a stored marker
// that has the same event id.
void ReadModel::restore_unread_mentions(std::vector<UnreadMentionMarker> markers) {
  for (auto& marker : markers) {
    auto& room = unread_mentions[marker.room_id];
    std::string id = marker.event_id;
    room.insert_or_assign(std::move(id), std::move(marker));
  }
}

// Rooms with a zero counter are left out, and the matching restore skips zeros too, so it neither
// creates an entry for such a room nor resets a counter already there.
session::ClearedMentionCounts ReadModel::cleared_sdk_mention_counts() const {
  session::ClearedMentionCounts out;
  for (const auto& [room, entry] : thread_lists) {
    if (entry.cleared_mention_count != 0) out.emplace(room, entry.cleared_mention_count);
  }
  return out;
}

void ReadModel::restore_cleared_sdk_mention_counts(session::ClearedMentionCounts counts) {
  for (const auto& [room, count] : counts) {
    if (count != 0) thread_lists[room].cleared_mention_count = count;
  }
}

// Gathers the unread state of each thread from three places: the counts, the latest timestamps and
// the participation map. An unknown participation stays nullopt, and a missing timestamp becomes
// 0, which restore_thread_unreads reads as none.
session::StoredThreadUnreads ReadModel::stored_thread_unreads() const {
  session::StoredThreadUnreads out;
  for (const auto& [room, entry] : thread_lists) {
    for (const auto& [root, counts] : entry.thread_unread_counts) {
      if (counts.unread == 0 && counts.mentions == 0) continue;
      auto ts = entry.thread_unread_latest_ts.find(root);
      out[room].emplace(
          root, session::StoredThreadUnread{
                    .unread = counts.unread,
                    .mentions = counts.mentions,
                    .participated = thread_participation(room, root),
                    .latest_ts = ts == entry.thread_unread_latest_ts.end() ? 0 : ts->second});
    }
  }
  return out;
}

void ReadModel::restore_thread_unreads(const session::StoredThreadUnreads& threads) {
  for (const auto& [room, stored] : threads) {
    for (const auto& [root, thread] : stored) {
      if (thread.unread == 0 && thread.mentions == 0) continue;
      auto& entry = thread_lists[room];
      ThreadUnreadCounts counts{.unread = thread.unread, .mentions = thread.mentions};
      // Counts already present win over the saved ones. The thread is then skipped as a whole, so
      // a saved timestamp or participation is not mixed with newer counts.
      if (!entry.thread_unread_counts.try_emplace(root, counts).second) continue;
      if (thread.latest_ts != 0) entry.thread_unread_latest_ts.try_emplace(root, thread.latest_ts);
      if (thread.participated) participation[room].try_emplace(root, *thread.participated);
    }
  }
}

std::map<std::string, std::set<std::string>> ReadModel::unread_threads_of_unknown_participation()
    const {
  std::map<std::string, std::set<std::string>> out;
  for (const auto& [room, entry] : thread_lists) {
    for (const auto& [root, counts] : entry.thread_unread_counts) {
      // The optional is tested for having a value, so a thread known to be without participation
      // is skipped as well. Threads that have only mentions are not listed.
      if (counts.unread == 0 || thread_participation(room, root)) continue;
      out[room].insert(root);
    }
  }
  return out;
}

// Zeroes the room's counts and remembers them as cleared counters. With 5 unread, the first call
// stores 5; a second call sees 0 and leaves the 5 standing. The result is true if a count, a
// counter, the agent unread state or a marker changed.
bool ReadModel::mark_main_unread_as_read(const std::string& room_id) {
  ThreadUnreadCounts seen;
  if (auto room = rooms.find(room_id); room != rooms.end()) {
    seen = {room->second.unread_count, room->second.unread_mention_count};
    room->second.unread_count = 0;
    room->second.unread_mention_count = 0;
  }
  bool changed = seen != ThreadUnreadCounts{};
  // A stored count of 0 is either the library's own 0 (its counter was reset then) or an earlier
  // local read whose counter still hides what the library reports: either way the counter stays,
  // so that reading a room twice before the next batch does not bring its old count back.
  auto& entry = thread_lists[room_id];
  if (seen.unread != 0) {
    changed |= entry.cleared_unread_count != seen.unread;
    entry.cleared_unread_count = seen.unread;
  }
  if (seen.mentions != 0) {
    changed |= entry.cleared_mention_count != seen.mentions;
    entry.cleared_mention_count = seen.mentions;
  }
  changed |= clear_agent_unread(TimelineKey::main(room_id));
  if (auto markers = unread_mentions.find(room_id); markers != unread_mentions.end()) {
    // Only markers without a thread root go; those in threads wait for mark_thread_unread_as_read.
    changed |= std::erase_if(markers->second,
                             [](const auto& m) { return !m.second.thread_root_event_id; }) > 0;
    if (markers->second.empty()) unread_mentions.erase(markers);
  }
  return changed;
}

bool ReadModel::mark_thread_unread_as_read(const std::string& room_id,
                                           const std::string& thread_root, std::uint64_t read_ms) {
  std::uint64_t library_mentions = 0;
  if (auto room = rooms.find(room_id); room != rooms.end()) {
    library_mentions = room->second.unread_mention_count;
  }
  auto& entry = thread_lists[room_id];
  std::uint64_t thread_mentions = 0;
  auto counts = entry.thread_unread_counts.find(thread_root);
  if (counts != entry.thread_unread_counts.end()) thread_mentions = counts->second.mentions;
  entry.cleared_mention_count =
      std::min(library_mentions, saturating_add(entry.cleared_mention_count, thread_mentions));

  // The watermark only moves forward: after a read at 3000, a late call with 2000 leaves 3000.
  auto [mark, inserted] = entry.thread_read_watermarks.try_emplace(thread_root, read_ms);
  if (!inserted) mark->second = std::max(mark->second, read_ms);

  bool changed = false;
  // Removing the counts or a marker makes the result true; a raised watermark alone does not.
  if (counts != entry.thread_unread_counts.end()) {
    entry.thread_unread_counts.erase(counts);
    changed = true;
  }
  entry.thread_unread_latest_ts.erase(thread_root);
  if (auto markers = unread_mentions.find(room_id); markers != unread_mentions.end()) {
    changed |= std::erase_if(markers->second, [&](const auto& m) {
                 // A main timeline marker has no root, and an empty optional never equals a
                 // string, so it stays.
                 return m.second.thread_root_event_id == thread_root;
               }) > 0;
    if (markers->second.empty()) unread_mentions.erase(markers);
  }
  return changed;
}

// Joins threads that have unread counts with threads that have an unread agent turn.
std::vector<std::string> ReadModel::unread_thread_root_event_ids(const std::string& room_id) const {
  std::vector<std::string> out;
  if (auto entry = thread_lists.find(room_id); entry != thread_lists.end()) {
    for (const auto& [root, counts] : entry->second.thread_unread_counts) {
      if (counts.unread != 0 || counts.mentions != 0) out.push_back(root);
    }
  }
  for (const auto& [key, turn] : unread_agent_turns) {
    if (key.room_id() != room_id) continue;
    if (const auto* root = key.thread_root_event_id()) out.push_back(*root);
  }
  // A thread may come from both sources, and std::unique removes only neighbours that are equal,
  // so the list has to be sorted first.
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Three answers: true, false, or nullopt when nothing is recorded. Callers that test only the
// optional are asking whether the answer is known, not whether it is yes.
std::optional<bool> ReadModel::thread_participation(const std::string& room_id,
                                                    const std::string& thread_root) const {
  auto room = participation.find(room_id);
  if (room == participation.end()) return std::nullopt;
  auto thread = room->second.find(thread_root);
  if (thread == room->second.end()) return std::nullopt;
  return thread->second;
}

// Creates the room and thread entries when missing, even if nothing is added. Returns false when
// the counts stay the same, which includes adding to a count already at its maximum.
bool ReadModel::add_thread_unread(const std::string& room_id, const std::string& thread_root,
                                  ThreadUnreadCounts added) {
  auto& counts = thread_lists[room_id].thread_unread_counts[thread_root];
  ThreadUnreadCounts before = counts;
  counts.unread = saturating_add(counts.unread, added.unread);
  counts.mentions = saturating_add(counts.mentions, added.mentions);
  return counts != before;
}

// Looks up without creating entries; an unknown room or thread reads as zero counts.
ThreadUnreadCounts ReadModel::thread_unread(const std::string& room_id,
                                            const std::string& thread_root) const {
  auto entry = thread_lists.find(room_id);
  if (entry == thread_lists.end()) return {};
  auto it = entry->second.thread_unread_counts.find(thread_root);
  return it == entry->second.thread_unread_counts.end() ? ThreadUnreadCounts{} : it->second;
}

}  // namespace matrix_core::store
