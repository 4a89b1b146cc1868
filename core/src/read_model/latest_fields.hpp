// The latest-message fields that room summaries and thread summaries share, set from a message.
#pragma once

#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/read_model/timeline_items.hpp"

namespace matrix_core::store {

// Everything but the body, which rooms keep as sent and threads with mentions rendered.
template <class Summary>
void set_latest_from_message(Summary& s, const TimelineMessage& m, bool own) {
  s.latest_event_id = m.event_id;
  s.latest_preview = message_preview(m);
  s.latest_sender = m.sender;
  s.latest_sender_display_name = m.sender_display_name;
  s.latest_is_own = own;
  s.latest_mentions_room = m.mentions && m.mentions->room;
  s.latest_send_state = m.send_state;
  s.latest_send_state_retryable = m.send_state_retryable;
  s.latest_ts = m.origin_server_ts;
}

// What a thread root shown at the top of its thread takes over from the same message in the
// thread's live timeline: its content, edits, relations, reactions, send state and schedule relay
// claim. Defined in live_root_fields.cpp, as assigning each nested record generates its copy.
void copy_live_root_fields(const TimelineMessage& live, TimelineMessage& root);

}  // namespace matrix_core::store
