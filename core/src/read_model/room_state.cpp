// Room entries: merging a batch of room summaries from the room-list stream without losing what
// only the client knows, projecting a stored summary with the local unread state, and the setters
// of names, avatars, workspaces and invitations.
#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <variant>

#include "base/text/text.hpp"
#include "matrix_core/orderings/read_model_orderings.hpp"
#include "matrix_core/read_model/read_model.hpp"
#include "matrix_core/read_model/timeline_items.hpp"

namespace matrix_core::store {
namespace {

bool is_invitation(const RoomSummary& s) {
  return s.membership == "invite";
}

bool is_mxc_avatar(const std::optional<std::string>& avatar) {
  return avatar && avatar->size() >= 6 && avatar->starts_with("mxc://");
}

// Text to judge whether a summary has something readable: a text preview first, then the body,
// else empty. The view points into `s` and must not outlive it.
std::string_view latest_text(const RoomSummary& s) {
  if (s.latest_preview) {
    if (const auto* text = std::get_if<preview::Text>(&*s.latest_preview)) return text->body;
  }
  return s.latest_body ? std::string_view(*s.latest_body) : std::string_view();
}

// A preview shows the start of the latest message: at most this many characters of it leave the
// read model, however long the message is.
constexpr std::size_t kMaxPreviewCharacters = 256;

// Counts graphemes, not bytes, so a multi-byte or combined character is not split. A text of 300
// becomes its first 256 plus an ellipsis; one of 256 stays as it is.
void cut_preview(std::string& text) {
  const std::size_t kept = base::text::grapheme_prefix(text, kMaxPreviewCharacters).size();
  if (kept == text.size()) return;
  text.resize(kept);
  text += "\u2026";
}

void cut_previews(RoomSummary& s) {
  if (s.latest_body) cut_preview(*s.latest_body);
  if (!s.latest_preview) return;
  // The preview kinds have different members, so each string is cut where the kind has it and
  // other kinds pass through unchanged.
  std::visit(
      [](auto& p) {
        if constexpr (requires { p.body; }) cut_preview(p.body);
        if constexpr (requires { p.msgtype; }) cut_preview(p.msgtype);
        if constexpr (requires { p.filename; }) {
          if (p.filename) cut_preview(*p.filename);
        }
      },
      *s.latest_preview);
}

// These fields describe one message and are copied as a group; taking some of them would pair one
// message's text with another's sender or time.
void copy_latest_group(const RoomSummary& from, RoomSummary& to) {
  to.latest_event_id = from.latest_event_id;
  to.latest_body = from.latest_body;
  to.latest_preview = from.latest_preview;
  to.latest_sender = from.latest_sender;
  to.latest_sender_display_name = from.latest_sender_display_name;
  to.latest_is_own = from.latest_is_own;
  to.latest_mentions_room = from.latest_mentions_room;
  to.latest_send_state = from.latest_send_state;
  to.latest_send_state_retryable = from.latest_send_state_retryable;
  to.latest_ts = from.latest_ts;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // The limit is tested by subtraction, because a + b could wrap before it was compared.
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// Stops at 0: 5 less 3 is 2, while 3 less 5 is 0 and not a huge unsigned number.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : 0;
}

// The synced state event a batch gives for the room; none when the room has none.
std::optional<std::string> synced_event(const std::unordered_map<std::string, std::string>& events,
                                        const std::string& room) {
  auto e = events.find(room);
  if (e == events.end()) return std::nullopt;
  return e->second;
}

// Remembers the room's synced state event, the last kRememberedRoomNameEvents of them.
void note_synced_event(std::unordered_map<std::string, std::vector<std::string>>& seen_events,
                       const std::string& room, const std::optional<std::string>& event) {
  if (!event) {
    seen_events.erase(room);
  } else if (auto& seen = seen_events[room]; seen.empty() || seen.back() != *event) {
    // Reached when the event differs from the newest one noted, so batches repeating the same
    // event do not push older ones out. The list is therefore non-empty once it exists, which the
    // callers of back() rely on.
    seen.push_back(*event);
    if (seen.size() > kRememberedRoomNameEvents) seen.erase(seen.begin());
  }
}

// Whether a value the user set stands: the synced state event is one it was set over.
bool still_stands(const std::vector<std::optional<std::string>>& stands_over,
                  const std::optional<std::string>& synced) {
  // An empty optional in the list matches a room that has no synced event, so a value set over
  // nothing also stands.
  return std::ranges::find(stands_over, synced) != stands_over.end();
}

// What a value the user set with the state event `event_id` stands over: the events an earlier
// value of the user's, still on its way, stood over and that one's event; else the synced event
// of the time (none when the room had none). None when the synced state has shown `event_id`
// already: what it shows now is that one or a newer one.
template <class Local>
std::optional<std::vector<std::optional<std::string>>> stands_over_for(
    const std::unordered_map<std::string, std::vector<std::string>>& seen_events,
    std::unordered_map<std::string, Local>& locals, const std::string& room,
    const std::string& event_id) {
  auto seen = seen_events.find(room);
  if (seen != seen_events.end() &&
      std::ranges::find(seen->second, event_id) != seen->second.end()) {
    return std::nullopt;
  }
  std::vector<std::optional<std::string>> out;
  if (auto earlier = locals.find(room); earlier != locals.end()) {
    // Takes the earlier local entry apart, so the caller must overwrite it, as both setters do.
    // With A synced and B then C set by the user, C stands over A and B: a sync showing either
    // keeps C, and one showing C ends the override.
    out = std::move(earlier->second.stands_over);
    out.push_back(std::move(earlier->second.event_id));
    // The synced event of the time stays first: showing it again would undo every change.
    if (out.size() > kRememberedRoomNameEvents) out.erase(out.begin() + 1);
  } else if (seen != seen_events.end()) {
    out.emplace_back(seen->second.back());
  } else {
    out.emplace_back(std::nullopt);
  }
  return out;
}

}  // namespace

// Replaces the stored rooms with a batch. Each summary is first completed with what the model
// knows and the batch may lack: resolved avatars, the user's own names and workspaces, unavailable
// invitations and newer latest messages. The old map stays in place until the end, because the
// merge reads from it and the change list is the difference between the two maps.
SetRoomsOutcome ReadModel::set_rooms(std::vector<RoomSummary> batch,
                                     const RoomNameEvents& name_events,
                                     const RoomWorkspacesEvents& workspaces_events) {
  SetRoomsOutcome outcome;

  // A dismissal lasts as long as the room is still offered as an invitation.
  std::unordered_set<std::string> still_dismissed;
  std::erase_if(batch, [&](const RoomSummary& s) {
    if (dismissed_invitations.contains(s.room_id) && is_invitation(s)) {
      still_dismissed.insert(s.room_id);
      return true;
    }
    return false;
  });
  // Dismissals of rooms that the batch no longer offers as invitations are forgotten here, so a
  // later new invitation to such a room is shown again.
  dismissed_invitations = std::move(still_dismissed);

  for (const auto& s : batch) {
    auto entry = thread_lists.find(s.room_id);
    if (entry == thread_lists.end()) continue;
    // project_room_summary subtracts the cleared counts from the reported ones. Once the batch
    // reports 0 the subtraction must end: with 5 still cleared, 2 new messages would show as 0.
    if (s.unread_count == 0) entry->second.cleared_unread_count = 0;
    if (s.unread_mention_count == 0 && entry->second.cleared_mention_count != 0) {
      entry->second.cleared_mention_count = 0;
      // Told to the caller separately, since this count lives outside the summaries compared
      // below.
      outcome.cleared_mention_counts_changed = true;
    }
  }

  std::unordered_map<std::string, RoomSummary> fresh;
  fresh.reserve(batch.size());
  for (auto& s : batch) {
    // A copy, because `s` is moved into `fresh` at the end of the loop while the id is still
    // needed as the key.
    const std::string room = s.room_id;
    auto old_it = rooms.find(room);
    const RoomSummary* old = old_it == rooms.end() ? nullptr : &old_it->second;

    // Inviter avatar.
    if (!s.invitation) {
      inviter_avatar_sources.erase(room);
    } else if (is_mxc_avatar(s.invitation->inviter_avatar_url)) {
      const std::string uri = *s.invitation->inviter_avatar_url;
      auto stored = inviter_avatar_sources.find(room);
      bool same = stored != inviter_avatar_sources.end() && stored->second == uri;
      // The avatar already shown is kept only for the same source and the same inviter. Otherwise
      // the field is emptied until set_room_inviter_avatar delivers one for the source recorded
      // here.
      bool keep = same && old && old->invitation &&
                  old->invitation->inviter_user_id == s.invitation->inviter_user_id &&
                  old->invitation->inviter_avatar_url;
      s.invitation->inviter_avatar_url =
          keep ? old->invitation->inviter_avatar_url : std::optional<std::string>();
      inviter_avatar_sources.insert_or_assign(room, uri);
    } else {
      inviter_avatar_sources.erase(room);
    }

    // Avatar members.
    std::unordered_map<std::string, const RoomAvatarMember*> old_members;
    // Indexes the old members by user id; the pointers stay valid because `rooms` is not changed
    // inside this loop.
    if (old) {
      for (const auto& m : old->avatar_members) old_members.emplace(m.user_id, &m);
    }
    std::unordered_set<std::string> seen_members;
    for (auto& m : s.avatar_members) {
      seen_members.insert(m.user_id);
      TextPair key{room, m.user_id};
      if (is_mxc_avatar(m.avatar_url)) {
        const std::string uri = *m.avatar_url;
        auto stored = member_avatar_sources.find(key);
        bool same = stored != member_avatar_sources.end() && stored->second == uri;
        auto previous = old_members.find(m.user_id);
        // As for the inviter: an unchanged source keeps the avatar already shown, a new one
        // empties it until set_room_avatar_member supplies the next.
        bool keep = same && previous != old_members.end() && previous->second->avatar_url;
        m.avatar_url = keep ? previous->second->avatar_url : std::optional<std::string>();
        member_avatar_sources.insert_or_assign(std::move(key), uri);
      } else {
        member_avatar_sources.erase(key);
      }
    }
    // Drops the sources of users who are no longer among this room's avatar members.
    std::erase_if(member_avatar_sources, [&](const auto& entry) {
      return entry.first.first == room && !seen_members.contains(entry.first.second);
    });

    // Room avatar.
    bool keep_old_avatar = false;
    if (is_mxc_avatar(s.avatar_url)) {
      const std::string uri = *s.avatar_url;
      auto stored = room_avatar_sources.find(room);
      // Compared before the next line overwrites the stored source. The false flag marks an avatar
      // of the room itself, not one borrowed from the other member of a direct chat.
      bool same = stored != room_avatar_sources.end() && stored->second.source == uri;
      room_avatar_sources.insert_or_assign(room, StoredRoomAvatarSource{uri, false});
      s.avatar_url = same && old ? old->avatar_url : std::optional<std::string>();
      keep_old_avatar = same;
    } else {
      // The batch names no mxc avatar. With no source on record, the avatar shown is kept; a room
      // avatar's source is dropped, as the avatar is gone; a borrowed member avatar is kept while
      // the room is still direct.
      auto stored = room_avatar_sources.find(room);
      if (stored == room_avatar_sources.end()) {
        keep_old_avatar = true;
      } else if (!stored->second.direct_member_avatar) {
        room_avatar_sources.erase(stored);
      } else if (s.is_direct) {
        keep_old_avatar = true;
      } else {
        room_avatar_sources.erase(stored);
      }
    }

    // Room name: one the user set stands until the synced name event is none it was set over,
    // that is the sent event or a newer one.
    std::optional<std::string> name_event = synced_event(name_events, room);
    if (auto local = local_room_names.find(room); local != local_room_names.end()) {
      if (still_stands(local->second.stands_over, name_event)) {
        s.name = local->second.name;
      } else {
        local_room_names.erase(local);
      }
    }
    // Noted so that set_own_room_name can tell whether its own event has already come back through
    // sync.
    note_synced_event(synced_room_name_events, room, name_event);

    // Workspaces the user bound or unbound stand the same way over the synced workspaces event.
    std::optional<std::string> workspaces_event = synced_event(workspaces_events, room);
    if (auto local = local_room_workspaces.find(room); local != local_room_workspaces.end()) {
      if (still_stands(local->second.stands_over, workspaces_event)) {
        s.workspaces = local->second.workspaces;
        // The single workspace mirrors the first of the list and is empty when the list is.
        s.workspace = s.workspaces.empty() ? std::nullopt
                                           : std::optional<RoomWorkspace>(s.workspaces.front());
      } else {
        local_room_workspaces.erase(local);
      }
    }
    note_synced_event(synced_room_workspaces_events, room, workspaces_event);

    // Invitation availability.
    if (!is_invitation(s)) {
      // The mark ends once the room is no longer an invitation. Until then it is put back on the
      // batch's summary, or the replacement would lose it.
      unavailable_invitations.erase(room);
    } else if (unavailable_invitations.contains(room)) {
      s.invitation_unavailable = true;
    }

    // What the batch may not know yet.
    if (old) {
      // Fills a gap only: an avatar the batch itself delivers is left alone.
      if (keep_old_avatar && !s.avatar_url) s.avatar_url = old->avatar_url;
      // A batch without a time counts as older too. Against a stored 500, a batch at 400 or with
      // no time is older, and one at 500 is not.
      bool older = old->latest_ts && (!s.latest_ts || *s.latest_ts < *old->latest_ts);
      bool old_has_text = !base::text::trim(latest_text(*old)).empty();
      // Covers a stored preview of another kind that has no body. An old message with neither
      // readable text nor such a preview is not worth holding on to.
      bool old_non_text = old->latest_preview &&
                          !std::holds_alternative<preview::Text>(*old->latest_preview) &&
                          !old->latest_body;
      // A message that could not be read stands only until the batch reads it: opened, it may
      // be no message of its own (an edit, a notice), and the older one the batch found is
      // what the timeline shows last.
      bool old_sealed =
          old->latest_preview && std::holds_alternative<preview::Encrypted>(*old->latest_preview);
      bool fresh_opened =
          s.latest_preview && !std::holds_alternative<preview::Encrypted>(*s.latest_preview);
      if (older && (old_has_text || old_non_text) && !(old_sealed && fresh_opened)) {
        copy_latest_group(*old, s);
      }
    }
    // If a batch lists a room twice, the later summary replaces the earlier one.
    fresh.insert_or_assign(room, std::move(s));
  }

  // An invitation marked unavailable stays listed although the batch left it out, copied from the
  // old map. Rooms the model does not hold have nothing to copy and are skipped.
  for (const auto& room : unavailable_invitations) {
    if (fresh.contains(room)) continue;
    auto old = rooms.find(room);
    if (old == rooms.end()) continue;
    RoomSummary copy = old->second;
    copy.invitation_unavailable = true;
    fresh.emplace(room, std::move(copy));
  }

  // Runs after the retained invitations were added, so their records survive; what is kept for
  // rooms absent from the new map goes.
  std::erase_if(local_room_names, [&](const auto& e) { return !fresh.contains(e.first); });
  std::erase_if(synced_room_name_events, [&](const auto& e) { return !fresh.contains(e.first); });
  std::erase_if(local_room_workspaces, [&](const auto& e) { return !fresh.contains(e.first); });
  std::erase_if(synced_room_workspaces_events,
                [&](const auto& e) { return !fresh.contains(e.first); });

  // Finds rooms that vanished or differ; the second loop adds those that are new. Both need the
  // old map, so they run before it is replaced.
  for (const auto& [room, summary] : rooms) {
    auto it = fresh.find(room);
    if (it == fresh.end() || !same_record(summary, it->second)) {
      outcome.changed_room_ids.push_back(room);
    }
  }
  for (const auto& [room, summary] : fresh) {
    if (!rooms.contains(room)) outcome.changed_room_ids.push_back(room);
  }
  std::ranges::sort(outcome.changed_room_ids);
  outcome.changed_room_ids.erase(
      std::unique(outcome.changed_room_ids.begin(), outcome.changed_room_ids.end()),
      outcome.changed_room_ids.end());
  // The first batch is announced even when it is empty, as it turns "not loaded" into "no rooms".
  outcome.emit_rooms_updated = !rooms_loaded || !outcome.changed_room_ids.empty();
  // With the flag set, the old map is handed to retired_rooms instead of being destroyed by the
  // assignment.
  if (retire_replaced_items) {
    retired_rooms = std::exchange(rooms, std::move(fresh));
  } else {
    rooms = std::move(fresh);
  }
  rooms_loaded = true;
  return outcome;
}

// Turns a stored summary into the one callers see by applying local read state to a copy, so the
// stored one stays as merged. The order of the steps matters: counts of the main timeline are
// reduced or zeroed before the mentions of threads are added.
RoomSummary ReadModel::project_room_summary(RoomSummary s) const {
  const std::string& room = s.room_id;
  // Tells whether a pending read still covers the timeline; its unread state is then left out
  // throughout this method.
  auto current = [&](const TimelineKey& key) {
    auto pending = pending_reads.find(key);
    return pending != pending_reads.end() && pending_read_is_current(key, pending->second);
  };
  auto entry_it = thread_lists.find(room);
  const ThreadListEntry* entry = entry_it == thread_lists.end() ? nullptr : &entry_it->second;

  if (entry) {
    // Takes off what was cleared locally while the reported count still includes it: 7 reported
    // with 5 cleared shows 2.
    s.unread_count = saturating_sub(s.unread_count, entry->cleared_unread_count);
    s.unread_mention_count = saturating_sub(s.unread_mention_count, entry->cleared_mention_count);
  }
  if (current(TimelineKey::main(room))) {
    s.unread_count = 0;
    s.unread_mention_count = 0;
  }

  s.has_unread_thread = false;
  if (entry) {
    // An unread thread counts for the room in a direct chat of two, or when the participation
    // record says the own user took part. Elsewhere an unread thread alone does not set the flag.
    bool one_to_one = s.is_direct && s.active_member_count == 2;
    auto took_part = participation.find(room);
    for (const auto& [root, counts] : entry->thread_unread_counts) {
      if (counts.unread == 0 || current(TimelineKey::thread(room, root))) continue;
      bool participated = false;
      if (took_part != participation.end()) {
        auto flag = took_part->second.find(root);
        participated = flag != took_part->second.end() && flag->second;
      }
      if (one_to_one || participated) {
        s.has_unread_thread = true;
        break;
      }
    }
  }

  const UnreadAgentTurn* newest = nullptr;
  for (const auto& [key, turn] : unread_agent_turns) {
    if (key.room_id() != room || current(key)) continue;
    // Latest time first, then the sequence from update_agent_turn_unread: (100, 7) beats (100, 5).
    if (!newest || std::pair{turn.updated_at, turn.sequence} >
                       std::pair{newest->updated_at, newest->sequence}) {
      newest = &turn;
    }
  }
  s.unread_agent_turn_status =
      newest ? std::optional<AgentTurnStatus>(newest->status) : std::nullopt;

  // Added after the main timeline's count was settled, so reading the main timeline does not hide
  // mentions in threads. With 2 in the main timeline and 3 in a thread the room shows 5, and 3
  // once the main one is read.
  if (entry) {
    for (const auto& [root, counts] : entry->thread_unread_counts) {
      if (current(TimelineKey::thread(room, root))) continue;
      s.unread_mention_count = saturating_add(s.unread_mention_count, counts.mentions);
    }
  }

  s.unread_mention_kind.reset();
  if (auto markers = unread_mentions.find(room); markers != unread_mentions.end()) {
    const UnreadMentionMarker* best = nullptr;
    for (const auto& [id, marker] : markers->second) {
      TimelineKey key = marker.thread_root_event_id
                            ? TimelineKey::thread(room, *marker.thread_root_event_id)
                            : TimelineKey::main(room);
      if (current(key)) continue;
      // The newest marker outside timelines being read gives the kind; the event id decides equal
      // times, so the result does not depend on map order.
      if (!best || std::pair{marker.origin_server_ts, std::string_view(marker.event_id)} >
                       std::pair{best->origin_server_ts, std::string_view(best->event_id)}) {
        best = &marker;
      }
    }
    if (best) s.unread_mention_kind = best->kind;
  }
  // Cuts the outgoing copy only; the stored summary keeps the full text for later comparisons and
  // merges.
  cut_previews(s);
  return s;
}

std::vector<RoomSummary> ReadModel::list_rooms() const {
  std::vector<RoomSummary> out;
  out.reserve(rooms.size());
  for (const auto& [room, summary] : rooms) out.push_back(project_room_summary(summary));
  // The map has no order of its own: start from room id order, so that the stable sort's result
  // does not depend on hashing.
  std::ranges::sort(
      out, [](const RoomSummary& a, const RoomSummary& b) { return a.room_id < b.room_id; });
  if (out.size() > 1) orderings::sort_rooms(out);
  return out;
}

std::optional<RoomSummary> ReadModel::get_room(const std::string& room_id) const {
  auto it = rooms.find(room_id);
  if (it == rooms.end()) return std::nullopt;
  return project_room_summary(it->second);
}

// Changes the stored name without recording it as the user's own, so the next batch may replace
// it.
bool ReadModel::set_room_name(const std::string& room_id, std::optional<std::string> name) {
  auto it = rooms.find(room_id);
  if (it == rooms.end() || it->second.name == name) return false;
  it->second.name = std::move(name);
  return true;
}

// Sets a name the user sent as `event_id` and records which synced events it overrides, so batches
// from before the change do not bring the old name back. Returns whether the name shown changed.
bool ReadModel::set_own_room_name(const std::string& room_id, std::optional<std::string> name,
                                  std::string event_id) {
  auto it = rooms.find(room_id);
  if (it == rooms.end()) return false;
  auto stands_over = stands_over_for(synced_room_name_events, local_room_names, room_id, event_id);
  if (!stands_over) {
    // The synced state has shown the event already. When a newer name event was synced after it,
    // that name is the room's: the one set here is not put back over it.
    auto seen = synced_room_name_events.find(room_id);
    if (seen != synced_room_name_events.end() && seen->second.back() != event_id) return false;
    return set_room_name(room_id, std::move(name));
  }
  LocalRoomName local{std::move(name), std::move(event_id), std::move(*stands_over)};
  // Compared before the assignment below. The record is stored even when the name is the same,
  // because an older batch could still undo it.
  bool changed = it->second.name != local.name;
  it->second.name = local.name;
  local_room_names.insert_or_assign(room_id, std::move(local));
  return changed;
}

bool ReadModel::set_room_muted(const std::string& room_id, bool muted) {
  auto it = rooms.find(room_id);
  if (it == rooms.end() || it->second.is_muted == muted) return false;
  it->second.is_muted = muted;
  return true;
}

bool ReadModel::set_room_avatar(const std::string& room_id, const std::string& source,
                                bool direct_member_avatar, const std::string& avatar) {
  auto it = rooms.find(room_id);
  if (it == rooms.end()) return false;
  auto stored = room_avatar_sources.find(room_id);
  bool applies;
  // The avatar arrives for a given source and is dropped if that source is no longer current. A
  // room avatar needs the same source still on record as the room's own.
  if (!direct_member_avatar) {
    applies = stored != room_avatar_sources.end() && stored->second.source == source &&
              !stored->second.direct_member_avatar;
  } else {
    // A member's avatar may fill a direct room that has no source, match the recorded source or
    // replace another member's. It does not displace a room avatar from a different source.
    applies = it->second.is_direct &&
              (stored == room_avatar_sources.end() || stored->second.source == source ||
               stored->second.direct_member_avatar);
  }
  if (!applies) return false;
  // Stored even if the avatar turns out equal, so that the source and its kind stay up to date for
  // the next batch.
  room_avatar_sources.insert_or_assign(room_id,
                                       StoredRoomAvatarSource{source, direct_member_avatar});
  if (it->second.avatar_url == avatar) return false;
  it->second.avatar_url = avatar;
  return true;
}

bool ReadModel::set_room_avatar_member(const std::string& room_id, const std::string& user_id,
                                       const std::string& source, const std::string& avatar) {
  auto room = rooms.find(room_id);
  if (room == rooms.end()) return false;
  auto stored = member_avatar_sources.find(TextPair{room_id, user_id});
  // The recorded source must still match, otherwise the avatar belongs to an image the member has
  // since replaced.
  if (stored == member_avatar_sources.end() || stored->second != source) return false;
  for (auto& m : room->second.avatar_members) {
    if (m.user_id != user_id) continue;
    if (m.avatar_url == avatar) return false;
    m.avatar_url = avatar;
    return true;
  }
  return false;
}

bool ReadModel::set_room_inviter_avatar(const std::string& room_id,
                                        const std::string& inviter_user_id,
                                        const std::string& source, const std::string& avatar) {
  auto room = rooms.find(room_id);
  if (room == rooms.end()) return false;
  auto stored = inviter_avatar_sources.find(room_id);
  if (stored == inviter_avatar_sources.end() || stored->second != source) return false;
  auto& invitation = room->second.invitation;
  // The room may have lost its invitation or been given another inviter since the avatar was asked
  // for.
  if (!invitation || invitation->inviter_user_id != inviter_user_id) return false;
  if (invitation->inviter_avatar_url == avatar) return false;
  invitation->inviter_avatar_url = avatar;
  return true;
}

bool ReadModel::set_room_workspaces(const std::string& room_id,
                                    std::vector<RoomWorkspace> workspaces) {
  auto it = rooms.find(room_id);
  if (it == rooms.end()) return false;
  // Sets the list and the single workspace together, keeping the rule that the latter is the first
  // of the former. No change is reported only if both already match.
  std::optional<RoomWorkspace> first;
  if (!workspaces.empty()) first = workspaces.front();
  if (same_record(it->second.workspace, first) && same_record(it->second.workspaces, workspaces)) {
    return false;
  }
  it->second.workspace = std::move(first);
  it->second.workspaces = std::move(workspaces);
  return true;
}

bool ReadModel::set_own_room_workspaces(const std::string& room_id,
                                        std::vector<RoomWorkspace> workspaces,
                                        std::string event_id) {
  if (!rooms.contains(room_id)) return false;
  auto stands_over =
      stands_over_for(synced_room_workspaces_events, local_room_workspaces, room_id, event_id);
  // The synced state has already shown this event, so what the room holds is that change or a
  // newer one and is left as it is.
  if (!stands_over) return false;
  // Passes a copy, as the list is needed again for the local record stored next.
  bool changed = set_room_workspaces(room_id, workspaces);
  local_room_workspaces.insert_or_assign(
      room_id,
      LocalRoomWorkspaces{std::move(workspaces), std::move(event_id), std::move(*stands_over)});
  return changed;
}

// Gives the user's own workspaces while they override `synced_event`. An empty list means the user
// unbound them all, while no value means nothing local stands.
std::optional<std::vector<RoomWorkspace>> ReadModel::own_room_workspaces(
    const std::string& room_id, const std::optional<std::string>& synced_event) const {
  auto local = local_room_workspaces.find(room_id);
  if (local == local_room_workspaces.end() ||
      !still_stands(local->second.stands_over, synced_event)) {
    return std::nullopt;
  }
  return local->second.workspaces;
}

// Clears the direct flag together with the direct user, which has no meaning for a group.
bool ReadModel::mark_room_as_group(const std::string& room_id) {
  auto it = rooms.find(room_id);
  if (it == rooms.end() || !it->second.is_direct) return false;
  it->second.is_direct = false;
  it->second.direct_user_id.reset();
  return true;
}

bool ReadModel::dismiss_invitation(const std::string& room_id) {
  // Worked out before remove_room deletes the entry. The erase comes first in the condition, so
  // the unavailable mark is removed even if the room is listed, and set_rooms cannot retain the
  // invitation for it.
  bool result = unavailable_invitations.erase(room_id) > 0 || rooms.contains(room_id);
  // Makes set_rooms filter the invitation out of later batches while the room is still offered.
  dismissed_invitations.insert(room_id);
  remove_room(room_id);
  return result;
}

bool ReadModel::mark_invitation_unavailable(const std::string& room_id) {
  // A dismissed invitation stays gone; marking it would let set_rooms treat it as one to retain.
  if (dismissed_invitations.contains(room_id)) return false;
  // Recorded even for a room not yet in the model, whose summary gets the flag when a batch brings
  // the invitation. The result is true if either the record or the stored summary changed.
  bool added = unavailable_invitations.insert(room_id).second;
  auto it = rooms.find(room_id);
  if (it == rooms.end()) return added;
  if (it->second.invitation_unavailable) return added;
  it->second.invitation_unavailable = true;
  return true;
}

}  // namespace matrix_core::store
