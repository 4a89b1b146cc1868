/*
 * Builds the summary of a room from its info, recent events and workspace state.
 * room_summary_from_inputs ties the parts together: it takes the newest previewable event, the
 * listed workspaces and the member count, and from the count decides whether the room is shown as
 * direct. That decision comes before the name, since the two cases take it from different sources.
 * Names that are only placeholders are filtered out and leave the name unset.
 */
#include "matrix_core/mapping/room_summary.hpp"

#include <algorithm>

#include "base/text/text.hpp"
#include "matrix_core/mapping/json_rules.hpp"

namespace matrix_core::mapping {

namespace room_workspace {

namespace {

// A text field of an entry, trimmed. An entry with a field longer than its limit is dropped as a
// whole: a cut id or path would name something else.
struct Field {
  // Unset text with too_long false means absent or blank, which an optional field may be; too_long
  // rejects the entry.
  std::optional<std::string> text;
  bool too_long = false;
};

// The limit is in bytes and applies after trimming, so surrounding spaces do not count.
Field read_field(const Value* v, std::size_t max_bytes) {
  auto t = json_text(v);
  if (!t) return {};
  std::string_view kept = base::text::trim(*t);
  if (kept.size() > max_bytes) return {std::nullopt, true};
  return {std::string(kept), false};
}

Field either(const Value& entry, std::string_view snake, std::string_view camel,
             std::size_t max_bytes) {
  Field f = read_field(entry.find(snake), max_bytes);
  // An overlong snake_case value ends the search, so a camelCase twin cannot rescue the entry. An
  // absent or blank one falls through to the camelCase key.
  if (f.too_long || f.text) return f;
  return read_field(entry.find(camel), max_bytes);
}

}  // namespace

std::optional<RoomWorkspace> deserialize(const Value& entry) {
  if (!entry.is_object()) return std::nullopt;
  Field id = read_field(entry.find("id"), kMaxIdBytes);
  Field name = read_field(entry.find("name"), kMaxNameBytes);
  // An overlong id or name has no text either, so this test covers both cases.
  if (!id.text || !name.text) return std::nullopt;
  Field source_path = either(entry, "source_path", "sourcePath", kMaxPathBytes);
  Field bridge_provider = either(entry, "bridge_provider", "bridgeProvider", kMaxIdBytes);
  Field tunnel_id = either(entry, "tunnel_id", "tunnelId", kMaxIdBytes);
  Field source_type = either(entry, "source_type", "sourceType", kMaxIdBytes);
  Field source_id = either(entry, "source_id", "sourceId", kMaxIdBytes);
  for (const Field* f : {&source_path, &bridge_provider, &tunnel_id, &source_type, &source_id}) {
    if (f->too_long) return std::nullopt;
  }
  RoomWorkspace w;
  w.id = std::move(*id.text);
  w.name = std::move(*name.text);
  // A description is only shown: a long one is cut at a character boundary.
  if (auto d = json_text(entry.find("description"))) {
    w.description =
        std::string(base::text::utf8_prefix(base::text::trim(*d), kMaxDescriptionBytes));
  }
  w.source_path = std::move(source_path.text);
  w.bridge_provider = std::move(bridge_provider.text);
  w.tunnel_id = std::move(tunnel_id.text);
  w.source_type = std::move(source_type.text);
  w.source_id = std::move(source_id.text);
  return w;
}

std::vector<RoomWorkspace> all_from_state_content(const Value& content) {
  std::vector<RoomWorkspace> out;
  const Value* list = member(&content, "workspaces");
  if (!list || !list->as_array()) return out;
  for (const Value& e : *list->as_array()) {
    // The cap counts accepted entries, so bad ones are skipped without using up a place.
    if (out.size() == kMaxWorkspaces) break;
    auto w = deserialize(e);
    if (!w) continue;
    out.push_back(std::move(*w));
  }
  return out;
}

}  // namespace room_workspace

// Returns the trimmed name, or nullopt for a placeholder.
std::optional<std::string> usable_room_display_name_value(std::string_view candidate) {
  std::string_view t = base::text::trim(candidate);
  if (t.empty() || t == "Empty Room") return std::nullopt;
  if (t.size() >= 12 && t.starts_with("Empty Room (")) return std::nullopt;
  std::size_t people = t.find(" people");
  // Matches digits followed by " people" at the very end: in "12 people" the match is at 2 and 2 +
  // 7 is the length 9, so it is refused. "12 people here" and "Nice people" are kept.
  if (people != std::string_view::npos && people + 7 == t.size() && people > 0 &&
      std::all_of(t.begin(), t.begin() + people, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::string(t);
}

std::optional<std::string> usable_room_display_name(const mxc::RoomInfo& room) {
  // An explicit name settles the matter: if it is unusable, the computed display name is not
  // tried.
  if (room.name) return usable_room_display_name_value(*room.name);
  using K = mxc::DisplayNameKind;
  switch (room.display_name.kind) {
    case K::EmptyWas:
      // The text built here starts with "Empty Room (", which the filter refuses, so this case
      // gives nullopt.
      return usable_room_display_name_value("Empty Room (was " + room.display_name.text + ")");
    case K::Empty:
      return std::nullopt;
    default:
      return usable_room_display_name_value(room.display_name.text);
  }
}

// Picks up to four members, ordered by power band, then by membership time with the oldest first.
// The stable sort keeps the given order for ties. For example, A (level 0, time 5), B (level 50,
// time 9) and C (level 50, no time) come out as C, B, A.
std::vector<RoomAvatarMember> room_avatar_members(std::vector<RoomMemberView> joined) {
  auto band = [](std::int64_t level) { return level >= 100 ? 0 : level >= 50 ? 1 : 2; };
  std::stable_sort(joined.begin(), joined.end(),
                   [&](const RoomMemberView& a, const RoomMemberView& b) {
                     if (band(a.power_level) != band(b.power_level))
                       return band(a.power_level) < band(b.power_level);
                     // Past this test both times are set or both are missing, so checking a alone
                     // is enough before b is dereferenced.
                     if (a.membership_ts.has_value() != b.membership_ts.has_value())
                       return !a.membership_ts;
                     return a.membership_ts && *a.membership_ts < *b.membership_ts;
                   });
  std::vector<RoomAvatarMember> out;
  for (std::size_t i = 0; i < joined.size() && i < 4; ++i) {
    out.push_back({joined[i].user_id, joined[i].display_name, joined[i].avatar_url});
  }
  return out;
}

// Expects events from oldest to newest: it walks back from the end and takes the first one that
// yields a preview.
std::optional<RoomLatestPreview> latest_room_preview(std::span<const Value> events,
                                                     const trust::SenderTrustPolicy& policy) {
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    auto p = room_latest_preview_from_event(*it, policy);
    if (!p) continue;
    // An edit is not a preview of its own; the message it edits shows its newest text, from the
    // edits that came after it.
    if (p->event_id && !std::holds_alternative<preview::Redacted>(p->preview)) {
      // The distance to rend is the message's index plus one, so newer starts just after it: for
      // index 2 of 5 events the distance is 3, leaving events 3 and 4.
      const auto newer = events.subspan(static_cast<std::size_t>(events.rend() - it));
      if (auto edited = latest_edit_preview(*p->event_id, p->sender, newer)) {
        // Only the body and preview change; the event id, sender and timestamp stay those of the
        // original message.
        p->body = std::move(edited->body);
        p->preview = std::move(edited->preview);
      }
    }
    return p;
  }
  return std::nullopt;
}

namespace {

std::string membership_word(mxc::RoomState s) {
  switch (s) {
    case mxc::RoomState::Joined:
      return "join";
    case mxc::RoomState::Invited:
      return "invite";
    case mxc::RoomState::Left:
      return "leave";
    case mxc::RoomState::Knocked:
      return "knock";
    case mxc::RoomState::Banned:
      return "ban";
  }
  // Reached only for a value outside the listed states; the switch has no default.
  return "leave";
}

std::optional<std::int64_t> ts_of(std::optional<std::uint64_t> ts) {
  if (!ts) return std::nullopt;
  return to_signed_ts(*ts);
}

}  // namespace

// in.room must not be null. The member count is settled before is_direct, and is_direct before the
// name.
RoomSummary room_summary_from_inputs(const RoomSummaryInputs& in,
                                     const trust::SenderTrustPolicy& policy) {
  const mxc::RoomInfo& room = *in.room;
  bool invited = room.state == mxc::RoomState::Invited;
  RoomSummary s;
  s.room_id = room.room_id;
  s.avatar_url = room.avatar_url;
  auto latest = latest_room_preview(in.events, policy);
  if (latest) {
    s.latest_event_id = latest->event_id;
    s.latest_body = latest->body;
    s.latest_preview = latest->preview;
    s.latest_sender = latest->sender;
    s.latest_sender_display_name = in.latest_sender_display_name;
    s.latest_is_own = is_own_sender(latest->sender, latest->relay_owner, in.own_user_id);
    s.latest_mentions_room = latest->mentions_room;
  }
  if (in.workspaces_event) {
    if (const Value* content = in.workspaces_event->find("content")) {
      s.workspaces = room_workspace::all_from_state_content(*content);
    }
  }
  // The single workspace is the first of the list, and stays unset when the list is empty.
  if (!s.workspaces.empty()) s.workspace = s.workspaces.front();
  if (invited) s.invitation = in.invitation;
  s.is_service_notification = in.is_service_notification;
  bool direct = room.is_direct();
  std::uint64_t active = room.active_members();
  // The loaded count replaces the room's own for a direct room, and for others only when that is
  // zero and the room is not a service notification.
  if (in.loaded_active_member_count && (direct || (active == 0 && !in.is_service_notification))) {
    active = *in.loaded_active_member_count;
  }
  s.active_member_count = active;
  // A direct room with three or more active members is summarised as an ordinary one, so with 3 it
  // gets no direct_user_id and no computed name.
  bool small_direct = (direct || in.is_service_notification) && active < 3;
  s.is_direct = small_direct;
  if (small_direct) {
    s.name = usable_room_display_name(room);
    s.direct_user_id = in.direct_user_id;
  } else if (room.name) {
    // An unusable room name leaves the name unset; the alias is read only when there is no room
    // name at all.
    s.name = usable_room_display_name_value(*room.name);
  } else if (room.canonical_alias) {
    s.name = usable_room_display_name_value(*room.canonical_alias);
  }
  if (!invited) s.avatar_members = in.avatar_members;
  // An invited room takes the room's own latest time even if a preview exists; others do so only
  // when the preview or its timestamp is missing.
  s.latest_ts =
      invited || !latest || !latest->timestamp ? ts_of(room.latest_event_ts) : latest->timestamp;
  s.topic = room.topic;
  s.canonical_alias = room.canonical_alias;
  s.membership = membership_word(room.state);
  s.unread_count = room.unread.notification_count;
  s.unread_mention_count = room.unread.highlight_count;
  s.is_encrypted = room.is_encrypted();
  s.is_muted = room.notification_mode == mxc::RoomNotificationMode::Mute;
  return s;
}

}  // namespace matrix_core::mapping
