// The unread threads of each room as the read model counted them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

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

}  // namespace matrix_core::session
