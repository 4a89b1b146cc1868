// Reading and applying the filters of /sync and /messages.

#include "filters.hpp"

#include <algorithm>

#include "base/text/glob.hpp"

namespace testkit::hs {
namespace {

// Parses the JSON filters of a request into EventFilter and SyncFilter and decides which events
// and rooms they admit. read_sync_filter reads the room lists and flags itself and passes the
// presence, timeline and ephemeral parts to read_event_filter. The first member of a wrong type
// ends the reading with the error built here, so a caller gets a complete filter or none.
MatrixError invalid(std::string_view what) {
  return err(400, "M_INVALID_PARAM", "Invalid filter: " + std::string(what));
}

// False for an empty pattern list, which is why an empty `types` admits nothing and an empty
// `not_types` excludes nothing.
bool any_type_matches(const std::vector<std::string>& patterns, std::string_view type) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return base::text::glob_match(p, type); });
}

bool listed(const std::vector<std::string>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// A list of strings member; none when absent.
Result<std::optional<std::vector<std::string>>> strings_member(const Value& v,
                                                               std::string_view key) {
  // Three outcomes: absent gives an empty optional, an array of strings gives the list, even if
  // empty, and anything else gives an error. One element that is not a string fails the whole
  // list.
  const Value* list = v.find(key);
  if (list == nullptr) return std::optional<std::vector<std::string>>{};
  if (!list->is_array()) return std::unexpected(invalid(key));
  std::vector<std::string> out;
  for (const Value& s : *list->as_array()) {
    if (!s.is_string()) return std::unexpected(invalid(key));
    out.push_back(*s.as_string());
  }
  return std::optional<std::vector<std::string>>{std::move(out)};
}

// Absent and false look the same to the caller; a member that is present must be a boolean.
Result<bool> bool_member(const Value& v, std::string_view key) {
  const Value* b = v.find(key);
  if (b == nullptr) return false;
  if (!b->as_bool()) return std::unexpected(invalid(key));
  return *b->as_bool();
}

}  // namespace

bool EventFilter::admits(std::string_view type, std::string_view sender) const {
  if (any_type_matches(not_types, type) || listed(not_senders, sender)) return false;
  if (types && !any_type_matches(*types, type)) return false;
  return !senders || listed(*senders, sender);
}

Result<EventFilter> read_event_filter(const Value& v) {
  EventFilter f;
  if (v.is_null()) return f;
  if (!v.is_object()) return std::unexpected(invalid("an event filter must be an object"));
  // The pairs carry pointers to the fields of `f`, so the loop fills them directly. These two stay
  // optional because absent and empty mean different things.
  for (auto [key, list] : {std::pair{"types", &f.types}, std::pair{"senders", &f.senders}}) {
    auto read = strings_member(v, key);
    if (!read) return std::unexpected(read.error());
    *list = std::move(*read);
  }
  // Here absent and empty both exclude nothing, so an absent list becomes a plain empty one.
  for (auto [key, list] :
       {std::pair{"not_types", &f.not_types}, std::pair{"not_senders", &f.not_senders}}) {
    auto read = strings_member(v, key);
    if (!read) return std::unexpected(read.error());
    *list = read->value_or(std::vector<std::string>{});
  }
  if (const Value* limit = v.find("limit"); limit != nullptr) {
    if (!limit->as_u64()) return std::unexpected(invalid("limit"));
    // A limit of 0 is raised to 1 instead of being refused.
    f.limit = std::max<std::uint64_t>(1, *limit->as_u64());
  }
  return f;
}

// Room IDs are compared exactly, without patterns.
bool SyncFilter::admits_room(const std::string& room_id) const {
  if (listed(not_rooms, room_id)) return false;
  return !rooms || listed(*rooms, room_id);
}

Result<SyncFilter> read_sync_filter(const Value& filter) {
  SyncFilter out;
  if (filter.is_null()) return out;
  // Read ahead of the room part, because a filter without a room part returns early below.
  if (const Value* presence = filter.find("presence")) {
    auto read = read_event_filter(*presence);
    if (!read) return std::unexpected(read.error());
    out.presence = std::move(*read);
  }
  const Value* room = filter.find("room");
  if (room == nullptr) return out;
  if (!room->is_object()) return std::unexpected(invalid("room"));
  auto rooms = strings_member(*room, "rooms");
  auto not_rooms = strings_member(*room, "not_rooms");
  auto include_leave = bool_member(*room, "include_leave");
  if (!rooms) return std::unexpected(rooms.error());
  if (!not_rooms) return std::unexpected(not_rooms.error());
  if (!include_leave) return std::unexpected(include_leave.error());
  out.rooms = std::move(*rooms);
  out.not_rooms = not_rooms->value_or(std::vector<std::string>{});
  out.include_leave = *include_leave;
  // Either part can switch the thread counts on. This flag is all that is read from the state
  // part; its other members have no effect here.
  for (const char* part : {"timeline", "state"}) {
    const Value* t = room->find(part);
    if (t == nullptr) continue;
    // read_event_filter takes null for the defaults, so this check is what makes a null timeline
    // an error, while a null ephemeral part is accepted.
    if (!t->is_object()) return std::unexpected(invalid(part));
    auto counts = bool_member(*t, "unread_thread_notifications");
    if (!counts) return std::unexpected(counts.error());
    out.thread_counts = out.thread_counts || *counts;
  }
  if (const Value* t = room->find("timeline")) {
    auto read = read_event_filter(*t);
    if (!read) return std::unexpected(read.error());
    out.timeline = std::move(*read);
  }
  if (const Value* e = room->find("ephemeral")) {
    auto read = read_event_filter(*e);
    if (!read) return std::unexpected(read.error());
    out.ephemeral = std::move(*read);
  }
  return out;
}

}  // namespace testkit::hs
