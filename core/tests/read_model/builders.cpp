// The record builders declared in builders.hpp, compiled once for the read model's tests.
#include "builders.hpp"

namespace matrix_core::store::testing {

RoomSummary room(std::string id, std::optional<std::int64_t> latest_ts) {
  RoomSummary s;
  s.room_id = std::move(id);
  s.membership = "join";
  s.latest_ts = latest_ts;
  return s;
}

// The room id is fixed to "!r:x", whichever timeline a test stores the message in. Item id and
// event id are the same, so a lookup by either finds it.
TimelineMessage message(std::string event_id, std::int64_t ts, std::string body) {
  TimelineMessage m;
  m.item_id = event_id;
  m.event_id = event_id;
  m.render_key = "event:" + event_id;
  m.room_id = "!r:x";
  m.sender = "@a:x";
  m.origin_server_ts = m.display_order_ts = ts;
  m.event_type = "m.room.message";
  m.msgtype = "m.text";
  m.body = std::move(body);
  return m;
}

// Built on message(), so the transaction id also fills the event id and item id. The render key is
// then overwritten: "t1" gives "local:t1" instead of "event:t1".
TimelineMessage echo(std::string txn, std::int64_t ts, std::string body) {
  TimelineMessage m = message(txn, ts, std::move(body));
  m.render_key = "local:" + txn;
  m.transaction_id = txn;
  m.send_state = MessageSendState::Sending;
  m.is_own = true;
  return m;
}

TimelineItemDto item(TimelineMessage m) {
  return timeline_item::Message{std::move(m)};
}

// Only ids, time and type are set; room and sender keep their defaults. The assignment runs right
// to left, so the item id is copied from the event id after the move.
TimelineItemDto state_item(std::string event_id, std::int64_t ts) {
  TimelineStateEvent e;
  e.item_id = e.event_id = std::move(event_id);
  e.origin_server_ts = ts;
  e.event_type = "m.room.member";
  return timeline_item::StateEvent{std::move(e)};
}

RoomThreadSummary thread(std::string room_id, std::string root,
                         std::optional<std::string> latest_event_id,
                         std::optional<std::int64_t> latest_ts) {
  RoomThreadSummary s;
  s.room_id = std::move(room_id);
  s.thread_root_event_id = std::move(root);
  s.latest_event_id = std::move(latest_event_id);
  s.latest_ts = latest_ts;
  // Reads the stored field because the parameter has been moved from by now. An id of "$r" gives
  // the body "reply $r"; without a latest event the body stays unset.
  if (s.latest_event_id) s.latest_body = "reply " + *s.latest_event_id;
  return s;
}

// Designated initializers must follow the order in which the marker declares its fields, so
// reordering that struct breaks this builder at compile time.
UnreadMentionMarker marker(std::string room_id, std::string event_id, std::int64_t ts,
                           std::optional<std::string> root, UnreadMentionKind kind) {
  return UnreadMentionMarker{.room_id = std::move(room_id),
                             .event_id = std::move(event_id),
                             .origin_server_ts = ts,
                             .thread_root_event_id = std::move(root),
                             .kind = kind};
}

// Keeps the order and any duplicates of the input, so tests can check both with one comparison.
std::vector<std::string> event_ids(const std::vector<TimelineMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.event_id);
  return out;
}

}  // namespace matrix_core::store::testing
