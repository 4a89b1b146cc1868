// Small builders of the records the read model stores, with only the fields a test cares about.
#pragma once

#include <optional>
#include <string>

#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/read_model/read_model.hpp"
#include "matrix_core/session/unread_state.hpp"

namespace matrix_core::store::testing {

RoomSummary room(std::string id, std::optional<std::int64_t> latest_ts = std::nullopt);

TimelineMessage message(std::string event_id, std::int64_t ts, std::string body = "hi");

// A local echo that has no event id yet: its ids are its transaction's.
TimelineMessage echo(std::string txn, std::int64_t ts, std::string body = "hi");

TimelineItemDto item(TimelineMessage m);

TimelineItemDto state_item(std::string event_id, std::int64_t ts);

RoomThreadSummary thread(std::string room_id, std::string root,
                         std::optional<std::string> latest_event_id = std::nullopt,
                         std::optional<std::int64_t> latest_ts = std::nullopt);

UnreadMentionMarker marker(std::string room_id, std::string event_id, std::int64_t ts,
                           std::optional<std::string> root = std::nullopt,
                           UnreadMentionKind kind = UnreadMentionKind::Personal);

std::vector<std::string> event_ids(const std::vector<TimelineMessage>& messages);

}  // namespace matrix_core::store::testing
