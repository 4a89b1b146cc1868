// Mention rules on raw events.
#include <algorithm>
#include <limits>

#include "client/sync_facade/thread_relation.hpp"
#include "matrix_core/client/sync_facade/unread_state.hpp"
#include "mxc/base/power_levels.hpp"
#include "mxc/base/push_rules.hpp"
#include "mxc/types/event.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core {
namespace {

const base::json::Value* mentions_of(const base::json::Value& event) {
  const auto* content = event.find("content");
  if (!content || !content->is_object()) return nullptr;
  const auto* mentions = content->find("m.mentions");
  return mentions && mentions->is_object() ? mentions : nullptr;
}

bool names_user(const base::json::Value& mentions, std::string_view user_id) {
  const auto* ids = mentions.find("user_ids");
  if (!ids || !ids->as_array()) return false;
  return std::ranges::any_of(*ids->as_array(), [&](const base::json::Value& v) {
    return v.as_string() && *v.as_string() == user_id;
  });
}

bool mentions_room(const base::json::Value& mentions) {
  const auto* room = mentions.find("room");
  return room && room->as_bool() && *room->as_bool();
}

const base::json::String* string_member(const base::json::Value& event, std::string_view key) {
  const auto* v = event.find(key);
  return v ? v->as_string() : nullptr;
}

}  // namespace

bool event_mentions_user(const base::json::Value& event, std::string_view user_id) {
  const auto* mentions = mentions_of(event);
  return mentions && names_user(*mentions, user_id);
}

bool event_mentions_user_or_room(const base::json::Value& event, std::string_view user_id) {
  const auto* mentions = mentions_of(event);
  return mentions && (mentions_room(*mentions) || names_user(*mentions, user_id));
}

// A room mention counts only from a sender who may notify the whole room (the room's
// `notifications.room` level, the same rule the homeserver's push rules apply to "@room"), in a
// thread reply as anywhere else: otherwise any member could mark every thread of the room as
// mentioning everyone. This is deliberate; do not count an unpermitted room mention.
bool room_mention_permitted(std::string_view sender, const mxc::PowerLevels& levels) {
  if (!mxc::UserId::parse(sender)) return false;
  if (levels.is_privileged_creator(sender)) return true;
  return levels.user_level(sender) >= levels.notifications_room();
}

bool event_mentions_user_with_levels(const base::json::Value& event, std::string_view user_id,
                                     const mxc::PowerLevels& levels) {
  const auto* mentions = mentions_of(event);
  if (!mentions) return false;
  if (names_user(*mentions, user_id)) return true;
  if (!mentions_room(*mentions)) return false;
  const auto* sender = string_member(event, "sender");
  return sender && room_mention_permitted(*sender, levels);
}

std::optional<UnreadMentionMarker> muted_room_unread_mention(const std::string& room_id,
                                                             const mxc::Event& event,
                                                             std::string_view user_id,
                                                             const mxc::PowerLevels& levels) {
  const auto& json = event.json();
  auto type = event.type();
  if (type != "m.room.message" && type != "m.room.encrypted") return std::nullopt;
  auto event_id = event.event_id();
  auto sender = event.sender();
  if (!event_id || !sender || *sender == user_id) return std::nullopt;
  const auto* mentions = mentions_of(json);
  if (!mentions) return std::nullopt;
  bool personal = names_user(*mentions, user_id);
  bool room_flag = mentions_room(*mentions);
  // A room mention from a sender that is no user id is no mention at all, not even a personal one.
  if (room_flag && !mxc::UserId::parse(*sender)) return std::nullopt;
  bool room = room_flag && room_mention_permitted(*sender, levels);
  if (!personal && !room) return std::nullopt;
  auto ts = event.origin_server_ts().value_or(0);
  return UnreadMentionMarker{.room_id = room_id,
                             .event_id = std::string(*event_id),
                             .origin_server_ts = static_cast<std::int64_t>(std::min<std::uint64_t>(
                                 ts, std::numeric_limits<std::int64_t>::max())),
                             .thread_root_event_id = sync_detail::thread_root_of_event(json),
                             .kind = room ? UnreadMentionKind::Room : UnreadMentionKind::Personal};
}

std::vector<ThreadNotification> thread_notification_entries(
    const std::vector<const mxc::Notification*>& notifications,
    const std::optional<std::string>& user_id, const mxc::PowerLevels* levels) {
  std::vector<ThreadNotification> entries;
  for (const auto* n : notifications) {
    const auto& event = n->event;
    // Stripped state of an invitation has no event id: only timeline events are listed.
    if (!event.event_id()) continue;
    auto root = sync_detail::thread_root_of_event(event.json());
    if (!root) continue;
    ThreadNotification entry{.origin_server_ts = event.origin_server_ts(),
                             .thread_root_event_id = std::move(*root),
                             .event_id = std::string(*event.event_id()),
                             .mentions_user = false};
    if (user_id) {
      entry.mentions_user = levels
                                ? event_mentions_user_with_levels(event.json(), *user_id, *levels)
                                : event_mentions_user(event.json(), *user_id);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace matrix_core
