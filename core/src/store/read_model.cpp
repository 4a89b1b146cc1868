/*
 * Keeps the in-memory view of what has been read and what is still unread, per room and per
 * thread. Read watermarks tie the methods together: marking a thread as read raises its watermark
 * and drops its counts and mentions, and mentions applied later are checked against that
 * watermark, so ones already read do not come back. The const queries look entries up without
 * creating them, while the methods that change a thread's counts or watermark create the room's
 * state on demand.
 */
#include "matrix_core/store/read_model.hpp"

#include <algorithm>
#include <limits>

namespace matrix_core::store {
namespace {

// Compares before adding, so the sum cannot wrap round: with b = 5, an a of max - 5 is still
// added, and max - 4 gives max.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

}  // namespace

// Returns true when the id is not among the remembered ones. The set answers the lookup and the
// queue keeps arrival order; both must hold the same ids. A repeated id does not move to the back,
// and one that has been pushed out counts as new again.
bool RoomReadState::remember_notification(const std::string& event_id) {
  if (!notification_id_set.insert(event_id).second) return false;
  notification_ids.push_back(event_id);
  while (notification_ids.size() > kRememberedNotifications) {
    // The set goes first, since pop_front destroys the string that front() refers to.
    notification_id_set.erase(notification_ids.front());
    notification_ids.pop_front();
  }
  return true;
}

// The later of the two marks wins, as reading the room covers its threads: room 500 and thread 300
// give 500. The result is empty when neither mark exists.
std::optional<std::uint64_t> RoomReadState::watermark_for_thread(
    const std::string& thread_root) const {
  std::optional<std::uint64_t> mark = room_read_watermark;
  if (auto it = thread_read_watermarks.find(thread_root); it != thread_read_watermarks.end()) {
    mark = std::max(mark.value_or(0), it->second);
  }
  return mark;
}

void ReadModel::apply_unread_mentions(const std::string& room_id,
                                      const std::vector<UnreadMentionMarker>& markers) {
  const RoomReadState* state = nullptr;
  if (auto it = room_read_state.find(room_id); it != room_read_state.end()) state = &it->second;
  for (const auto& marker : markers) {
    std::optional<std::uint64_t> mark;
    if (state) {
      mark = marker.thread_root_event_id ? state->watermark_for_thread(*marker.thread_root_event_id)
                                         : state->room_read_watermark;
    }
    // A marker at the mark itself counts as read: with mark 1000, timestamp 1000 is skipped and
    // 1001 kept. The mark is capped at the int64 maximum first, because a larger one would turn
    // negative in the cast and let read mentions through.
    if (mark && marker.origin_server_ts <= static_cast<std::int64_t>(std::min<std::uint64_t>(
                                               *mark, std::numeric_limits<std::int64_t>::max()))) {
      continue;
    }
    // Indexing after the check means a room whose markers are all skipped gets no empty entry.
    unread_mentions[room_id][marker.event_id] = marker;
  }
}

std::vector<UnreadMentionMarker> ReadModel::unread_mention_markers() const {
  std::vector<UnreadMentionMarker> out;
  for (const auto& [room, markers] : unread_mentions) {
    for (const auto& [id, marker] : markers) out.push_back(marker);
  }
  return out;
}

session::ClearedMentionCounts ReadModel::cleared_sdk_mention_counts() const {
  session::ClearedMentionCounts out;
  for (const auto& [room, count] : cleared_mention_counts) {
    if (count != 0) out.emplace(room, count);
  }
  return out;
}

// Undecided means nothing is recorded for the thread, which callers must keep apart from a
// recorded false.
ThreadParticipation ReadModel::thread_participation(const std::string& room_id,
                                                    const std::string& thread_root) const {
  auto room = participation.find(room_id);
  if (room == participation.end()) return ThreadParticipation::Undecided;
  auto thread = room->second.find(thread_root);
  if (thread == room->second.end()) return ThreadParticipation::Undecided;
  return thread->second ? ThreadParticipation::TookPart : ThreadParticipation::DidNotTakePart;
}

// Returns whether the counts moved: false when both additions are zero or the fields they would
// raise are already at the maximum.
bool ReadModel::add_thread_unread(const std::string& room_id, const std::string& thread_root,
                                  ThreadUnreadCounts added) {
  auto& counts = room_read_state[room_id].thread_unread_counts[thread_root];
  ThreadUnreadCounts before = counts;
  counts.unread = saturating_add(counts.unread, added.unread);
  counts.mentions = saturating_add(counts.mentions, added.mentions);
  return counts != before;
}

ThreadUnreadCounts ReadModel::thread_unread(const std::string& room_id,
                                            const std::string& thread_root) const {
  auto room = room_read_state.find(room_id);
  if (room == room_read_state.end()) return {};
  auto it = room->second.thread_unread_counts.find(thread_root);
  return it == room->second.thread_unread_counts.end() ? ThreadUnreadCounts{} : it->second;
}

bool ReadModel::mark_thread_unread_as_read(const std::string& room_id,
                                           const std::string& thread_root, std::uint64_t read_ms) {
  bool changed = false;
  auto& state = room_read_state[room_id];
  // try_emplace leaves an existing mark alone, so it can only rise below: 500 stays for a read at
  // 400 and becomes 700 for one at 700.
  auto [mark, inserted] = state.thread_read_watermarks.try_emplace(thread_root, read_ms);
  if (!inserted && mark->second < read_ms) {
    mark->second = read_ms;
    changed = true;
  }
  changed |= inserted;
  if (auto it = state.thread_unread_counts.find(thread_root);
      it != state.thread_unread_counts.end()) {
    // Erasing an entry whose counts are all zero is not reported as a change.
    changed |= it->second != ThreadUnreadCounts{};
    state.thread_unread_counts.erase(it);
  }
  if (auto room = unread_mentions.find(room_id); room != unread_mentions.end()) {
    // A mention without a thread root compares unequal to any root, so the room's own mentions
    // stay.
    changed |= std::erase_if(room->second, [&](const auto& entry) {
                 return entry.second.thread_root_event_id == thread_root;
               }) > 0;
    if (room->second.empty()) unread_mentions.erase(room);
  }
  return changed;
}

}  // namespace matrix_core::store
