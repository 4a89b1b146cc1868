// The model as a whole: keys and their hashes, the own user, removing a room, and the member cache.
#include "matrix_core/read_model/read_model.hpp"

#include <algorithm>

#include "base/text/text.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/session/unread_state.hpp"

namespace matrix_core::store {
namespace {

// Mixes one hash into another so that the order of the parts matters. The arithmetic is unsigned,
// so overflow wraps by definition.
std::size_t combine(std::size_t seed, std::size_t h) {
  return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// For maps keyed by a pair whose first part is the room id.
template <class Map>
void erase_room_keys(Map& map, const std::string& room_id) {
  std::erase_if(map, [&](const auto& entry) { return entry.first.first == room_id; });
}

// For maps keyed by timeline; takes the room's main timeline and its threads together.
template <class Map>
void erase_timeline_keys(Map& map, const std::string& room_id) {
  std::erase_if(map, [&](const auto& entry) { return entry.first.room_id() == room_id; });
}

}  // namespace

ReadModel::ReadModel() = default;
ReadModel::ReadModel(ReadModel&&) noexcept = default;
ReadModel& ReadModel::operator=(ReadModel&&) noexcept = default;
ReadModel::~ReadModel() = default;

std::size_t TimelineKeyHash::operator()(const TimelineKey& key) const noexcept {
  std::hash<std::string> h;
  // Seeding with the kind of key gives a main timeline and a thread of the same room different
  // starting points.
  std::size_t seed = key.value().index();
  seed = combine(seed, h(key.room_id()));
  if (const auto* root = key.thread_root_event_id()) seed = combine(seed, h(*root));
  return seed;
}

std::size_t TextPairHash::operator()(const std::pair<std::string, std::string>& p) const noexcept {
  std::hash<std::string> h;
  return combine(h(p.first), h(p.second));
}

// Returns false for an id already remembered. The set answers the lookup and the queue keeps the
// order of arrival, so both must change together.
bool ThreadListEntry::remember_notification(const std::string& event_id) {
  if (!notification_id_set.insert(event_id).second) return false;
  notification_ids.push_back(event_id);
  // Past the limit the oldest id is forgotten, and would count as new if it came again. It leaves
  // the set first, while the queue still holds the string.
  while (notification_ids.size() > kRememberedNotifications) {
    notification_id_set.erase(notification_ids.front());
    notification_ids.pop_front();
  }
  return true;
}

// The higher of the room's mark and the thread's own: room 40 and thread 55 give 55, thread 12
// alone gives 12, and neither gives nothing.
std::optional<std::uint64_t> ThreadListEntry::watermark_for_thread(
    const std::string& thread_root) const {
  std::optional<std::uint64_t> mark = room_read_watermark;
  if (auto it = thread_read_watermarks.find(thread_root); it != thread_read_watermarks.end()) {
    mark = std::max(mark.value_or(0), it->second);
  }
  return mark;
}

// Gathers the identifiers a message carries, with its transaction id if it has one, next to the
// display order to be remembered for it.
PendingLocalDisplayOrder PendingLocalDisplayOrder::from_message(const TimelineMessage& message,
                                                                LocalDisplayOrder order) {
  PendingLocalDisplayOrder p;
  p.render_key = message.render_key;
  p.item_ids.insert(message.item_id);
  p.event_ids.insert(message.event_id);
  if (message.transaction_id) p.transaction_ids.insert(*message.transaction_id);
  p.display_order = order;
  p.display_order_ts = message.display_order_ts;
  return p;
}

void ReadModel::set_own_user_id(std::string user_id) {
  own_user_id = std::move(user_id);
}

// Entries are keyed by room id, by a pair starting with it or by timeline, hence the two helpers
// beside the plain erases.
void ReadModel::remove_room(const std::string& room_id) {
  rooms.erase(room_id);
  unread_mentions.erase(room_id);
  room_avatar_sources.erase(room_id);
  synced_room_name_events.erase(room_id);
  local_room_names.erase(room_id);
  synced_room_workspaces_events.erase(room_id);
  local_room_workspaces.erase(room_id);
  erase_room_keys(member_avatar_sources, room_id);
  erase_timeline_keys(timelines, room_id);
  erase_timeline_keys(unread_agent_turns, room_id);
  erase_timeline_keys(agent_turns, room_id);
  thread_lists.erase(room_id);
  participated_thread_lists.erase(room_id);
  participation.erase(room_id);
  erase_room_keys(thread_roots, room_id);
  erase_room_keys(thread_preview_backfills, room_id);
  members.erase(room_id);
}

// A relay owner on the message decides over is_own, provided the own user is known; otherwise
// is_own stands.
bool ReadModel::own_message(const TimelineMessage& message) const {
  if (message.dingtalk_relay_owner_id && own_user_id) {
    return *message.dingtalk_relay_owner_id == *own_user_id;
  }
  return message.is_own;
}

// --- members ---

std::vector<RoomMember> ReadModel::get_members(const std::string& room_id) const {
  std::vector<RoomMember> out;
  auto room = members.find(room_id);
  if (room == members.end()) return out;
  // The lower-case sort key is computed once per member instead of in each comparison.
  std::vector<std::pair<std::string, RoomMember>> keyed;
  keyed.reserve(room->second.size());
  for (const auto& [user, member] : room->second) {
    // Members without a display name sort by user id. If lower-casing gives no result, the name is
    // used as it is.
    const std::string& name = member.display_name ? *member.display_name : member.user_id;
    auto lower = base::text::to_lower(name);
    keyed.emplace_back(lower ? std::move(*lower) : name, member);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    // Equal names fall back to user id, so the order does not hang on the map's iteration.
    if (a.first != b.first) return a.first < b.first;
    return a.second.user_id < b.second.user_id;
  });
  out.reserve(keyed.size());
  for (auto& [key, member] : keyed) out.push_back(std::move(member));
  return out;
}

// Replaces the room's whole member list and returns whether it differs. If a user appears twice,
// the last entry wins.
bool ReadModel::set_members(const std::string& room_id, std::vector<RoomMember> list) {
  std::unordered_map<std::string, RoomMember> by_user;
  by_user.reserve(list.size());
  for (auto& m : list) {
    std::string user = m.user_id;
    by_user.insert_or_assign(std::move(user), std::move(m));
  }
  // A room new to the cache counts as changed even with an empty list, so "no members" and "not
  // loaded" stay distinct.
  auto [room, added] = members.try_emplace(room_id);
  if (!added && room->second == by_user) return false;
  room->second = std::move(by_user);
  return true;
}

bool ReadModel::remove_member(const std::string& room_id, const std::string& user_id) {
  auto room = members.find(room_id);
  return room != members.end() && room->second.erase(user_id) > 0;
}

void ReadModel::upsert_member(RoomMember member) {
  auto& room = members[member.room_id];
  // The key is copied first because the member is moved from in the same call.
  std::string user = member.user_id;
  room.insert_or_assign(std::move(user), std::move(member));
}

}  // namespace matrix_core::store
