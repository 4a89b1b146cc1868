// Thread lists: storing a room's lists and their pagination, decorating the summaries with
// participation, unread and agent-turn state on the way out, stored thread roots and topics, and
// the room's read watermark. Merging newer summaries and previews in is in thread_previews.cpp.
#include <algorithm>

#include "matrix_core/orderings/read_model_orderings.hpp"
#include "matrix_core/read_model/read_model.hpp"
#include "matrix_core/read_model/timeline_items.hpp"

namespace matrix_core::store {

// Returns copies, so callers can decorate or reorder the result without touching the stored entry.
std::vector<RoomThreadSummary> sorted_thread_summaries(const ThreadListEntry& entry) {
  std::vector<RoomThreadSummary> out;
  out.reserve(entry.summaries.size());
  for (const auto& [root, s] : entry.summaries) out.push_back(s);
  if (out.size() > 1) orderings::sort_thread_summaries(out);
  return out;
}

// Puts a copy into a list of one, so a single thread goes through the same decoration as a whole
// list. The participation and turn state found on the way are not written back to the model.
std::optional<RoomThreadSummary> ReadModel::get_thread(const std::string& room_id,
                                                       const std::string& thread_root) const {
  auto entry = thread_lists.find(room_id);
  if (entry == thread_lists.end()) return std::nullopt;
  auto it = entry->second.summaries.find(thread_root);
  if (it == entry->second.summaries.end()) return std::nullopt;
  std::vector<RoomThreadSummary> one{it->second};
  apply_thread_participation(one);
  apply_agent_turn_status_to_threads(one);
  // An element of a local vector is not moved implicitly on return, hence the explicit move.
  return std::move(one.front());
}

std::vector<RoomThreadSummary> ReadModel::get_threads(const std::string& room_id) const {
  auto entry = thread_lists.find(room_id);
  if (entry == thread_lists.end()) return {};
  auto out = sorted_thread_summaries(entry->second);
  apply_thread_participation(out);
  apply_agent_turn_status_to_threads(out);
  return out;
}

// Merges instead of replacing, so threads known earlier survive a shorter list. The room's latest
// message is brought up to date afterwards, from the merged summaries and not from the raw input.
void ReadModel::set_threads(const std::string& room_id, std::vector<RoomThreadSummary> threads) {
  auto& entry = thread_lists[room_id];
  merge_thread_summaries(entry, std::move(threads));
  update_room_latest_from_threads(room_id, sorted_thread_summaries(entry));
}

// Fills the separate participated listing and leaves the room's latest message alone, unlike
// set_threads.
void ReadModel::append_participated_threads(const std::string& room_id,
                                            std::vector<RoomThreadSummary> threads) {
  merge_thread_summaries(participated_thread_lists[room_id], std::move(threads));
}

// Merging into an empty entry drops the old summaries while still combining duplicates within the
// new list. The old pagination goes with them, so a new state has to be set after this call, not
// before it.
void ReadModel::replace_participated_threads(const std::string& room_id,
                                             std::vector<RoomThreadSummary> threads) {
  ThreadListEntry fresh;
  merge_thread_summaries(fresh, std::move(threads));
  participated_thread_lists.insert_or_assign(room_id, std::move(fresh));
}

// Creates the room's entry when there is none, so pagination can be stored before the first
// summaries arrive.
void ReadModel::set_thread_list_pagination(const std::string& room_id,
                                           ThreadListPaginationState state) {
  thread_lists[room_id].pagination = std::move(state);
}

void ReadModel::set_participated_thread_list_pagination(const std::string& room_id,
                                                        ThreadListPaginationState state) {
  participated_thread_lists[room_id].pagination = std::move(state);
}

// An unknown room yields a default state, and the lookup adds no entry for it.
ThreadListPaginationState ReadModel::thread_list_pagination_state(
    const std::string& room_id) const {
  auto entry = thread_lists.find(room_id);
  return entry == thread_lists.end() ? ThreadListPaginationState{} : entry->second.pagination;
}

// For the participated filter, that listing decides which threads appear and supplies the
// pagination, while the room's main list supplies the content of the threads it also holds. A room
// without the requested list gives an empty snapshot.
ThreadListSnapshot ReadModel::get_filtered_thread_list_snapshot(const std::string& room_id,
                                                                ThreadListFilter filter) const {
  ThreadListSnapshot out;
  auto all = thread_lists.find(room_id);
  if (filter == ThreadListFilter::All) {
    if (all == thread_lists.end()) return out;
    out.threads = sorted_thread_summaries(all->second);
    out.pagination = all->second.pagination;
  } else {
    auto mine = participated_thread_lists.find(room_id);
    if (mine == participated_thread_lists.end()) return out;
    out.threads = sorted_thread_summaries(mine->second);
    if (all != thread_lists.end()) {
      for (auto& s : out.threads) {
        auto same = all->second.summaries.find(s.thread_root_event_id);
        if (same == all->second.summaries.end()) continue;
        // The listing that holds the thread says the user took part in it.
        auto took_part = s.current_user_participated;
        // Overwrites the whole summary, which is why the listing's participation had to be read
        // before this line.
        s = same->second;
        if (!s.current_user_participated) s.current_user_participated = took_part;
      }
      // The swapped in summaries may carry other activity than the copies the first sort saw, so
      // the order is established again.
      if (out.threads.size() > 1) orderings::sort_thread_summaries(out.threads);
    }
    out.pagination = mine->second.pagination;
  }
  apply_thread_participation(out.threads);
  apply_agent_turn_status_to_threads(out.threads);
  return out;
}

// Roots are kept by room and event id, and a repeated id replaces the stored message. The reply
// summaries are refreshed once after the loop, when all the new roots can be looked up.
void ReadModel::set_thread_roots(const std::string& room_id, std::vector<TimelineMessage> roots) {
  for (auto& m : roots) {
    TextPair key{room_id, m.event_id};
    thread_roots.insert_or_assign(std::move(key), Indirect<TimelineMessage>(std::move(m)));
  }
  refresh_room_reply_summaries(room_id);
}

// Returns true only for a real change, so an unknown thread or an equal topic gives false. An
// absent topic clears the stored one. Only the main list is written; the participated snapshot
// gets the topic through the summary it takes from there.
bool ReadModel::set_thread_topic(const std::string& room_id, const std::string& thread_root,
                                 std::optional<std::string> topic) {
  auto entry = thread_lists.find(room_id);
  if (entry == thread_lists.end()) return false;
  auto s = entry->second.summaries.find(thread_root);
  if (s == entry->second.summaries.end() || s->second.topic == topic) return false;
  s->second.topic = std::move(topic);
  return true;
}

void ReadModel::refresh_room_reply_summaries(const std::string& room_id) {
  // Filling writes only reply summaries and reads only other fields of the replied-to message,
  // and no list changes its length meanwhile: the map may point into the timelines themselves.
  const auto first = timelines.lower_bound(TimelineKey::main(room_id));
  auto in_room = [&](auto it) { return it != timelines.end() && it->first.room_id() == room_id; };
  // A room without replies has nothing to fill: the messages are indexed only when one is there.
  bool any_reply = false;
  for (auto it = first; in_room(it) && !any_reply; ++it) {
    any_reply = std::ranges::any_of(it->second.items, [](const TimelineItemDto& item) {
      const auto* m = std::get_if<timeline_item::Message>(&item);
      return m && m->message.reply_summary.has_value();
    });
  }
  if (!any_reply) return;
  MessagesById by_id;
  for (auto it = first; in_room(it); ++it) {
    for (const auto& item : it->second.items) {
      if (const auto* m = std::get_if<timeline_item::Message>(&item)) {
        // When an event sits in several timelines of the room, the copy visited last is the one
        // replies are filled from.
        by_id.insert_or_assign(m->message.event_id, &m->message);
      }
    }
  }
  // Added after the timelines, so a stored root takes precedence over a timeline's copy of the
  // same event. It also lets a reply be filled when its root is in none of the loaded timelines.
  for (const auto& [key, root] : thread_roots) {
    if (key.first == room_id) by_id.insert_or_assign(root->event_id, &*root);
  }
  for (auto it = first; in_room(it); ++it) {
    for (auto& item : it->second.items) {
      if (auto* m = std::get_if<timeline_item::Message>(&item)) {
        fill_reply_summary(m->message, by_id);
      }
    }
  }
}

bool ReadModel::set_room_read_watermark(const std::string& room_id, std::uint64_t read_ms) {
  auto& entry = thread_lists[room_id];
  // The watermark does not move back: with 900 stored, a call with 700 leaves 900, and the first
  // call stores its own value.
  entry.room_read_watermark = std::max(entry.room_read_watermark.value_or(read_ms), read_ms);
  auto markers = unread_mentions.find(room_id);
  if (markers == unread_mentions.end()) return false;
  // The result tells whether unread mention markers were dropped, not whether the watermark moved.
  bool removed = !markers->second.empty();
  unread_mentions.erase(markers);
  return removed;
}

void ReadModel::apply_thread_participation(std::vector<RoomThreadSummary>& threads) const {
  // What the model learnt of the user's part goes over what the summary was built with; a thread
  // it knows nothing of keeps the summary's own word (the server's participated listing's).
  for (auto& s : threads) {
    if (auto known = thread_participation(s.room_id, s.thread_root_event_id)) {
      s.current_user_participated = known;
    }
  }
}

// Both values are reset first, so a room or thread without stored counts ends up with nothing
// unread. An unread count of 0 is stored as absent rather than as zero, while the mention count is
// copied as it is.
void ReadModel::apply_thread_unread_state_to_summary(RoomThreadSummary& s) const {
  s.unread_count.reset();
  s.unread_mention_count = 0;
  auto entry = thread_lists.find(s.room_id);
  if (entry == thread_lists.end()) return;
  auto counts = entry->second.thread_unread_counts.find(s.thread_root_event_id);
  if (counts == entry->second.thread_unread_counts.end()) return;
  if (counts->second.unread != 0) s.unread_count = counts->second.unread;
  s.unread_mention_count = counts->second.mentions;
}

void ReadModel::apply_agent_turn_status_to_thread(RoomThreadSummary& s) const {
  TimelineKey key = TimelineKey::thread(s.room_id, s.thread_root_event_id);
  // Without a known turn the summary keeps the status and conclusion it came with.
  if (auto turn = agent_turns.find(key); turn != agent_turns.end()) {
    s.agent_turn_status = turn->second.status;
    s.stage_conclusion = turn->second.stage_conclusion;
    bool concluded = s.agent_turn_status == AgentTurnStatus::Completed ||
                     s.agent_turn_status == AgentTurnStatus::Failed;
    // The first reply's sender stands for the one who answered the thread; the latest sender steps
    // in when the first is unknown.
    const auto& replier = s.first_reply_sender ? s.first_reply_sender : s.latest_sender;
    // A conclusion stays only when the turn completed or failed and its sender is the replier
    // chosen above. For a turn in another state it is removed, even if the senders match.
    if (s.stage_conclusion && !(concluded && replier == s.stage_conclusion->sender)) {
      s.stage_conclusion.reset();
    }
  }
  auto pending = pending_reads.find(key);
  // A pending read that is still current makes the thread appear read. The return matters, because
  // the lookups below would put the mention kind and the unread turn status back.
  if (pending != pending_reads.end() && pending_read_is_current(key, pending->second)) {
    s.unread_count.reset();
    s.unread_mention_count = 0;
    s.unread_mention_kind.reset();
    s.unread_agent_turn_status.reset();
    return;
  }
  s.unread_mention_kind.reset();
  if (auto markers = unread_mentions.find(s.room_id); markers != unread_mentions.end()) {
    const UnreadMentionMarker* best = nullptr;
    for (const auto& [id, marker] : markers->second) {
      if (marker.thread_root_event_id != s.thread_root_event_id) continue;
      // Picks the thread's newest marker, with the event id deciding between equal times: of $a
      // and $b, both at 100, $b gives the kind.
      if (!best || std::pair{marker.origin_server_ts, std::string_view(marker.event_id)} >
                       std::pair{best->origin_server_ts, std::string_view(best->event_id)}) {
        best = &marker;
      }
    }
    if (best) s.unread_mention_kind = best->kind;
  }
  auto unread = unread_agent_turns.find(key);
  // Assigned in both cases, so a status left from an earlier state of the summary is cleared when
  // no unread turn is stored.
  s.unread_agent_turn_status = unread == unread_agent_turns.end()
                                   ? std::nullopt
                                   : std::optional<AgentTurnStatus>(unread->second.status);
}

void ReadModel::apply_agent_turn_status_to_threads(std::vector<RoomThreadSummary>& threads) const {
  for (auto& s : threads) apply_agent_turn_status_to_thread(s);
}

}  // namespace matrix_core::store
