// Thread summaries meeting newer information: merging a fetched list into a room's list without
// losing what the model knew, the latest-reply previews sync reports, a thread's summary refreshed
// from its timeline, and the room's latest message kept in step with the newest thread reply.
#include <algorithm>

#include "matrix_core/mention_preview/mention_preview.hpp"
#include "matrix_core/read_model/read_model.hpp"
#include "matrix_core/read_model/timeline_items.hpp"
#include "read_model/latest_fields.hpp"

namespace matrix_core::store {
namespace {

// Gives the time by which two views of a thread are compared: that of the latest reply, or the
// root's while no reply time is known. With neither the result is 0, so such a summary counts as
// older than one with a positive time.
std::int64_t activity_time(const RoomThreadSummary& s) {
  return s.latest_ts ? *s.latest_ts : s.root_ts.value_or(0);
}

// Text is taken over only when both sides name the same latest reply, or both name none; a body or
// preview the update lacks leaves the summary's in place. With the summary at $b and 5 replies, an
// update for $a with 3 changes nothing, one for $a with 7 raises the count but leaves $b's text,
// and one for $b with 4 lowers the count to 4.
void apply_preview_update(const ThreadLatestPreviewUpdate& u, RoomThreadSummary& s) {
  if (u.latest_event_id == s.latest_event_id) {
    if (u.latest_body) s.latest_body = u.latest_body;
    if (u.latest_preview) s.latest_preview = u.latest_preview;
    s.latest_mentions_room = u.latest_mentions_room;
  }
  // An update that names another reply than the summary's latest may be older than the summary:
  // its count only ever raises the summary's.
  if (!u.latest_event_id || u.latest_event_id == s.latest_event_id ||
      u.reply_count > s.reply_count) {
    s.reply_count = u.reply_count;
  }
}

// The room and root ids are left out because the caller compares an update with the one stored
// under the same room and root.
bool same_update(const ThreadLatestPreviewUpdate& a, const ThreadLatestPreviewUpdate& b) {
  return a.latest_event_id == b.latest_event_id && a.latest_body == b.latest_body &&
         same_record(a.latest_preview, b.latest_preview) && a.reply_count == b.reply_count &&
         a.latest_mentions_room == b.latest_mentions_room;
}

std::string rendered(std::string_view body) {
  return mention_preview::render_matrix_mentions_for_preview(body);
}

}  // namespace

// Threads that the incoming list does not mention stay in the entry, so a partial list removes
// nothing.
void ReadModel::merge_thread_summaries(ThreadListEntry& entry,
                                       std::vector<RoomThreadSummary> incoming) {
  for (auto& s : incoming) {
    auto existing = entry.summaries.find(s.thread_root_event_id);
    if (existing == entry.summaries.end()) {
      // The key is copied out first because the summary that holds it is moved into the map by the
      // same call.
      std::string root = s.thread_root_event_id;
      entry.summaries.emplace(std::move(root), std::move(s));
      continue;
    }
    const RoomThreadSummary& e = existing->second;
    const std::optional<std::string>* k = nullptr;
    // The pointer refers into the map of stored updates, which this loop must therefore leave
    // unmodified.
    if (auto u = entry.latest_preview_updates.find(s.thread_root_event_id);
        u != entry.latest_preview_updates.end() && u->second.latest_event_id) {
      k = &u->second.latest_event_id;
    }
    // The known reply is a later one than the incoming names: the incoming is an older view.
    const bool earlier = e.latest_event_id && s.latest_event_id != e.latest_event_id &&
                         activity_time(s) < activity_time(e);
    // When the incoming summary names the reply of the stored update and is no older view, it
    // replaces the known one whole, without the field by field carrying over below.
    if (k && s.latest_event_id == *k && !earlier) {
      existing->second = std::move(s);
      continue;
    }
    if (!s.unread_count) s.unread_count = e.unread_count;
    // The relay owner belongs to the root's sender, so it is carried over only while both views
    // agree on who that is.
    if (!s.root_dingtalk_relay_owner_id && s.root_sender == e.root_sender) {
      s.root_dingtalk_relay_owner_id = e.root_dingtalk_relay_owner_id;
    }
    if (e.latest_event_id) {
      // A later reply than the one known replaces it, whatever vouched for the known one: a
      // live update that named it, or its preview.
      const bool later = s.latest_event_id && s.latest_event_id != e.latest_event_id &&
                         activity_time(s) > activity_time(e);
      // With $b at 200 known, an incoming $a at 100 keeps $b, while $c at 300 counts as later and
      // replaces it. If $c is also at 200, $b stays when the stored update names it, or when $b
      // has a body and $c comes with neither body nor preview; otherwise $c wins.
      bool keep = !later &&
                  ((k && **k == *e.latest_event_id) || !s.latest_event_id ||
                   (e.latest_body && !s.latest_body && !s.latest_preview) ||
                   (s.latest_event_id != e.latest_event_id && activity_time(s) < activity_time(e)));
      if (keep) copy_thread_latest_preview(e, s);
    }
    if (!s.first_reply_sender) copy_thread_first_reply(e, s);
    existing->second = std::move(s);
  }
  // Runs last, since the loop above may have replaced text or counts that a stored update had
  // already set. It also covers an update that arrived before its thread had a summary.
  for (const auto& [root, update] : entry.latest_preview_updates) {
    if (auto s = entry.summaries.find(root); s != entry.summaries.end()) {
      apply_preview_update(update, s->second);
    }
  }
}

// Returns true when at least one update was new or differed from the stored one. An update for a
// thread without a summary is still stored, and the next merge applies it.
bool ReadModel::apply_thread_latest_preview_updates(
    const std::string& room_id, std::vector<ThreadLatestPreviewUpdate> updates) {
  auto& entry = thread_lists[room_id];
  bool changed = false;
  for (auto& u : updates) {
    if (u.room_id != room_id) continue;
    auto stored = entry.latest_preview_updates.find(u.thread_root_event_id);
    // An update without a reply id carries just a count, so it inherits the stored reply before
    // the comparison. With $b and 4 stored, an update of 4 without an id then compares equal and
    // reports no change, while one of 5 does.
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

// Expects the messages oldest first, since the latest reply is searched for from the back. It
// refreshes a summary that already exists and creates none.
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
    // A message without a msgtype also passes this test, so only explicit notices are skipped.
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

  // The root's fields are refreshed before the checks on the latest reply, so an early return
  // below still leaves them up to date.
  if (root) {
    s.root_body = rendered(root->body);
    s.root_preview = message_preview(*root);
    s.root_sender = root->sender;
    s.root_sender_display_name = root->sender_display_name;
    s.root_sender_avatar_url = root->sender_avatar_url;
    s.root_dingtalk_relay_owner_id = root->dingtalk_relay_owner_id;
    s.root_ts = root->origin_server_ts;
  }
  // Both pointers refer into the same list, so equality means that no reply other than notices
  // follows the root.
  if (candidate == root) return;
  const auto& l = s.latest_event_id;
  const auto& t = s.latest_ts;
  bool failed_final =
      candidate->send_state == MessageSendState::Failed && !candidate->send_state_retryable;
  // A send that failed for good does not displace an older known reply. It passes when it is
  // already the summary's latest, so that its failed state gets recorded, or when no latest time
  // is known.
  if (failed_final && candidate->event_id != l && t && *t < candidate->origin_server_ts) return;
  // An older candidate normally loses, except when the known latest turns out to be a notice in
  // this timeline. With a notice at 300 and a candidate at 200, the summary steps back to 200.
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
    // Equal times go to the greater root id, so the choice does not depend on the order of the
    // list.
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
  // A room at 500 ignores a thread reply at 400, and also a different reply at 500. The same event
  // with a changed body passes, which lets an edit reach the room.
  if (r.latest_ts && *r.latest_ts >= *chosen->latest_ts) {
    // The same latest message, now with other text.
    bool refreshed =
        chosen->latest_event_id == r.latest_event_id && chosen->latest_body != r.latest_body;
    if (!refreshed) return;
  }
  r.latest_event_id = chosen->latest_event_id;
  r.latest_body = chosen->latest_body;
  // All three cases write the preview, so the one of the previous latest message cannot remain
  // beside the new body.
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
