// StateChange: what one commit of the account state changed, as the change feed carries it.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace matrix_core::store {

// Room summaries changed: these rooms, or the whole list (its readiness) when the list is empty.
struct RoomsChanged {
  std::vector<std::string> room_ids;
  friend bool operator==(const RoomsChanged&, const RoomsChanged&) = default;
};

// What a timeline commit changed.
enum class TimelineChangeKind {
  // The items (a snapshot, a merge after gap recovery, or the items' displays).
  Items,
  // Only the pagination state.
  Pagination,
};

// A room's main timeline (no thread root) or one of its threads changed.
struct TimelineChanged {
  std::string room_id;
  std::optional<std::string> thread_root_event_id;
  TimelineChangeKind kind = TimelineChangeKind::Items;
  friend bool operator==(const TimelineChanged&, const TimelineChanged&) = default;
};

// A room's thread lists (summaries, pagination, previews) changed.
struct ThreadsChanged {
  std::string room_id;
  friend bool operator==(const ThreadsChanged&, const ThreadsChanged&) = default;
};

// A room's members changed.
struct MembersChanged {
  std::string room_id;
  friend bool operator==(const MembersChanged&, const MembersChanged&) = default;
};

// The unread state of these rooms changed: their summaries and their thread lists show it.
struct UnreadChanged {
  std::vector<std::string> room_ids;
  friend bool operator==(const UnreadChanged&, const UnreadChanged&) = default;
};

using StateChange = std::variant<RoomsChanged, TimelineChanged, ThreadsChanged, MembersChanged,
                                 UnreadChanged>;

}  // namespace matrix_core::store
