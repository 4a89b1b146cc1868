// Timelines: the items of every open timeline as the front end shows them. A write gives local
// echoes a stable place and render key, carries failed echoes' timestamps forward, keeps thread
// previews of main-timeline messages, fills reply summaries and, for the main timeline, refreshes
// the room's latest message; each writer reports whether the room summary changed.
#include <algorithm>
#include <limits>
#include <utility>

#include "matrix_core/orderings/read_model_orderings.hpp"
#include "matrix_core/read_model/read_model.hpp"
#include "matrix_core/read_model/timeline_items.hpp"
#include "read_model/latest_fields.hpp"

namespace matrix_core::store {
namespace {

// Gives null for a state event, so each caller tests the pointer and skips items that carry no
// message. The pointer refers into the item itself: a write through it changes the list, and it
// dies when the list is replaced.
TimelineMessage* as_message(TimelineItemDto& item) {
  auto* m = std::get_if<timeline_item::Message>(&item);
  return m ? &m->message : nullptr;
}
const TimelineMessage* as_message(const TimelineItemDto& item) {
  const auto* m = std::get_if<timeline_item::Message>(&item);
  return m ? &m->message : nullptr;
}

// Works for messages and state events alike. An item that is not a message must hold a StateEvent,
// since std::get throws on any other alternative.
const std::string& item_event_id(const TimelineItemDto& item) {
  if (const auto* m = as_message(item)) return m->event_id;
  return std::get<timeline_item::StateEvent>(item).event.event_id;
}

// The render key decides whether a message is a local echo; its event id plays no part.
// apply_local_display_order overwrites render keys, so the test has to run on the key the message
// arrived with.
bool is_local(const TimelineMessage& m) {
  return m.render_key.size() >= 6 && m.render_key.starts_with("local:");
}

// A failed send that may still be retried does not count here; only a failure with no retry left
// does.
bool failed_final(const TimelineMessage& m) {
  return m.send_state == MessageSendState::Failed && !m.send_state_retryable;
}

// Same message by item id or event id only: what failed echoes and previews are matched by.
bool same_by_ids(const TimelineMessage& a, const TimelineMessage& b) {
  return a.item_id == b.item_id || a.event_id == b.event_id;
}

// A room summary copy before a write, to tell whether the write changed it.
class SummaryChange {
 public:
  // Keeps references to the live map and to the id, so both must outlive this object. Only the
  // summary is copied, which lets changed() compare the state before the write with whatever the
  // map holds afterwards.
  SummaryChange(const std::unordered_map<std::string, RoomSummary>& rooms, const std::string& id)
      : rooms_(rooms), id_(id) {
    if (auto it = rooms.find(id); it != rooms.end()) before_ = it->second;
  }
  bool changed() const {
    auto it = rooms_.find(id_);
    // A room missing now counts as changed only if it was there before; missing both times is no
    // change.
    if (it == rooms_.end()) return before_.has_value();
    return !before_ || !same_record(*before_, it->second);
  }

 private:
  const std::unordered_map<std::string, RoomSummary>& rooms_;
  const std::string& id_;
  std::optional<RoomSummary> before_;
};

// The entry's items become `items`; the replaced ones are retired when the model keeps them.
void replace_items(ReadModel& model, TimelineEntry& entry, std::vector<TimelineItemDto> items) {
  // The old vector moves whole into retired_items, so its items stay alive after the write. An
  // empty list is not retired.
  if (model.retire_replaced_items && !entry.items.empty()) {
    model.retired_items.push_back(std::exchange(entry.items, std::move(items)));
  } else {
    entry.items = std::move(items);
  }
}

// Goes over new items or plain messages alike, as message_of turns an element into a message
// pointer or null. When the stored and the incoming copy have both failed for good, the earlier
// timestamp wins: stored 1000 and incoming 5000 give 1000, so rewriting the failed echo does not
// make it look newer.
template <class Items, class MessageOf>
void keep_failed_echo_timestamps(const std::vector<TimelineItemDto>& stored, Items& incoming,
                                 MessageOf message_of) {
  for (auto& item : incoming) {
    TimelineMessage* m = message_of(item);
    if (!m || !failed_final(*m)) continue;
    for (const auto& s : stored) {
      const auto* old = as_message(s);
      if (!old || !same_by_ids(*old, *m)) continue;
      if (failed_final(*old))
        m->origin_server_ts = std::min(m->origin_server_ts, old->origin_server_ts);
      // The first stored match settles it, even when that copy had not failed and the timestamp
      // stays as it came.
      break;
    }
  }
}

// Gives one incoming message its place, from the first source that has one: the stored copy, then
// a pending record, then, for a local echo only, a new order. A remote message with neither source
// is left as it came. It reads entry.items, so it must run before those items are replaced.
void apply_local_display_order(TimelineEntry& entry, TimelineMessage& m) {
  // Taken first because the render key may be replaced below, after which the message could no
  // longer be told apart as local or remote.
  bool local = is_local(m);
  auto& pending = entry.pending_local_display_orders;
  // A match on any one id is enough, since the ids of a message may differ between its copies. The
  // transaction id takes part only when the message has one.
  auto record =
      std::find_if(pending.begin(), pending.end(), [&](const PendingLocalDisplayOrder& p) {
        return p.item_ids.contains(m.item_id) || p.event_ids.contains(m.event_id) ||
               (m.transaction_id && p.transaction_ids.contains(*m.transaction_id));
      });
  const TimelineMessage* stored = nullptr;
  for (const auto& item : entry.items) {
    const auto* old = as_message(item);
    if (old && same_message(*old, m)) {
      stored = old;
      break;
    }
  }
  // The stored copy wins over the record. Its render key and order fields are taken together, so
  // the message keeps both its place and its identity on screen.
  if (stored && stored->local_display_order) {
    m.render_key = stored->render_key;
    m.local_display_order = stored->local_display_order;
    m.display_order_ts = stored->display_order_ts;
    m.local_origin = stored->local_origin;
    // Without a record, a remote message is finished once it has the stored place. A local echo
    // gets a new record, so that a later copy can still be matched when no stored item matches it.
    if (record == pending.end()) {
      if (local)
        pending.push_back(PendingLocalDisplayOrder::from_message(m, *m.local_display_order));
      return;
    }
  } else if (record == pending.end()) {
    if (!local) return;
    // The sequence number tells echoes with equal timestamps apart: two sent at 1000 become (1000,
    // 7) and (1000, 8) when the next number is 7.
    LocalDisplayOrder order{m.origin_server_ts, entry.next_local_sequence};
    // At its largest value the sequence stays put, as wrapping to 0 would give a new echo a lower
    // number than the older ones.
    if (entry.next_local_sequence != std::numeric_limits<std::uint64_t>::max()) {
      ++entry.next_local_sequence;
    }
    m.local_display_order = order;
    m.display_order_ts = m.origin_server_ts;
    m.local_origin = true;
    pending.push_back(PendingLocalDisplayOrder::from_message(m, order));
    return;
  } else {
    // No stored copy with an order exists, so the record alone carries the echo's place and render
    // key over to this message.
    m.render_key = record->render_key;
    m.local_display_order = record->display_order;
    m.display_order_ts = record->display_order_ts;
    m.local_origin = true;
  }
  // Each path without a record has returned by now, so `record` can be dereferenced from here on.
  // Removal overwrites it with the last record, which means the order of pending records is not
  // kept.
  if (!local) {
    // The remote echo: the record's work is done.
    *record = std::move(pending.back());
    pending.pop_back();
    return;
  }
  // The record collects the ids of each local copy. If an echo first seen as item A comes back as
  // item B with the same transaction id, B is added, and a later message that carries only B still
  // matches.
  record->item_ids.insert(m.item_id);
  record->event_ids.insert(m.event_id);
  if (m.transaction_id) record->transaction_ids.insert(*m.transaction_id);
}

// A remote message takes a local display order only from a stored copy that has one or from a
// pending record: while the entry has neither, only local echoes need the lookups (which walk the
// stored items for each message).
template <class Messages, class MessageOf>
void apply_local_display_orders(TimelineEntry& entry, Messages& incoming, MessageOf message_of) {
  // Computed once, as the loop changes the incoming messages and the pending records but not the
  // stored items.
  const bool stored_orders = std::ranges::any_of(entry.items, [](const TimelineItemDto& item) {
    const auto* m = as_message(item);
    return m && m->local_display_order;
  });
  for (auto& item : incoming) {
    TimelineMessage* m = message_of(item);
    if (!m) continue;
    // The pending list is tested anew for each message, because an echo earlier in the same batch
    // may just have added a record that a later message needs.
    if (!stored_orders && entry.pending_local_display_orders.empty() && !is_local(*m)) continue;
    apply_local_display_order(entry, *m);
  }
}

void apply_local_display_orders(TimelineEntry& entry, std::vector<TimelineItemDto>& items) {
  apply_local_display_orders(entry, items, [](TimelineItemDto& i) { return as_message(i); });
}

void apply_local_display_orders(TimelineEntry& entry, std::vector<TimelineMessage>& messages) {
  apply_local_display_orders(entry, messages, [](TimelineMessage& m) { return &m; });
}

}  // namespace

// State events are dropped before the window is cut, so the limit counts messages only, unlike in
// get_timeline_snapshot. The agent turn status is put on the returned copies and the stored items
// stay as they are.
std::vector<TimelineMessage> ReadModel::get_timeline(const std::string& room_id,
                                                     std::optional<std::size_t> limit) const {
  auto entry = timelines.find(TimelineKey::main(room_id));
  if (entry == timelines.end()) return {};
  auto messages = timeline_messages(entry->second.items);
  auto out = timeline_window<TimelineMessage>(messages, limit);
  for (auto& m : out) {
    if (m.thread_summary) apply_agent_turn_status_to_thread(*m.thread_summary);
  }
  return out;
}

// True as soon as an entry exists, even one without items: set_timeline_pagination alone creates
// one.
bool ReadModel::has_main_timeline(const std::string& room_id) const {
  return timelines.contains(TimelineKey::main(room_id));
}

bool ReadModel::has_thread_timeline(const std::string& room_id,
                                    const std::string& thread_root) const {
  return timelines.contains(TimelineKey::thread(room_id, thread_root));
}

void ReadModel::clear_timeline_gap(const TimelineKey& key) {
  if (auto it = timelines.find(key); it != timelines.end()) it->second.gap_marker.reset();
}

// Walks back from the last item to the newest message that is not a notice; with notices or state
// events only, the room keeps its latest message. It takes the items in the order given, and
// set_timeline_items calls it before sorting them for display and before moving them away.
void ReadModel::update_room_latest_from_timeline(const std::string& room_id,
                                                 const std::vector<TimelineItemDto>& items) {
  const TimelineMessage* candidate = nullptr;
  bool any_message = false;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const auto* m = as_message(*it);
    if (!m) continue;
    any_message = true;
    if (m->msgtype != "m.notice") {
      candidate = m;
      break;
    }
  }
  if (!any_message || !candidate) return;
  auto room = rooms.find(room_id);
  if (room == rooms.end()) return;
  RoomSummary& s = room->second;
  const auto& l = s.latest_event_id;
  const auto& t = s.latest_ts;
  bool is_l = l && *l == candidate->event_id;
  // A message that failed for good does not displace an older latest message: with latest_ts 1000,
  // a failed echo at 2000 is ignored. If it already is the latest message, it goes on to be
  // refreshed.
  if (failed_final(*candidate) && !is_l && t && *t < candidate->origin_server_ts) return;
  bool update = !l;
  if (!update) {
    // When the current latest event is a notice in this list, the candidate replaces it even if it
    // is older.
    update = std::ranges::any_of(items, [&](const TimelineItemDto& item) {
      const auto* m = as_message(item);
      return m && m->event_id == *l && m->msgtype == "m.notice";
    });
  }
  // Otherwise the candidate must be newer, or be the same event, whose content may have changed.
  // With latest_ts 5000, a different message at 4000 changes nothing.
  update = update || !t || candidate->origin_server_ts > *t || is_l;
  if (!update) return;
  set_latest_from_message(s, *candidate, own_message(*candidate));
  s.latest_body = candidate->body;
}

// Replaces the whole main timeline. Everything worth keeping from the old items (failed
// timestamps, thread previews, display places) has to be copied into the new ones before
// replace_items runs near the end.
bool ReadModel::set_timeline_items(const std::string& room_id, std::vector<TimelineItemDto> items) {
  SummaryChange change(rooms, room_id);
  const TimelineKey key = TimelineKey::main(room_id);
  auto existing = timelines.find(key);
  if (existing != timelines.end()) {
    keep_failed_echo_timestamps(existing->second.items, items,
                                [](TimelineItemDto& i) { return as_message(i); });
  }

  // A backfill record is kept only while its thread root is in the new list with a summary, so
  // records of this room's vanished threads go; those of other rooms are not touched.
  std::unordered_set<std::string> roots;
  for (const auto& item : items) {
    const auto* m = as_message(item);
    if (m && m->thread_summary) roots.insert(m->thread_summary->thread_root_event_id);
  }
  std::erase_if(thread_preview_backfills, [&](const auto& entry) {
    return entry.first.first == room_id && !roots.contains(entry.first.second);
  });
  // A summary that arrives with its own preview makes the backfill record obsolete. This has to
  // come before the old previews are copied in below: a copied preview would look like an arriving
  // one and its record would be lost.
  for (const auto& item : items) {
    const auto* m = as_message(item);
    if (m && m->thread_summary && m->thread_summary->latest_event_id) {
      thread_preview_backfills.erase(TextPair{room_id, m->thread_summary->thread_root_event_id});
    }
  }

  if (existing != timelines.end()) {
    // The pointers refer into the stored items and stay valid only until those are replaced.
    std::unordered_map<std::string, const RoomThreadSummary*> previews;
    for (const auto& item : existing->second.items) {
      const auto* m = as_message(item);
      if (m && m->thread_summary && m->thread_summary->latest_event_id) {
        previews.emplace(m->event_id, &*m->thread_summary);
      }
    }
    for (auto& item : items) {
      auto* m = as_message(item);
      // Only a summary without a preview is filled from the old copy; an arriving preview is newer
      // and wins.
      if (!m || !m->thread_summary || m->thread_summary->latest_event_id) continue;
      if (auto p = previews.find(m->event_id); p != previews.end()) {
        copy_thread_latest_preview(*p->second, *m->thread_summary);
      }
    }
  }

  update_room_latest_from_timeline(room_id, items);

  // Creates the entry on the first write. Orders are assigned while it still holds the old items,
  // because the places to carry over are read from there; sorting follows once the messages have
  // their places.
  auto& entry = timelines[key];
  apply_local_display_orders(entry, items);
  if (items.size() > 1) orderings::sort_timeline_items(items);
  fill_reply_summaries(items);
  replace_items(*this, entry, std::move(items));
  // A plain write clears the gap marker. merge_main_timeline_for_gap_recovery relies on this and
  // sets its own marker afterwards.
  entry.gap_marker.reset();
  refresh_room_reply_summaries(room_id);
  return change.changed();
}

// Stored items named in preserve_event_ids survive the write when the new list lacks them. With
// stored A, B, C, preserved A and B, and new B, D, only A is retained and merged with B and D.
bool ReadModel::set_timeline_items_preserving(
    const std::string& room_id, std::vector<TimelineItemDto> items,
    const std::unordered_set<std::string>& preserve_event_ids) {
  std::vector<TimelineItemDto> retained;
  if (auto entry = timelines.find(TimelineKey::main(room_id)); entry != timelines.end()) {
    std::unordered_set<std::string> incoming;
    for (const auto& item : items) incoming.insert(item_event_id(item));
    for (const auto& item : entry->second.items) {
      const std::string& id = item_event_id(item);
      if (!preserve_event_ids.contains(id) || incoming.contains(id)) continue;
      // Messages that began as local echoes are not retained, even when their id is in the
      // preserve set.
      if (const auto* m = as_message(item); m && m->local_origin) continue;
      retained.push_back(item);
    }
  }
  return set_timeline_items(room_id, merge_timeline_items(std::move(retained), std::move(items)));
}

bool ReadModel::merge_main_timeline_for_gap_recovery(const std::string& room_id,
                                                     std::vector<TimelineItemDto> items,
                                                     std::optional<std::string> gap_marker) {
  std::vector<TimelineItemDto> stored;
  if (auto entry = timelines.find(TimelineKey::main(room_id)); entry != timelines.end()) {
    // A copy, not a move: set_timeline_items still reads the entry's items for timestamps,
    // previews and display places.
    stored = entry->second.items;
  }
  bool changed =
      set_timeline_items(room_id, merge_timeline_items(std::move(stored), std::move(items)));
  // Must follow the write, which has just cleared the marker. Passing nullopt leaves the timeline
  // without one.
  timelines[TimelineKey::main(room_id)].gap_marker = std::move(gap_marker);
  return changed;
}

// Either replaces the thread or merges into it, depending on whether the incoming list looks like
// a partial window. The thread summary is updated before the messages are moved into the entry.
bool ReadModel::set_thread_timeline(const std::string& room_id, const std::string& thread_root,
                                    std::vector<TimelineMessage> messages) {
  SummaryChange change(rooms, room_id);
  const TimelineKey key = TimelineKey::thread(room_id, thread_root);
  auto existing = timelines.find(key);
  if (existing != timelines.end()) {
    auto stored = timeline_messages(existing->second.items);
    // Replies only: the root is left out on both sides, as its presence or absence says nothing
    // about which part of the thread arrived. The pointers refer into `stored` and `messages`, so
    // they must not be used after the merge moves both.
    std::vector<const std::string*> a, b;
    for (const auto& m : stored) {
      if (m.event_id != thread_root) a.push_back(&m.event_id);
    }
    for (const auto& m : messages) {
      if (m.event_id != thread_root) b.push_back(&m.event_id);
    }
    auto known = [&](const std::string* id) {
      return std::ranges::any_of(stored,
                                 [&](const TimelineMessage& m) { return m.event_id == *id; });
    };
    // The size test comes first, because stepping back from a.end() by more than a holds would be
    // undefined.
    bool tail = b.size() <= a.size() &&
                std::equal(b.begin(), b.end(), a.end() - static_cast<std::ptrdiff_t>(b.size()),
                           [](const std::string* x, const std::string* y) { return *x == *y; });
    // A shorter list is merged if it has no replies, brings an unknown one, or is exactly the end
    // of the stored replies. With stored 1, 2, 3, 4, both 3, 4 and 4, 5 are merged. The list 1, 2,
    // 4 holds known replies but is no tail, so it replaces the thread and 3 disappears.
    bool merge = messages.size() < stored.size() && !a.empty() && b.size() < a.size() &&
                 (b.empty() || !std::ranges::all_of(b, known) || tail);
    if (merge) messages = merge_thread_messages(std::move(stored), std::move(messages));
    if (!messages.empty()) {
      keep_failed_echo_timestamps(existing->second.items, messages,
                                  [](TimelineMessage& m) { return &m; });
    }
  }
  update_thread_summary_from_timeline(room_id, thread_root, messages);
  set_timeline_by_key(key, std::move(messages));
  return change.changed();
}

// Merges with the stored thread without the window test of set_thread_timeline, so a shorter list
// never replaces it here.
bool ReadModel::merge_thread_timeline_for_gap_recovery(const std::string& room_id,
                                                       const std::string& thread_root,
                                                       std::vector<TimelineMessage> messages) {
  SummaryChange change(rooms, room_id);
  const TimelineKey key = TimelineKey::thread(room_id, thread_root);
  auto existing = timelines.find(key);
  if (existing != timelines.end()) {
    messages =
        merge_thread_messages(timeline_messages(existing->second.items), std::move(messages));
    if (!messages.empty()) {
      keep_failed_echo_timestamps(existing->second.items, messages,
                                  [](TimelineMessage& m) { return &m; });
    }
  } else if (messages.size() > 1) {
    // set_timeline_by_key sorts as well, but only after the thread summary has been taken from
    // this list.
    orderings::sort_messages(messages);
  }
  update_thread_summary_from_timeline(room_id, thread_root, messages);
  set_timeline_by_key(key, std::move(messages));
  return change.changed();
}

// Last step of both thread writers. Places are assigned before sorting and while the entry still
// holds its old items; the messages are then moved into items. Pagination is left alone, while the
// gap marker is cleared.
void ReadModel::set_timeline_by_key(const TimelineKey& key, std::vector<TimelineMessage> messages) {
  auto& entry = timelines[key];
  apply_local_display_orders(entry, messages);
  if (messages.size() > 1) orderings::sort_messages(messages);
  fill_reply_summaries(messages);
  std::vector<TimelineItemDto> items;
  items.reserve(messages.size());
  for (auto& m : messages) items.emplace_back(timeline_item::Message{std::move(m)});
  replace_items(*this, entry, std::move(items));
  entry.gap_marker.reset();
  refresh_room_reply_summaries(key.room_id());
}

// Creates the entry if needed, so pagination can be stored before any items. Later item writes
// keep it.
void ReadModel::set_timeline_pagination(const TimelineKey& key, TimelinePaginationState state) {
  timelines[key].pagination = std::move(state);
}

// Returns the window of the thread, with the stored root put in front once the start has been
// reached. The root comes on top of the limit: a window of 20 replies gives 21 messages.
std::vector<TimelineMessage> ReadModel::thread_timeline_with_root(const std::string& room_id,
                                                                  const std::string& thread_root,
                                                                  std::optional<std::size_t> limit,
                                                                  bool reached_start) const {
  std::vector<TimelineMessage> window;
  if (auto entry = timelines.find(TimelineKey::thread(room_id, thread_root));
      entry != timelines.end()) {
    auto messages = timeline_messages(entry->second.items);
    window = timeline_window<TimelineMessage>(messages, limit);
  }
  // Until the start is reached, older replies may still be missing between the root and the
  // window, so the window goes out as it is.
  if (!reached_start) return window;
  auto stored = thread_roots.find(TextPair{room_id, thread_root});
  if (stored == thread_roots.end()) return window;

  // A copy, since the live fields are merged into it and the stored root must not change.
  TimelineMessage root = *stored->second;
  auto live = std::ranges::find_if(
      window, [&](const TimelineMessage& m) { return m.event_id == root.event_id; });
  if (live != window.end()) copy_live_root_fields(*live, root);
  std::vector<TimelineMessage> out;
  out.reserve(window.size() + 1);
  // The sets take the root's ids before it is moved into the result. They also drop the root's own
  // copy from the window, so it shows up once, at the front.
  std::unordered_set<std::string> seen_events{root.event_id};
  std::unordered_set<std::string> seen_items{root.item_id};
  out.push_back(std::move(root));
  for (auto& m : window) {
    if (seen_events.contains(m.event_id) || seen_items.contains(m.item_id)) continue;
    seen_events.insert(m.event_id);
    seen_items.insert(m.item_id);
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<TimelineMessage> ReadModel::get_thread_timeline(
    const std::string& room_id, const std::string& thread_root,
    std::optional<std::size_t> limit) const {
  auto entry = timelines.find(TimelineKey::thread(room_id, thread_root));
  // Without a thread entry this is false, so the result is empty even when the root itself is
  // stored.
  bool reached = entry != timelines.end() && entry->second.pagination.has_reached_start;
  return thread_timeline_with_root(room_id, thread_root, limit, reached);
}

TimelineSnapshotDto ReadModel::get_timeline_snapshot(const std::string& room_id,
                                                     std::optional<std::size_t> limit) const {
  TimelineSnapshotDto out;
  auto entry = timelines.find(TimelineKey::main(room_id));
  if (entry == timelines.end()) return out;
  const auto& e = entry->second;
  out.items = timeline_window<TimelineItemDto>(e.items, limit);
  // The gap is reported only if its event is inside the window, as the front end could not place
  // it otherwise.
  if (e.gap_marker && std::ranges::any_of(out.items, [&](const TimelineItemDto& i) {
        return item_event_id(i) == *e.gap_marker;
      })) {
    out.gap_after_event_id = e.gap_marker;
  }
  // The front end reads up to this event: a local echo's own id is never a read position.
  for (auto it = e.items.rbegin(); it != e.items.rend(); ++it) {
    if (item_event_id(*it).starts_with('$')) {
      out.latest_live_event_id = item_event_id(*it);
      break;
    }
  }
  out.pagination = e.pagination;
  for (auto& item : out.items) {
    auto* m = as_message(item);
    if (!m || !m->thread_summary) continue;
    // Unread and agent state are worked out at read time on the copies, so the stored summaries
    // never hold them from here.
    apply_thread_unread_state_to_summary(*m->thread_summary);
    apply_agent_turn_status_to_thread(*m->thread_summary);
  }
  return out;
}

TimelineSnapshotDto ReadModel::get_thread_timeline_snapshot(
    const std::string& room_id, const std::string& thread_root,
    std::optional<std::size_t> limit) const {
  TimelineSnapshotDto out;
  auto entry = timelines.find(TimelineKey::thread(room_id, thread_root));
  if (entry == timelines.end()) return out;
  auto messages = thread_timeline_with_root(room_id, thread_root, limit,
                                            entry->second.pagination.has_reached_start);
  // Prefers the newest reply the server knows, and names the root only when there is no such reply
  // but the root is in the list. The ids are read before the messages are moved into the snapshot.
  auto latest = std::find_if(messages.rbegin(), messages.rend(), [&](const TimelineMessage& m) {
    return m.event_id != thread_root && m.event_id.starts_with('$');
  });
  if (latest != messages.rend()) {
    out.latest_live_event_id = latest->event_id;
  } else if (std::ranges::any_of(
                 messages, [&](const TimelineMessage& m) { return m.event_id == thread_root; })) {
    out.latest_live_event_id = thread_root;
  }
  out.items.reserve(messages.size());
  for (auto& m : messages) out.items.emplace_back(timeline_item::Message{std::move(m)});
  out.pagination = entry->second.pagination;
  return out;
}

// Gives nullopt for a room without a timeline, an unknown event and a state event alike.
std::optional<std::string> ReadModel::get_main_timeline_message_sender(
    const std::string& room_id, const std::string& event_id) const {
  auto entry = timelines.find(TimelineKey::main(room_id));
  if (entry == timelines.end()) return std::nullopt;
  for (const auto& item : entry->second.items) {
    const auto* m = as_message(item);
    if (m && m->event_id == event_id) return m->sender;
  }
  return std::nullopt;
}

std::optional<RoomThreadSummary> ReadModel::get_main_timeline_thread_summary(
    const std::string& room_id, const std::string& thread_root) const {
  auto entry = timelines.find(TimelineKey::main(room_id));
  if (entry == timelines.end()) return std::nullopt;
  for (const auto& item : entry->second.items) {
    const auto* m = as_message(item);
    if (m && m->event_id == thread_root && m->thread_summary) return m->thread_summary;
  }
  return std::nullopt;
}

// A backfill is due when none is recorded, or when the thread has changed size since: a record of
// 5 replies against a summary of 6 asks for another. A root without a summary in the main timeline
// needs none.
bool ReadModel::main_timeline_thread_preview_needs_backfill(const std::string& room_id,
                                                            const std::string& thread_root) const {
  auto summary = get_main_timeline_thread_summary(room_id, thread_root);
  if (!summary) return false;
  auto record = thread_preview_backfills.find(TextPair{room_id, thread_root});
  return record == thread_preview_backfills.end() || record->second != summary->reply_count;
}

bool ReadModel::apply_main_timeline_thread_preview_backfill(const std::string& room_id,
                                                            const RoomThreadSummary& summary) {
  auto entry = timelines.find(TimelineKey::main(room_id));
  if (entry == timelines.end()) return false;
  RoomThreadSummary* target = nullptr;
  for (auto& item : entry->second.items) {
    auto* m = as_message(item);
    if (m && m->event_id == summary.thread_root_event_id && m->thread_summary) {
      target = &*m->thread_summary;
      break;
    }
  }
  // The reply counts must agree, so a preview fetched for 5 replies is dropped if the thread has 6
  // by now.
  if (!target || target->reply_count != summary.reply_count || !summary.latest_event_id) {
    return false;
  }
  TextPair key{room_id, summary.thread_root_event_id};
  bool has_record = thread_preview_backfills.contains(key);
  // With no record, a preview already present came from elsewhere and is kept. With a record, a
  // newer backfill may replace it.
  if (!has_record && target->latest_event_id) return false;
  RoomThreadSummary before = *target;
  copy_thread_latest_preview(summary, *target);
  // Recorded even when the preview turns out equal, so that the same reply count is not asked for
  // again. The return value tells only whether the summary itself changed.
  thread_preview_backfills.insert_or_assign(std::move(key), summary.reply_count);
  return !same_record(before, *target);
}

}  // namespace matrix_core::store
