// Relations between events: the index of child events, the aggregations bundled with a parent
// (m.thread, m.replace, m.reference under unsigned.m.relations), read visibility, and what a
// redaction keeps of an event by room version.

#include <algorithm>
#include <charconv>

#include "core.hpp"

namespace testkit::hs {
namespace {

// Room versions in which each content key of a type survives a redaction: [first, last].
struct KeptKey {
  std::string_view type;
  std::string_view key;
  int first = 1;
  // Far above the versions that rooms can be created with, so a row without a `last` has no upper
  // end.
  int last = 1000;
};

// For example, `allow` of m.room.join_rules is dropped in version 7 and kept from 8 on, while
// `aliases` is kept up to version 5 and dropped from 6.
constexpr KeptKey kKeptKeys[] = {
    {"m.room.member", "membership"},       {"m.room.member", "join_authorised_via_users_server", 9},
    {"m.room.create", "creator", 1, 10},   {"m.room.join_rules", "join_rule"},
    {"m.room.join_rules", "allow", 8},     {"m.room.power_levels", "ban"},
    {"m.room.power_levels", "events"},     {"m.room.power_levels", "events_default"},
    {"m.room.power_levels", "invite", 11}, {"m.room.power_levels", "kick"},
    {"m.room.power_levels", "redact"},     {"m.room.power_levels", "state_default"},
    {"m.room.power_levels", "users"},      {"m.room.power_levels", "users_default"},
    {"m.room.aliases", "aliases", 1, 5},   {"m.room.history_visibility", "history_visibility"},
    {"m.room.redaction", "redacts", 11},
};

// The whole string must be a number: "10" gives 10, while "10a" gives 11, so a version that can't
// be read follows the newest rules in the table.
int version_number(const std::string& v) {
  int n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  return ec == std::errc{} && p == v.data() + v.size() ? n : 11;
}

}  // namespace

Value redacted_content(const std::string& type, const Value& content,
                       const std::string& room_version) {
  int v = version_number(room_version);
  // From version 11 the create event keeps its whole content.
  if (type == "m.room.create" && v >= 11) return content;
  // Built up from nothing instead of cut down, so a key or a type without a row is lost: a
  // redacted m.room.message ends as an empty object.
  Value out = Value::empty_object();
  for (const KeptKey& k : kKeptKeys) {
    if (k.type != type || v < k.first || v > k.last) continue;
    if (const Value* value = content.find(k.key)) out.set(k.key, *value);
  }
  // Version 11 keeps the `signed` part of a member event's third-party invite.
  if (type == "m.room.member" && v >= 11) {
    const Value* invite = content.find("third_party_invite");
    if (const Value* signed_part = invite != nullptr ? invite->find("signed") : nullptr) {
      out.set("third_party_invite", Value::object({{"signed", *signed_part}}));
    }
  }
  return out;
}

// Needs both a rel_type and an event_id, so a plain reply that holds just m.in_reply_to counts as
// no relation. No row of kKeptKeys keeps m.relates_to, so a redacted message has none either.
std::optional<RelationRef> relation_of(const Event& e) {
  const Value* rel = e.content().find("m.relates_to");
  if (rel == nullptr || !rel->is_object()) return std::nullopt;
  RelationRef out{str_of(*rel, "rel_type"), str_of(*rel, "event_id")};
  if (out.rel_type.empty() || out.parent.empty()) return std::nullopt;
  return out;
}

std::optional<std::uint64_t> Core::readable_upto_locked(const Room& room,
                                                        const std::string& user) const {
  std::string m = room.membership(user);
  if (m == "join") return state_.pos;
  if (m == "leave" || m == "ban") {
    // Looks for a join anywhere in the room's past: someone who turned down an invite, or was
    // banned without ever joining, has no right to read.
    for (const Event& e : room.events) {
      if (e.type() == "m.room.member" && e.state_key() == user &&
          str_of(e.content(), "membership") == "join") {
        // The position of the member event now in force: a user who joined at 5 and left at 12
        // reads up to 12, their own leaving included.
        return room.state_event("m.room.member", user)->pos;
      }
    }
  }
  return std::nullopt;
}

const std::vector<std::size_t>& Core::children_locked(const Room& room,
                                                      const std::string& parent) const {
  // The index is filled on demand. Each call scans just the events added since the last one, which
  // relies on events being appended and never reordered or removed.
  for (; room.children_upto < room.events.size(); ++room.children_upto) {
    if (auto rel = relation_of(room.events[room.children_upto])) {
      room.children[rel->parent].push_back(room.children_upto);
    }
  }
  // Static, so that the reference returned for a parent without children outlives the call.
  static const std::vector<std::size_t> kNone;
  auto it = room.children.find(parent);
  return it == room.children.end() ? kNone : it->second;
}

// Called by client_event_locked with the `unsigned` object it is building. Adds nothing when the
// viewer may not read the room or sees no fitting child.
void Core::add_aggregations_locked(const Room& room, const Event& e, const std::string& viewer,
                                   bool with_room_id, Value& unsigned_data) const {
  auto upto = readable_upto_locked(room, viewer);
  if (!upto) return;
  const Event* latest_in_thread = nullptr;
  std::uint64_t thread_count = 0;
  // Having sent the thread's root counts as taking part, even without a reply.
  bool participated = e.sender() == viewer;
  const Event* newest_edit = nullptr;
  base::json::Array references;
  for (std::size_t slot : children_locked(room, e.id())) {
    const Event& c = room.events[slot];
    auto rel = relation_of(c);
    // Children past the viewer's last readable position are left out, so a former member gets the
    // counts as they were on leaving. The relation is read again because a child may have been
    // redacted after it was indexed.
    if (c.pos > *upto || !rel || rel->parent != e.id()) continue;
    if (rel->rel_type == "m.thread") {
      ++thread_count;
      latest_in_thread = &c;  // slots are in stream order
      participated = participated || c.sender() == viewer;
    } else if (rel->rel_type == "m.replace") {
      // A valid edit: same sender and type, new content given, not itself state.
      bool valid = c.sender() == e.sender() && c.type() == e.type() && !c.is_state() &&
                   c.content().find("m.new_content") != nullptr;
      if (!valid) continue;
      // Compares the time stamp first and the event id second, so a tie still has one winner:
      // (5000, "$b") beats (5000, "$a").
      auto key = [](const Event* x) {
        return std::pair(x->json.find("origin_server_ts")->as_i64().value_or(0), x->id());
      };
      if (newest_edit == nullptr || key(&c) > key(newest_edit)) newest_edit = &c;
    } else if (rel->rel_type == "m.reference") {
      references.push_back(Value::object({{"event_id", c.id()}}));
    }
  }
  Value relations = Value::empty_object();
  // The nested call passes no viewer, so the latest event comes without aggregations of its own,
  // and no device, so it carries no transaction id.
  if (latest_in_thread != nullptr) {
    relations.set(
        "m.thread",
        Value::object({{"latest_event", client_event_locked(*latest_in_thread, {}, with_room_id)},
                       {"count", thread_count},
                       {"current_user_participated", participated}}));
  }
  // A redacted event carries no edit.
  if (newest_edit != nullptr && !e.redacted_because) {
    relations.set("m.replace", client_event_locked(*newest_edit, {}, with_room_id));
  }
  if (!references.empty()) {
    relations.set("m.reference", Value::object({{"chunk", Value(std::move(references))}}));
  }
  if (!relations.as_object()->empty()) unsigned_data.set("m.relations", std::move(relations));
}

// Looks at the root, not at the new event's place in the thread: a root that holds any
// m.relates_to, a plain reply included, is refused, while a root unknown to the room passes.
Result<void> Core::check_thread_locked(const Room& room, const Value& content) const {
  const Value* rel = content.find("m.relates_to");
  if (rel == nullptr || str_of(*rel, "rel_type") != "m.thread") return {};
  const Event* root = room.find(str_of(*rel, "event_id"));
  if (root != nullptr && root->content().find("m.relates_to") != nullptr) {
    return err(400, "M_UNKNOWN", "Cannot start threads from an event with a relation");
  }
  return {};
}

}  // namespace testkit::hs
