// Focused timelines: a room's (or one thread's) timeline opened around one event, paginated on
// its own. Its snapshot for the front end joins its items to the live timeline's once the two
// meet, so that the user scrolls from the focused event down to the newest messages in one list.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "matrix_core/dto/timeline_fwd.hpp"

namespace mxc::ui {
class Timeline;
}  // namespace mxc::ui

namespace matrix_core::ui_services {

// One opening of a focused timeline; at most one per room. `focus_id` tells openings apart:
// requests of an earlier opening find the timeline expired. Its special members are defined with
// the timeline records, in its source.
struct FocusedTimeline {
  FocusedTimeline();
  FocusedTimeline(const FocusedTimeline&);
  FocusedTimeline(FocusedTimeline&&) noexcept;
  FocusedTimeline& operator=(const FocusedTimeline&);
  FocusedTimeline& operator=(FocusedTimeline&&) noexcept;
  ~FocusedTimeline();

  std::uint64_t focus_id = 0;
  // The front end's number of the request that opened it: only a later request replaces it.
  std::uint64_t request_id = 0;
  std::string target_event_id;
  std::optional<std::string> thread_root_event_id;
  // Its items in order, as prepared by the facade.
  std::vector<TimelineItemDto> items;
  bool is_back_paginating = false;
  bool has_reached_start = false;
  bool is_forward_paginating = false;
  bool has_reached_end = false;
  std::optional<std::string> back_pagination_error;
  std::optional<std::string> forward_pagination_error;
  // Why it cannot be joined to the live timeline, once known.
  std::optional<std::string> bridge_error;
  // The library's timeline behind it, released with it.
  std::shared_ptr<mxc::ui::Timeline> timeline;
};

struct BridgedItems {
  BridgedItems();
  BridgedItems(BridgedItems&&) noexcept;
  BridgedItems& operator=(BridgedItems&&) noexcept;
  ~BridgedItems();

  std::vector<TimelineItemDto> items;
  bool bridged = false;
};

// The focused items without repeats (the newest copy of each event stays, in focused order),
// followed, when the lists share an event, by the live items not among them, all in timeline
// order.
BridgedItems bridge_focused_timeline_items(std::vector<TimelineItemDto> focused,
                                           const std::vector<TimelineItemDto>& live);

// The snapshot of a focused timeline over the live snapshot of its room or thread; logs its
// diagnostics (repeated ids, neighbours that render alike) at debug level.
FocusedTimelineSnapshotDto focused_timeline_snapshot_of(const std::string& room_id,
                                                        const FocusedTimeline& focused,
                                                        const TimelineSnapshotDto& live);

// SipHash-1-3 with both keys zero, over the bytes and one 0xFF: the same in every run.
std::uint64_t render_body_hash(std::string_view body);

}  // namespace matrix_core::ui_services
