// The options of the client's room event requests and the records they answer with, next to
// the endpoints' own answers in mxc/api/events.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "mxc/api/direction.hpp"
#include "mxc/client/receipt_type.hpp"
#include "mxc/client/thread_list_include.hpp"
#include "mxc/types/event.hpp"
#include "mxc/types/ids.hpp"

namespace mxc {

struct MessagesOptions {
  api::Direction dir = api::Direction::Backward;
  // None: from the newest end going back, from the oldest going forward.
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::uint32_t limit = 10;
  // A RoomEventFilter definition.
  std::optional<base::json::Value> filter;
};

struct RelationsOptions {
  // Only relations of this type ("m.thread", "m.annotation", ...), and of those only events of
  // `event_type` (which needs a rel_type).
  std::optional<std::string> rel_type;
  std::optional<std::string> event_type;
  api::Direction dir = api::Direction::Backward;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::uint32_t> limit;
  // Also relations of relations (servers of version 1.10 and later).
  bool recurse = false;
};

struct ThreadsOptions {
  ThreadListInclude include = ThreadListInclude::All;
  std::optional<std::string> from;
  std::optional<std::uint32_t> limit;
};

struct LoadedEvent {
  Event event;
  // Oldest first.
  std::vector<Event> related;
  bool from_cache = false;
};

// POST /read_markers: each marker that is set moves.
struct ReadMarkers {
  std::optional<EventId> fully_read;
  std::optional<EventId> read;
  std::optional<EventId> read_private;
};

}  // namespace mxc
