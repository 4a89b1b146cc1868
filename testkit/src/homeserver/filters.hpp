#pragma once
// The filters of /sync and /messages as the client-server API defines them. A list of an event
// filter admits everything when absent and nothing when empty; a `*` in an event type pattern
// stands for any run of characters; the exclusions win over the inclusions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core.hpp"

namespace testkit::hs {

struct EventFilter {
  std::optional<std::vector<std::string>> types;
  std::vector<std::string> not_types;
  std::optional<std::vector<std::string>> senders;
  std::vector<std::string> not_senders;
  // At least 1 when given.
  std::optional<std::uint64_t> limit;

  bool admits(std::string_view type, std::string_view sender) const;
};

// The selection members of an EventFilter or RoomEventFilter object (null: the defaults); 400
// M_INVALID_PARAM when one of them is not of its type.
Result<EventFilter> read_event_filter(const Value& v);

// What /sync follows of a Filter.
struct SyncFilter {
  // The room part.
  std::optional<std::vector<std::string>> rooms;
  std::vector<std::string> not_rooms;
  bool include_leave = false;
  EventFilter timeline;
  // The room part's `ephemeral` filter: receipts and typing notices.
  EventFilter ephemeral;
  // unread_thread_notifications, asked in the timeline or state part.
  bool thread_counts = false;
  EventFilter presence;

  std::size_t timeline_limit() const { return timeline.limit.value_or(10); }
  bool admits_room(const std::string& room_id) const;
};

Result<SyncFilter> read_sync_filter(const Value& filter);

}  // namespace testkit::hs
