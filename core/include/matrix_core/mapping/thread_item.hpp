// The thread summary under a thread root in a room timeline: its reply count and its newest reply
// (from the timeline's own thread summary, else from the thread event the homeserver attached to
// the root).
#pragma once

#include <optional>
#include <string_view>

#include "matrix_core/dto/thread_summary.hpp"
#include "matrix_core/mapping/event_preview.hpp"
#include "mxc/ui/timeline_item.hpp"

namespace matrix_core::mapping {

std::optional<RoomLatestPreview> thread_newest_reply_record(const mxc::ui::EventItem& item,
                                                            const trust::SenderTrustPolicy& policy);
std::optional<RoomThreadSummary> thread_summary_from_item(std::string_view room_id,
                                                          const mxc::ui::EventItem& item,
                                                          const trust::SenderTrustPolicy& policy);

// The display-order time of an item: a local echo's queue time, else its timestamp.
std::int64_t item_display_ts(const mxc::ui::EventItem& item);

}  // namespace matrix_core::mapping
