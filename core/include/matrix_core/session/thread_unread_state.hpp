// The unread state that unread-state.json keeps for the account: the cleared unread-mention counts
// of the Matrix client library per room, and the unread threads of each room as the read model
// counted them, so that an unread thread reply is still shown after a restart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "matrix_core/session/cleared_mention_counts.hpp"

namespace matrix_core::session {

// One unread thread: its counts, whether the user took part in it (absent: not known yet) and the
// time of its newest counted reply (milliseconds since the epoch, 0 when unknown).
struct StoredThreadUnread {
  std::uint64_t unread = 0;
  std::uint64_t mentions = 0;
  std::optional<bool> participated;
  std::uint64_t latest_ts = 0;

  friend bool operator==(const StoredThreadUnread&, const StoredThreadUnread&) = default;
};

// Room id -> thread root event id -> its unread state.
using StoredThreadUnreads = std::map<std::string, std::map<std::string, StoredThreadUnread>>;

// What is kept of the unread threads: the rooms with the newest replies, and in each room the
// threads with the newest replies.
inline constexpr std::size_t kMaxStoredUnreadRooms = 500;
inline constexpr std::size_t kMaxStoredUnreadThreadsPerRoom = 200;

struct UnreadState {
  ClearedMentionCounts cleared_sdk_mention_counts;
  StoredThreadUnreads thread_unread_counts;

  bool empty() const;
  friend bool operator==(const UnreadState&, const UnreadState&) = default;
};

// Drops the threads without unread replies, then keeps the newest threads of each room and the
// rooms with the newest threads, within the bounds above.
void bound_thread_unreads(StoredThreadUnreads& threads);

}  // namespace matrix_core::session
