// ReadModel: the in-memory model the UI is fed from. It holds the readiness flags that the sync
// loop and the room list set, and the local unread state that the homeserver cannot supply: per
// room the read watermarks, the unread counts per thread with the notifications already counted,
// the unread mention markers, the cleared mention counts and what is known of the user's
// participation in threads. Rooms, timelines and members join it as their streams are built. It
// has no lock of its own: its owner keeps it behind a mutex.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "matrix_core/session/unread_state.hpp"

namespace matrix_core::store {

struct ThreadUnreadCounts {
  std::uint64_t unread = 0;
  std::uint64_t mentions = 0;
  friend bool operator==(const ThreadUnreadCounts&, const ThreadUnreadCounts&) = default;
};

// The notifications of a room already counted, oldest first, at most kRememberedNotifications.
inline constexpr std::size_t kRememberedNotifications = 4096;

struct RoomReadState {
  std::optional<std::uint64_t> room_read_watermark;
  std::map<std::string, std::uint64_t> thread_read_watermarks;
  std::map<std::string, ThreadUnreadCounts> thread_unread_counts;
  std::deque<std::string> notification_ids;
  std::unordered_set<std::string> notification_id_set;

  // Remembers the notification; false when it was remembered already.
  bool remember_notification(const std::string& event_id);
  // The larger of the thread's and the room's watermark, whichever exist.
  std::optional<std::uint64_t> watermark_for_thread(const std::string& thread_root) const;
};

enum class ThreadParticipation { TookPart, DidNotTakePart, Undecided };

struct ReadModel {
  std::optional<std::string> own_user_id;
  // Set by the first successful sync response of the current sync loop.
  bool first_sync_done = false;
  // Set whenever a batch of room summaries is stored.
  bool rooms_ready = false;
  // Set by the room-list stream once it has delivered its first list.
  bool room_list_ready = false;

  std::map<std::string, RoomReadState> room_read_state;
  // Room -> event id -> marker.
  std::map<std::string, std::map<std::string, UnreadMentionMarker>> unread_mentions;
  // Room -> the mention count of the server that the user cleared by reading; no zeros.
  std::map<std::string, std::uint64_t> cleared_mention_counts;
  // Room -> thread root -> whether the user took part.
  std::map<std::string, std::map<std::string, bool>> participation;

  // Adds the markers that are later than the room's or the marker's thread's read watermark.
  void apply_unread_mentions(const std::string& room_id,
                             const std::vector<UnreadMentionMarker>& markers);
  std::vector<UnreadMentionMarker> unread_mention_markers() const;
  session::ClearedMentionCounts cleared_sdk_mention_counts() const;
  ThreadParticipation thread_participation(const std::string& room_id,
                                           const std::string& thread_root) const;
  // Adds to the thread's counts (saturating); true when they changed.
  bool add_thread_unread(const std::string& room_id, const std::string& thread_root,
                         ThreadUnreadCounts added);
  ThreadUnreadCounts thread_unread(const std::string& room_id,
                                   const std::string& thread_root) const;
  // Raises the thread's watermark to `read_ms`, clears its counts and its mention markers; true
  // when anything changed.
  bool mark_thread_unread_as_read(const std::string& room_id, const std::string& thread_root,
                                  std::uint64_t read_ms);
};

}  // namespace matrix_core::store
