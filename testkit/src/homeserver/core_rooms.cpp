// Rooms: creation, events, state, membership, redaction, receipts, account data and profiles.

#include <algorithm>

#include "core.hpp"

namespace testkit::hs {
namespace {

// Gives `fallback` for a value that is missing or of another type.
std::int64_t int_of(const Value* v, std::int64_t fallback) {
  if (v == nullptr) return fallback;
  if (auto i = v->as_i64()) return *i;
  // Old rooms allow power levels written as strings.
  if (const auto* s = v->as_string()) {
    try {
      // stoll throws both for text without a number and for one too large for the type; either
      // ends in the fallback.
      return std::stoll(*s);
    } catch (...) {
      return fallback;
    }
  }
  return fallback;
}

// The separator keeps neighbouring fields from running together: user "ab" with device "c" differs
// from user "a" with device "bc". Since the device is part of the key, two devices of one user may
// use the same transaction id.
std::string txn_key(std::string_view kind, const Caller& c, std::string_view txn) {
  return std::string(kind) + "\x1f" + c.user_id + "\x1f" + c.device_id + "\x1f" + std::string(txn);
}

}  // namespace

// The pointer leads into state_.rooms, so it is good only while the caller holds the lock.
Result<Room*> Core::room_locked(const std::string& room_id) {
  auto it = state_.rooms.find(room_id);
  if (it == state_.rooms.end()) return std::unexpected(not_found("Unknown room " + room_id));
  return &it->second;
}

// The user's own entry wins over users_default, and that over 0. With users {"@a:x": 50} and
// users_default 10, @a:x has 50 and everyone else 10. A room without a power levels event gives
// its creator 100 and others 0.
std::int64_t Core::power_level_locked(const Room& room, const std::string& user_id) const {
  const Event* pl = room.state_event("m.room.power_levels", "");
  if (pl == nullptr) {
    const Event* create = room.state_event("m.room.create", "");
    return create != nullptr && create->sender() == user_id ? 100 : 0;
  }
  if (const Value* users = pl->content().find("users")) {
    if (const Value* level = users->find(user_id)) return int_of(level, 0);
  }
  return int_of(pl->content().find("users_default"), 0);
}

// Reads top-level keys such as "ban" or "redact". Levels for single event types lie one step
// deeper, under `events`, and are read by send_locked and set_state_locked themselves.
std::int64_t Core::required_level_locked(const Room& room, std::string_view key,
                                         std::int64_t fallback) const {
  const Event* pl = room.state_event("m.room.power_levels", "");
  if (pl == nullptr) return fallback;
  return int_of(pl->content().find(key), fallback);
}

Value Core::client_event_locked(const Event& e, const std::string& device_id, bool with_room_id,
                                const std::string& viewer) const {
  // Works on a copy, as what is added below depends on the reader and the moment and must not end
  // up in the stored event.
  Value v = e.json;
  if (!with_room_id) v.erase("room_id");
  Value unsigned_ = Value::empty_object();
  // Relies on the time stamp being there, as append_event_locked sets it on each event it makes.
  if (auto ts = e.json.find("origin_server_ts")->as_i64()) unsigned_.set("age", now_ms() - *ts);
  // Lets the sending client match the event with its own request. Callers that pass an empty
  // device id never get the transaction id.
  if (!e.txn_id.empty() && !device_id.empty() && e.device_id == device_id) {
    unsigned_.set("transaction_id", e.txn_id);
  }
  if (e.prev_content) unsigned_.set("prev_content", *e.prev_content);
  if (e.redacted_because) unsigned_.set("redacted_because", *e.redacted_because);
  // add_aggregations_locked calls back into this method without a viewer, so this test is also
  // what ends the recursion between the two.
  if (!viewer.empty()) {
    if (auto room = state_.rooms.find(str_of(e.json, "room_id")); room != state_.rooms.end()) {
      add_aggregations_locked(room->second, e, viewer, with_room_id, unsigned_);
    }
  }
  v.set("unsigned", std::move(unsigned_));
  return v;
}

// The common last step of sending, state changes, membership, redaction and room creation. It
// checks neither membership nor power levels, so callers must do that first. Its one failure,
// content that isn't an object, comes before anything has changed.
Result<std::string> Core::append_event_locked(Room& room, const std::string& sender,
                                              const std::string& type, Value content,
                                              std::optional<std::string> state_key,
                                              const std::string& device_id,
                                              const std::string& txn_id,
                                              std::optional<std::string> redacts) {
  if (!content.is_object()) return bad_json("Event content must be a JSON object");
  Event e;
  std::string event_id = "$" + random_token(43);
  // Events of a room sent within one millisecond still have their time stamps in the order they
  // were sent, so that which is newer shows in their times too.
  std::int64_t ts = now_ms();
  const Value* last =
      room.events.empty() ? nullptr : room.events.back().json.find("origin_server_ts");
  // With the last event at 5000, a clock that still shows 5000 or was set back to 4000 gives 5001
  // in both cases.
  if (last != nullptr && last->as_i64()) ts = std::max(ts, *last->as_i64() + 1);
  Value json = Value::object({{"room_id", room.id},
                              {"event_id", event_id},
                              {"sender", sender},
                              {"type", type},
                              {"origin_server_ts", ts}});
  if (redacts) {
    json.set("redacts", *redacts);
    // Room version 11 reads it from the content; earlier ones from the top level.
    content.set("redacts", *redacts);
  }
  json.set("content", std::move(content));
  // An empty state key still makes a state event; only a missing one makes a plain message event.
  if (state_key) {
    json.set("state_key", *state_key);
    // Must be read before the slot in room.state is replaced below, or the event would report its
    // own content as the previous one.
    if (const Event* prev = room.state_event(type, *state_key)) e.prev_content = prev->content();
  }
  e.json = std::move(json);
  e.device_id = device_id;
  e.txn_id = txn_id;
  // Raises the position first, so the event gets one that no earlier sync has covered. The long
  // polls woken here can't look at the room until the lock is released, when the event is fully in
  // place.
  bump_locked();
  e.pos = state_.pos;
  std::size_t slot = room.events.size();
  // The id index, the current state and the child index all hold slots in this list, so events may
  // only be added at its end.
  room.events.push_back(std::move(e));
  room.index[event_id] = slot;
  if (state_key) room.state[{type, *state_key}] = slot;
  return event_id;
}

// Validates the request's options first, then builds the room as a series of state events sent by
// the creator. Their order matters: the create event, the creator's join and the power levels
// lead, and later events replace earlier ones of the same type and key.
Result<std::string> Core::create_room_locked(const Caller& caller, const Value& body) {
  if (!body.is_object()) return bad_json("Request body must be a JSON object");
  std::string visibility = str_of(body, "visibility");
  std::string preset = str_of(body, "preset");
  // Without a preset the visibility decides: "public" gives public_chat, and anything else, a
  // missing value included, gives private_chat.
  if (preset.empty()) preset = visibility == "public" ? "public_chat" : "private_chat";
  if (preset != "public_chat" && preset != "private_chat" && preset != "trusted_private_chat") {
    return err(400, "M_INVALID_PARAM", "Unknown preset " + preset);
  }
  std::string version = str_of(body, "room_version");
  if (version.empty()) version = "10";
  static const std::vector<std::string> kVersions = {"1", "2", "3", "4",  "5", "6",
                                                     "7", "8", "9", "10", "11"};
  if (std::find(kVersions.begin(), kVersions.end(), version) == kVersions.end()) {
    return err(400, "M_UNSUPPORTED_ROOM_VERSION", "Unsupported room version " + version);
  }
  std::vector<std::string> invites;
  if (const Value* inv = body.find("invite")) {
    if (!inv->is_array()) return bad_json("invite must be an array of user ids");
    for (const Value& u : *inv->as_array()) {
      if (!u.is_string()) return bad_json("invite must be an array of user ids");
      // One unknown invitee fails the whole request. This check is also what lets the invite loop
      // at the end use users.at() without a test.
      if (!state_.users.contains(*u.as_string())) {
        return not_found("Unknown user " + *u.as_string());
      }
      invites.push_back(*u.as_string());
    }
  }
  std::string alias;
  if (std::string name = str_of(body, "room_alias_name"); !name.empty()) {
    // The request gives just the middle part: "den" on server "hs.test" becomes "#den:hs.test".
    alias = "#" + name + ":" + server_name();
    if (state_.aliases.contains(alias))
      return err(400, "M_ROOM_IN_USE", "Room alias already taken");
  }
  const Value* initial_state = body.find("initial_state");
  if (initial_state != nullptr && !initial_state->is_array()) {
    return bad_json("initial_state must be an array");
  }

  std::string room_id = "!" + random_token(18) + ":" + server_name();
  // This inserts the room; the returns above have left state_ as it was.
  Room& room = state_.rooms[room_id];
  room.id = room_id;
  room.version = version;
  const User& creator = state_.users.at(caller.user_id);

  Value create = Value::empty_object();
  if (const Value* cc = body.find("creation_content"); cc != nullptr && cc->is_object()) {
    create = *cc;
  }
  // In version 11 the sender of the create event stands for the creator. power_level_locked reads
  // the sender too, whatever the version.
  if (version != "11") create.set("creator", caller.user_id);
  // Set after creation_content was copied, so a room_version given there can't contradict the real
  // one.
  create.set("room_version", version);
  // The key is always passed on, even when empty, so each call makes a state event. Results are
  // dropped because an append fails only on content that isn't an object, and the callers pass
  // objects.
  auto add = [&](const std::string& type, Value content, std::string key = "") {
    return append_event_locked(room, caller.user_id, type, std::move(content), key);
  };
  (void)add("m.room.create", std::move(create));
  Value join = Value::object({{"membership", "join"}});
  if (creator.displayname) join.set("displayname", *creator.displayname);
  if (creator.avatar_url) join.set("avatar_url", *creator.avatar_url);
  (void)add("m.room.member", std::move(join), caller.user_id);

  Value users = Value::object({{caller.user_id, 100}});
  // Invited users get the creator's level in this preset, so the creator can't kick or ban them
  // later: membership_locked asks for a higher level than the target's.
  if (preset == "trusted_private_chat") {
    for (const std::string& u : invites) users.set(u, 100);
  }
  Value power = Value::object({{"users", users},
                               {"users_default", 0},
                               {"events", Value::object({{"m.room.name", 50},
                                                         {"m.room.power_levels", 100},
                                                         {"m.room.history_visibility", 100},
                                                         {"m.room.canonical_alias", 50},
                                                         {"m.room.avatar", 50},
                                                         {"m.room.tombstone", 100},
                                                         {"m.room.server_acl", 100},
                                                         {"m.room.encryption", 100}})},
                               {"events_default", 0},
                               {"state_default", 50},
                               {"ban", 50},
                               {"kick", 50},
                               {"redact", 50},
                               {"invite", 0},
                               {"historical", 100},
                               {"notifications", Value::object({{"room", 50}})}});
  if (const Value* o = body.find("power_level_content_override"); o != nullptr && o->is_object()) {
    // Replaces whole top-level keys and doesn't merge inside them. An override of `events` with a
    // single entry drops the other defaults above, and one of `users` must list the creator again
    // for them to keep 100.
    for (const auto& m : *o->as_object()) power.set(m.key, m.value);
  }
  (void)add("m.room.power_levels", std::move(power));
  if (!alias.empty()) {
    (void)add("m.room.canonical_alias", Value::object({{"alias", alias}}));
    // Keeps the creator's id next to the room id; set_state_locked later checks a canonical alias
    // against this table.
    state_.aliases[alias] = {room_id, caller.user_id};
  }
  (void)add("m.room.join_rules",
            Value::object({{"join_rule", preset == "public_chat" ? "public" : "invite"}}));
  (void)add("m.room.history_visibility", Value::object({{"history_visibility", "shared"}}));
  if (preset != "public_chat") {
    (void)add("m.room.guest_access", Value::object({{"guest_access", "can_join"}}));
  }
  // Comes after the preset's events so that the request's own, such as another join rule, replace
  // them. The name and topic fields follow and win in their turn.
  if (initial_state != nullptr) {
    for (const Value& ev : *initial_state->as_array()) {
      std::string type = str_of(ev, "type");
      const Value* content = ev.find("content");
      if (type.empty() || content == nullptr || !content->is_object()) {
        state_.rooms.erase(room_id);
        return bad_json("initial_state events need a type and an object content");
      }
      (void)add(type, *content, str_of(ev, "state_key"));
    }
  }
  if (const Value* name = body.find("name"); name != nullptr && name->is_string()) {
    (void)add("m.room.name", Value::object({{"name", *name}}));
  }
  if (const Value* topic = body.find("topic"); topic != nullptr && topic->is_string()) {
    (void)add("m.room.topic", Value::object({{"topic", *topic}}));
  }
  const Value* direct = body.find("is_direct");
  // Only a real boolean true counts; a string or number is taken as false.
  bool is_direct = direct != nullptr && direct->as_bool() != nullptr && *direct->as_bool();
  // Invites come last, when the room's name, topic and rules are already in place. Each copies the
  // invitee's profile, not the creator's, into the member event.
  for (const std::string& u : invites) {
    Value content = Value::object({{"membership", "invite"}});
    const User& invitee = state_.users.at(u);
    if (invitee.displayname) content.set("displayname", *invitee.displayname);
    if (invitee.avatar_url) content.set("avatar_url", *invitee.avatar_url);
    if (is_direct) content.set("is_direct", true);
    (void)add("m.room.member", std::move(content), u);
  }
  return room_id;
}

Result<std::string> Core::send_locked(const Caller& caller, const std::string& room_id,
                                      const std::string& type, const Value& content,
                                      const std::string& txn_id) {
  // A retransmission is the same transaction on the same path.
  std::string key = txn_key("send\x1f" + room_id + "\x1f" + type, caller, txn_id);
  // A repeat is answered with the first event's id before any check, so a retry succeeds even if
  // the sender has left the room or lost the right to post since.
  if (auto it = state_.txns.find(key); it != state_.txns.end()) return it->second;
  auto room = room_locked(room_id);
  if (!room) return std::unexpected(room.error());
  if ((*room)->membership(caller.user_id) != "join") {
    return forbidden("User " + caller.user_id + " not in room " + room_id);
  }
  // The entry for the type under `events` wins over events_default, and that over 0. With
  // events_default 0 and {"m.reaction": 10} under `events`, a reaction needs 10 and a message 0.
  std::int64_t needed = required_level_locked(**room, "events_default", 0);
  if (const Event* pl = (*room)->state_event("m.room.power_levels", "")) {
    if (const Value* events = pl->content().find("events")) {
      needed = int_of(events->find(type), needed);
    }
  }
  if (power_level_locked(**room, caller.user_id) < needed) {
    return forbidden("You don't have permission to post that to the room");
  }
  if (auto thread = check_thread_locked(**room, content); !thread) return thread.error();
  auto id = append_event_locked(**room, caller.user_id, type, content, std::nullopt,
                                caller.device_id, txn_id);
  // Only a success is remembered, so a refused request can be sent again under the same
  // transaction id and is then checked afresh.
  if (id) state_.txns[key] = *id;
  return id;
}

Result<std::string> Core::set_state_locked(const Caller& caller, const std::string& room_id,
                                           const std::string& type, const std::string& state_key,
                                           const Value& content) {
  auto room = room_locked(room_id);
  if (!room) return std::unexpected(room.error());
  // Member events have rules of their own for bans, invites and kicks in membership_locked, which
  // a plain state write would get round.
  if (type == "m.room.member") {
    return forbidden("Membership is changed through the membership endpoints");
  }
  if ((*room)->membership(caller.user_id) != "join") {
    return forbidden("User " + caller.user_id + " not in room " + room_id);
  }
  // As for sending, but the default is 50. With the levels from create_room_locked, m.room.topic
  // has no entry and needs 50, while m.room.encryption needs 100.
  std::int64_t needed = required_level_locked(**room, "state_default", 50);
  if (const Event* pl = (*room)->state_event("m.room.power_levels", "")) {
    if (const Value* events = pl->content().find("events")) {
      needed = int_of(events->find(type), needed);
    }
  }
  if (power_level_locked(**room, caller.user_id) < needed) {
    return forbidden("You don't have permission to change " + type);
  }
  // A state key that is a user id is owned by that user.
  if (!state_key.empty() && state_key.front() == '@' && state_key != caller.user_id) {
    return forbidden("You are not allowed to set others' state");
  }
  if (type == "m.room.canonical_alias") {
    std::string alias = str_of(content, "alias");
    if (!alias.empty()) {
      auto it = state_.aliases.find(alias);
      // The alias must already point to this very room in the server's table. Content without an
      // alias passes, which is how the main alias is taken away.
      if (it == state_.aliases.end() || it->second.room_id != room_id) {
        return err(400, "M_BAD_ALIAS", "Alias " + alias + " does not point to this room");
      }
    }
  }
  // There is no transaction id here, so each call appends a new event, even when the content is
  // the same as before.
  return append_event_locked(**room, caller.user_id, type, content, state_key, caller.device_id);
}

Result<std::string> Core::redact_locked(const Caller& caller, const std::string& room_id,
                                        const std::string& event_id, const std::string& reason,
                                        const std::string& txn_id) {
  std::string key = txn_key("redact\x1f" + room_id + "\x1f" + event_id, caller, txn_id);
  // As in send_locked, a repeat gets the first redaction's id and changes nothing. The key
  // includes the event id, so one transaction id can serve for redacting two different events.
  if (auto it = state_.txns.find(key); it != state_.txns.end()) return it->second;
  auto room = room_locked(room_id);
  if (!room) return std::unexpected(room.error());
  if ((*room)->membership(caller.user_id) != "join") {
    return forbidden("User " + caller.user_id + " not in room " + room_id);
  }
  const Event* target = (*room)->find(event_id);
  if (target == nullptr) return not_found("Event not found");
  // Senders may redact their own events at any level; for those of others the room's "redact"
  // level applies, 50 if it sets none.
  if (target->sender() != caller.user_id &&
      power_level_locked(**room, caller.user_id) < required_level_locked(**room, "redact", 50)) {
    return forbidden("You don't have permission to redact events");
  }
  Value content = Value::empty_object();
  if (!reason.empty()) content.set("reason", reason);
  auto id = append_event_locked(**room, caller.user_id, "m.room.redaction", std::move(content),
                                std::nullopt, caller.device_id, txn_id, event_id);
  if (!id) return id;
  state_.txns[key] = *id;
  // Both events are looked up afresh by slot, so nothing rests on the `target` pointer taken
  // before the list grew.
  Event& redaction = (*room)->events[(*room)->index.at(*id)];
  Event& redacted = (*room)->events[(*room)->index.at(event_id)];
  // The stored event is stripped in place and keeps its id, position and slot, so the indexes
  // still hold. If it is current state, the room goes on with the reduced content.
  redacted.json.set("content",
                    redacted_content(redacted.type(), redacted.content(), (*room)->version));
  redacted.redacted_because = client_event_locked(redaction, {}, false);
  // `unsigned` holds an age worked out at this moment, which would go stale in a stored copy.
  redacted.redacted_because->erase("unsigned");
  return id;
}

// Each branch checks one kind of change against the caller's present membership, the target's, or
// both; what passes ends in the same append at the bottom. An empty membership means the user has
// no member event in the room.
Result<std::string> Core::membership_locked(const Caller& caller, const std::string& room_id,
                                            const std::string& target,
                                            const std::string& membership,
                                            const std::string& reason) {
  auto room_r = room_locked(room_id);
  if (!room_r) return std::unexpected(room_r.error());
  Room& room = **room_r;
  auto target_user = state_.users.find(target);
  if (target_user == state_.users.end()) return not_found("Unknown user " + target);
  std::string own = room.membership(caller.user_id);
  std::string theirs = room.membership(target);
  Value content = Value::object({{"membership", membership}});
  if (!reason.empty()) content.set("reason", reason);

  if (membership == "join") {
    if (theirs == "ban") return forbidden("You are banned from the room");
    const Event* rules = room.state_event("m.room.join_rules", "");
    bool is_public = rules != nullptr && str_of(rules->content(), "join_rule") == "public";
    // Any join rule but "public" needs an invite. Someone already joined passes too and gets a new
    // member event, with their current profile.
    if (theirs != "invite" && theirs != "join" && !is_public) {
      return forbidden("You are not invited to this room.");
    }
  } else if (membership == "invite") {
    if (own != "join") return forbidden("You are not in room " + room_id);
    if (power_level_locked(room, caller.user_id) < required_level_locked(room, "invite", 0)) {
      return forbidden("You don't have permission to invite users");
    }
    if (theirs == "join") return forbidden(target + " is already in the room.");
    if (theirs == "ban") return forbidden(target + " is banned from the room");
    // Inviting someone twice gives back the id of the standing invite and adds no event, so syncs
    // see no change.
    if (theirs == "invite") {
      return room.state_event("m.room.member", target)->id();
    }
  } else if (membership == "leave" && target == caller.user_id) {
    // Otherwise banned users could turn their own ban into a leave, and then join a public room
    // again. Leaving from "invite" passes the three tests and so declines the invite.
    if (theirs == "ban") return forbidden("You are banned from the room");
    if (theirs == "leave") return room.state_event("m.room.member", target)->id();
    if (theirs.empty()) return forbidden("You are not a member of room " + room_id);
  } else if (membership == "leave" || membership == "ban") {
    bool kick = membership == "leave";
    if (own != "join") return forbidden("You are not in room " + room_id);
    std::int64_t needed = required_level_locked(room, kick ? "kick" : "ban", 50);
    std::int64_t mine = power_level_locked(room, caller.user_id);
    // The caller must stand strictly above the target: with a needed level of 50, a user at 50 can
    // kick one at 0 but not another at 50. This also stops users from banning themselves.
    if (mine < needed || mine <= power_level_locked(room, target)) {
      return forbidden(kick ? "You don't have permission to kick this user"
                            : "You don't have permission to ban this user");
    }
    // A ban has no such condition: it may be set on someone who was never in the room, to keep
    // them out.
    if (kick && theirs != "join" && theirs != "invite") {
      return forbidden(target + " is not in the room");
    }
  } else {
    return err(400, "M_INVALID_PARAM", "Unknown membership " + membership);
  }
  // Joins and invites carry the target's profile as it is now; update_profile_locked renews it in
  // joined rooms when it changes.
  if (membership == "join" || membership == "invite") {
    const User& u = target_user->second;
    if (u.displayname) content.set("displayname", *u.displayname);
    if (u.avatar_url) content.set("avatar_url", *u.avatar_url);
  }
  auto id = append_event_locked(room, caller.user_id, "m.room.member", std::move(content), target,
                                caller.device_id);
  // A member who is gone types no more.
  if (id && membership != "join" && room.typing.erase(target) > 0) room.typing_pos = state_.pos;
  return id;
}

Result<void> Core::receipt_locked(const Caller& caller, const std::string& room_id,
                                  const std::string& type, const std::string& event_id,
                                  std::string thread_id) {
  // A server without threaded receipts knows no `thread_id`: every receipt is for the room.
  if (!supports_locked("v1.4", "org.matrix.msc3771")) thread_id.clear();
  if (type != "m.read" && type != "m.read.private" && type != "m.fully_read") {
    return err(400, "M_INVALID_PARAM", "Unknown receipt type " + type);
  }
  auto room = room_locked(room_id);
  if (!room) return std::unexpected(room.error());
  if ((*room)->membership(caller.user_id) != "join") {
    return forbidden("User " + caller.user_id + " not in room " + room_id);
  }
  const Event* e = (*room)->find(event_id);
  if (e == nullptr) return not_found("Event not found");
  // The read marker is kept as the room's account data and not as a receipt, so the rule below
  // against moving backwards doesn't apply to it.
  if (type == "m.fully_read") {
    if (!thread_id.empty()) {
      return err(400, "M_INVALID_PARAM", "m.fully_read cannot be threaded");
    }
    set_account_data_locked(state_.users.at(caller.user_id), room_id, "m.fully_read",
                            Value::object({{"event_id", event_id}}));
    return {};
  }
  // "main" names the events outside threads and has no root to look up. For a real thread the
  // event must be its root or belong to it.
  if (!thread_id.empty() && thread_id != "main") {
    const Event* root = (*room)->find(thread_id);
    if (root == nullptr) return err(400, "M_INVALID_PARAM", "Unknown thread root " + thread_id);
    if (e->id() != thread_id && e->thread_root() != thread_id) {
      return err(400, "M_INVALID_PARAM", "The event is not in thread " + thread_id);
    }
  }
  // One receipt per user, type and thread, so the unthreaded one, "main" and each thread move
  // forward independently.
  auto key = std::make_tuple(caller.user_id, type, thread_id);
  auto it = (*room)->receipts.find(key);
  // A receipt never moves backwards.
  if (it != (*room)->receipts.end() && it->second.event_pos >= e->pos) return {};
  bump_locked();
  (*room)->receipts[key] = Receipt{event_id, now_ms(), state_.pos, e->pos};
  return {};
}

// An empty `room_id` means the user's global account data. The new content replaces the old one
// whole, and the position is raised first so that the entry counts as news for syncs.
void Core::set_account_data_locked(User& user, const std::string& room_id, const std::string& type,
                                   Value content) {
  bump_locked();
  AccountData data{std::move(content), state_.pos};
  if (room_id.empty()) {
    user.account_data[type] = std::move(data);
  } else {
    user.room_account_data[room_id][type] = std::move(data);
  }
}

// Member events hold a copy of the profile, so this sends a new one in each joined room. Call it
// after the User has been changed; an unknown user id makes at() throw. Rooms with a mere invite
// are passed over.
Result<void> Core::update_profile_locked(const std::string& user_id) {
  const User& user = state_.users.at(user_id);
  for (auto& [id, room] : state_.rooms) {
    if (room.membership(user_id) != "join") continue;
    // Starts from a copy of the current content, so keys other than the profile's survive the
    // update.
    Value content = room.state_event("m.room.member", user_id)->content();
    if (user.displayname) {
      content.set("displayname", *user.displayname);
    } else {
      // A name that was removed has to be erased here, or the old one would live on in the copy.
      content.erase("displayname");
    }
    if (user.avatar_url) {
      content.set("avatar_url", *user.avatar_url);
    } else {
      content.erase("avatar_url");
    }
    // A reason belonged to the earlier membership change and would be wrong on a change of
    // profile.
    content.erase("reason");
    // Appending alters the room but adds no entry to state_.rooms, so the loop over the rooms
    // stays valid.
    auto r = append_event_locked(room, user_id, "m.room.member", std::move(content), user_id);
    if (!r) return std::unexpected(r.error());
  }
  return {};
}

}  // namespace testkit::hs
