// Thread lists: merging summaries into a room's list without losing what the model knew,
// decorating them with participation, unread and agent-turn state on the way out, stored thread
// roots and topics, and keeping the room's latest message in step with the newest thread reply.
#include <algorithm>

#include "matrix_core/mention_preview/mention_preview.hpp"
#include "matrix_core/orderings/read_model_orderings.hpp"
#include "matrix_core/read_model/read_model.hpp"
#include "matrix_core/read_model/timeline_items.hpp"
#include "read_model/latest_fields.hpp"

namespace matrix_core::store {
namespace {

std::int64_t activity_time(const RoomThreadSummary& s) {
  return s.latest_ts ? *s.latest_ts : s.root_ts.value_or(0);
}

void apply_preview_update(const ThreadLatestPreviewUpdate& u, RoomThreadSummary& s) {
  if (u.latest_event_id == s.latest_event_id) {
    if (u.latest_body) s.latest_body = u.latest_body;
    if (u.latest_preview) s.latest_preview = u.latest_preview;
    s.latest_mentions_room = u.latest_mentions_room;
  }
  s.reply_count = u.reply_count;
}

bool same_update(const ThreadLatestPreviewUpdate& a, const ThreadLatestPreviewUpdate& b) {
  return a.latest_event_id == b.latest_event_id && a.latest_body == b.latest_body &&
         same_record(a.latest_preview, b.latest_preview) && a.reply_count == b.reply_count &&
         a.latest_mentions_room == b.latest_mentions_room;
}

std::string rendered(std::string_view body) {
  return mention_preview::render_matrix_mentions_for_preview(body);
}

}  // namespace

std::vector<RoomThreadSummary> sorted_thread_summaries(const ThreadListEntry& entry) {
  std::vector<RoomThreadSummary> out;
  out.reserve(entry.summaries.size());
  for (const auto& [root, s] : entry.summaries) out.push_back(s);
  if (out.size() > 1) orderings::sort_thread_summaries(out);
  return out;
}

std::optional<RoomThreadSummary> ReadModel::get_thread(const std::string& room_id,
                                                       const std::string& thread_root) const {
  auto entry = thread_lists.find(room_id);
  if (entry == thread_lists.end()) return std::nullopt;
  auto it = entry->second.summaries.find(thread_root);
  if (it == entry->second.summaries.end()) return std::nullopt;
  std::vector<RoomThreadSummary> one{it->second};
  apply_thread_participation(one);
  apply_agent_turn_status_to_threads(one);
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

void ReadModel::merge_thread_summaries(ThreadListEntry& entry,
                                       std::vector<RoomThreadSummary> incoming) {
  for (auto& s : incoming) {
    auto existing = entry.summaries.find(s.thread_root_event_id);
    if (existing == entry.summaries.end()) {
      std::string root = s.thread_root_event_id;
      entry.summaries.emplace(std::move(root), std::move(s));
      continue;
    }
    const RoomThreadSummary& e = existing->second;
    const std::optional<std::string>* k = nullptr;
    if (auto u = entry.latest_preview_updates.find(s.thread_root_event_id);
        u != entry.latest_preview_updates.end() && u->second.latest_event_id) {
      k = &u->second.latest_event_id;
    }
    if (k && s.latest_event_id == *k) {
      existing->second = std::move(s);
      continue;
    }
    if (!s.unread_count) s.unread_count = e.unread_count;
    if (!s.root_dingtalk_relay_owner_id && s.root_sender == e.root_sender) {
      s.root_dingtalk_relay_owner_id = e.root_dingtalk_relay_owner_id;
    }
    if (e.latest_event_id) {
      bool keep = (k && **k == *e.latest_event_id) || !s.latest_event_id ||
                  (e.latest_body && !s.latest_body && !s.latest_preview) ||
                  (s.latest_event_id != e.latest_event_id && activity_time(s) < activity_time(e));
      if (keep) copy_thread_latest_preview(e, s);
    }
    if (!s.first_reply_sender) copy_thread_first_reply(e, s);
    existing->second = std::move(s);
  }
  for (const auto& [root, update] : entry.latest_preview_updates) {
    if (auto s = entry.summaries.find(root); s != entry.summaries.end()) {
      apply_preview_update(update, s->second);
    }
  }
}

void ReadModel::set_threads(const std::string& room_id, std::vector<RoomThreadSummary> threads) {
  auto& entry = thread_lists[room_id];
  merge_thread_summaries(entry, std::move(threads));
  update_room_latest_from_threads(room_id, sorted_thread_summaries(entry));
}

void ReadModel::append_participated_threads(const std::string& room_id,
                                            std::vector<RoomThreadSummary> threads) {
  merge_thread_summaries(participated_thread_lists[room_id], std::move(threads));
}

void ReadModel::replace_participated_threads(const std::string& room_id,
                                             std::vector<RoomThreadSummary> threads) {
  ThreadListEntry fresh;
  merge_thread_summaries(fresh, std::move(threads));
  participated_thread_lists.insert_or_assign(room_id, std::move(fresh));
}

void ReadModel::set_thread_list_pagination(const std::string& room_id,
                                           ThreadListPaginationState state) {
  thread_lists[room_id].pagination = std::move(state);
}

void ReadModel::set_participated_thread_list_pagination(const std::string& room_id,
                                                        ThreadListPaginationState state) {
  participated_thread_lists[room_id].pagination = std::move(state);
}

ThreadListPaginationState ReadModel::thread_list_pagination_state(
    const std::string& room_id) const {
  auto entry = thread_lists.find(room_id);
  return entry == thread_lists.end() ? ThreadListPaginationState{} : entry->second.pagination;
}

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
        if (same != all->second.summaries.end()) s = same->second;
      }
      if (out.threads.size() > 1) orderings::sort_thread_summaries(out.threads);
    }
    out.pagination = mine->second.pagination;
  }
  apply_thread_participation(out.threads);
  apply_agent_turn_status_to_threads(out.threads);
  return out;
}

void ReadModel::set_thread_roots(const std::string& room_id, std::vector<TimelineMessage> roots) {
  for (auto& m : roots) {
    TextPair key{room_id, m.event_id};
    thread_roots.insert_or_assign(std::move(key), std::move(m));
  }
  refresh_room_reply_summaries(room_id);
}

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
  MessagesById by_id;
  bool any_reply = false;
  for (const auto& [key, entry] : timelines) {
    if (key.room_id() != room_id) continue;
    for (const auto& item : entry.items) {
      if (const auto* m = std::get_if<timeline_item::Message>(&item)) {
        by_id.insert_or_assign(m->message.event_id, &m->message);
        any_reply |= m->message.reply_summary.has_value();
      }
    }
  }
  if (!any_reply) return;
  for (const auto& [key, root] : thread_roots) {
    if (key.first == room_id) by_id.insert_or_assign(root.event_id, &root);
  }
  for (auto& [key, entry] : timelines) {
    if (key.room_id() != room_id) continue;
    for (auto& item : entry.items) {
      if (auto* m = std::get_if<timeline_item::Message>(&item)) {
        fill_reply_summary(m->message, by_id);
      }
    }
  }
}

bool ReadModel::set_room_read_watermark(const std::string& room_id, std::uint64_t read_ms) {
  auto& entry = thread_lists[room_id];
  entry.room_read_watermark = std::max(entry.room_read_watermark.value_or(read_ms), read_ms);
  auto markers = unread_mentions.find(room_id);
  if (markers == unread_mentions.end()) return false;
  bool removed = !markers->second.empty();
  unread_mentions.erase(markers);
  return removed;
}

void ReadModel::apply_thread_participation(std::vector<RoomThreadSummary>& threads) const {
  for (auto& s : threads) {
    s.current_user_participated = thread_participation(s.room_id, s.thread_root_event_id);
  }
}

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
  if (auto turn = agent_turns.find(key); turn != agent_turns.end()) {
    s.agent_turn_status = turn->second.status;
    s.stage_conclusion = turn->second.stage_conclusion;
    bool concluded = s.agent_turn_status == AgentTurnStatus::Completed ||
                     s.agent_turn_status == AgentTurnStatus::Failed;
    const auto& replier = s.first_reply_sender ? s.first_reply_sender : s.latest_sender;
    if (s.stage_conclusion && !(concluded && replier == s.stage_conclusion->sender)) {
      s.stage_conclusion.reset();
    }
  }
  auto pending = pending_reads.find(key);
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
      if (!best || std::pair{marker.origin_server_ts, std::string_view(marker.event_id)} >
                       std::pair{best->origin_server_ts, std::string_view(best->event_id)}) {
        best = &marker;
      }
    }
    if (best) s.unread_mention_kind = best->kind;
  }
  auto unread = unread_agent_turns.find(key);
  s.unread_agent_turn_status = unread == unread_agent_turns.end()
                                   ? std::nullopt
                                   : std::optional<AgentTurnStatus>(unread->second.status);
}

void ReadModel::apply_agent_turn_status_to_threads(std::vector<RoomThreadSummary>& threads) const {
  for (auto& s : threads) apply_agent_turn_status_to_thread(s);
}

bool ReadModel::apply_thread_latest_preview_updates(
    const std::string& room_id, std::vector<ThreadLatestPreviewUpdate> updates) {
  auto& entry = thread_lists[room_id];
  bool changed = false;
  for (auto& u : updates) {
    if (u.room_id != room_id) continue;
    auto stored = entry.latest_preview_updates.find(u.thread_root_event_id);
    if (stored != entry.latest_preview_updates.end() && !u.latest_event_id) {
      u.latest_event_id = stored->second.latest_event_id;
      u.latest_body = stored->second.latest_body;
      u.latest_preview = stored->second.latest_preview;
      u.latest_mentions_room = stored->second.latest_mentions_room;
    }
    if (stored == entry.latest_preview_updates.end() || !same_update(stored->second, u)) {
      changed = true;
    }
    if (auto s = entry.summaries.find(u.thread_root_event_id); s != entry.summaries.end()) {
      apply_preview_update(u, s->second);
    }
    std::string root = u.thread_root_event_id;
    entry.latest_preview_updates.insert_or_assign(std::move(root), std::move(u));
  }
  if (changed) update_room_latest_from_threads(room_id, sorted_thread_summaries(entry));
  return changed;
}

void ReadModel::update_thread_summary_from_timeline(const std::string& room_id,
                                                    const std::string& thread_root,
                                                    const std::vector<TimelineMessage>& messages) {
  if (messages.empty()) return;
  const TimelineMessage* root = nullptr;
  for (const auto& m : messages) {
    if (m.event_id == thread_root) {
      root = &m;
      break;
    }
  }
  const TimelineMessage* candidate = nullptr;
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->msgtype != "m.notice") {
      candidate = &*it;
      break;
    }
  }
  if (!candidate) return;
  auto entry = thread_lists.find(room_id);
  if (entry == thread_lists.end()) return;
  auto found = entry->second.summaries.find(thread_root);
  if (found == entry->second.summaries.end()) return;
  RoomThreadSummary& s = found->second;

  if (root) {
    s.root_body = rendered(root->body);
    s.root_preview = message_preview(*root);
    s.root_sender = root->sender;
    s.root_sender_display_name = root->sender_display_name;
    s.root_sender_avatar_url = root->sender_avatar_url;
    s.root_dingtalk_relay_owner_id = root->dingtalk_relay_owner_id;
    s.root_ts = root->origin_server_ts;
  }
  if (candidate == root) return;
  const auto& l = s.latest_event_id;
  const auto& t = s.latest_ts;
  bool failed_final =
      candidate->send_state == MessageSendState::Failed && !candidate->send_state_retryable;
  if (failed_final && candidate->event_id != l && t && *t < candidate->origin_server_ts) return;
  if (l && t && candidate->origin_server_ts < *t) {
    bool latest_is_notice = std::ranges::any_of(messages, [&](const TimelineMessage& m) {
      return m.event_id == *l && m.msgtype == "m.notice";
    });
    if (!latest_is_notice) return;
  }
  set_latest_from_message(s, *candidate, own_message(*candidate));
  s.latest_body = rendered(candidate->body);
  s.latest_sender_avatar_url = candidate->sender_avatar_url;
  s.latest_dingtalk_relay_owner_id = candidate->dingtalk_relay_owner_id;
  update_room_latest_from_threads(room_id, sorted_thread_summaries(entry->second));
}

void ReadModel::update_room_latest_from_threads(const std::string& room_id,
                                                const std::vector<RoomThreadSummary>& threads) {
  const RoomThreadSummary* chosen = nullptr;
  for (const auto& s : threads) {
    if (!s.latest_ts) continue;
    if (!chosen || *s.latest_ts > *chosen->latest_ts ||
        (*s.latest_ts == *chosen->latest_ts &&
         s.thread_root_event_id >= chosen->thread_root_event_id)) {
      chosen = &s;
    }
  }
  if (!chosen) return;
  auto room = rooms.find(room_id);
  if (room == rooms.end()) return;
  RoomSummary& r = room->second;
  if (r.latest_ts && *r.latest_ts >= *chosen->latest_ts) {
    bool refreshed =
        chosen->latest_event_id == r.latest_event_id && chosen->latest_body != r.latest_body;
    if (!refreshed) return;
  }
  r.latest_event_id = chosen->latest_event_id;
  r.latest_body = chosen->latest_body;
  if (chosen->latest_preview) {
    r.latest_preview = chosen->latest_preview;
  } else if (chosen->latest_body) {
    r.latest_preview = preview::Text{rendered(*chosen->latest_body)};
  } else {
    r.latest_preview.reset();
  }
  r.latest_sender = chosen->latest_sender;
  r.latest_sender_display_name = chosen->latest_sender_display_name;
  r.latest_is_own = chosen->latest_is_own;
  r.latest_mentions_room = chosen->latest_mentions_room;
  r.latest_send_state = chosen->latest_send_state;
  r.latest_send_state_retryable = chosen->latest_send_state_retryable;
  r.latest_ts = chosen->latest_ts;
}

}  // namespace matrix_core::store
