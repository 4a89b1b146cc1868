// Rooms: creation, membership, state, sending, redaction, members, receipts, typing, read
// markers and directory aliases.

#include <algorithm>

#include "routes.hpp"

namespace testkit::hs {
namespace {

// Finds the room and checks that the caller's membership in it is exactly "join", so invited, left
// and banned users get the 403 built here. An error from room_locked is passed on unchanged, which
// lets callers return r.error() without telling the two cases apart. The pointer refers to the
// core's own Room, not a copy, so a handler must not keep it beyond the request.
Result<Room*> joined_room(Core& core, const std::string& room_id, const Caller& who) {
  auto room = core.room_locked(room_id);
  if (!room) return room;
  if ((*room)->membership(who.user_id) != "join") {
    return std::unexpected(forbidden("User " + who.user_id + " not in room " + room_id));
  }
  return room;
}

// Reads the user whom an invite, kick or ban is aimed at. An empty user_id gets the same 400 as an
// absent one, so membership_locked is not called with an empty target from these routes.
Result<std::string> target_of(const Value& body) {
  std::string user = str_of(body, "user_id");
  if (user.empty()) return std::unexpected(err(400, "M_MISSING_PARAM", "Missing user_id"));
  return user;
}

// Gives the reply shape shared by the state, send and redact routes.
Value event_id_value(const std::string& id) {
  return Value::object({{"event_id", id}});
}

}  // namespace

// Registers the handlers on front. Most follow one pattern: read the body, pass the path arguments
// to a core method whose name ends in _locked, and return its error unchanged or build a small
// JSON reply. Path arguments count from the left, so under /rooms/ a[0] is the room id. The
// lambdas hold core by reference, so core must outlive the routes registered here.
void add_room_routes(Front& front, Core& core) {
  const std::string c = kClient;
  const std::string room = c + "/rooms/" + kSeg;

  front.route(
      "POST", c + "/createRoom",
      authed(core, [&core](const httplib::Request& req, auto&, const Caller& who) -> Result<Value> {
        auto body = json_body(req, true);
        if (!body) return std::unexpected(body.error());
        auto id = core.create_room_locked(who, *body);
        // The id exists only on success, so the error has to leave before *id is read. The other
        // handlers test their results in the same order.
        if (!id) return std::unexpected(id.error());
        return Value::object({{"room_id", *id}});
      }));

  front.route("GET", c + "/joined_rooms",
              authed(core, [&core](auto&, auto&, const Caller& who) -> Result<Value> {
                base::json::Array out;
                // Walks the whole room table, since membership is kept in each room and this
                // handler has no index by user. Rooms where the caller is invited, has left or is
                // banned are passed over.
                for (const auto& [id, r] : core.state().rooms) {
                  if (r.membership(who.user_id) == "join") out.push_back(id);
                }
                return Value::object({{"joined_rooms", Value(std::move(out))}});
              }));

  front.route(
      "POST", room + "/invite",
      authed(
          core,
          [&core](const httplib::Request& req, const Args& a, const Caller& who) -> Result<Value> {
            auto body = json_body(req);
            if (!body) return std::unexpected(body.error());
            // The target is checked before the core is called, so a body without user_id gets a
            // 400 even when the room id is unknown as well.
            auto target = target_of(*body);
            if (!target) return std::unexpected(target.error());
            auto r = core.membership_locked(who, a[0], *target, "invite", str_of(*body, "reason"));
            if (!r) return std::unexpected(r.error());
            return Value::empty_object();
          }));

  // One handler serves both join routes, because a[0] is the room in each of them. It accepts a
  // room id or an alias and answers with the room id that was really joined.
  auto join = [&core](const httplib::Request& req, const Args& a,
                      const Caller& who) -> Result<Value> {
    auto body = json_body(req, true);
    if (!body) return std::unexpected(body.error());
    std::string room_id = a[0];
    // A leading '#' marks an alias. The emptiness test must come first, as front() on an empty
    // string is undefined. For example, "#den:localhost" is looked up in the alias table and
    // replaced by its room id, while "!abc:localhost" goes on as it is.
    if (!room_id.empty() && room_id.front() == '#') {
      auto it = core.state().aliases.find(room_id);
      if (it == core.state().aliases.end()) {
        return std::unexpected(not_found("Room alias " + room_id + " not found"));
      }
      room_id = it->second.room_id;
    }
    auto r = core.membership_locked(who, room_id, who.user_id, "join", str_of(*body, "reason"));
    if (!r) return std::unexpected(r.error());
    // Returns the resolved id, so a client that joined through an alias learns which room id to
    // use from now on.
    return Value::object({{"room_id", room_id}});
  };
  front.route("POST", c + "/join/" + kSeg, authed(core, join));
  front.route("POST", room + "/join", authed(core, join));

  front.route("POST", room + "/leave",
              authed(core,
                     [&core](const httplib::Request& req, const Args& a,
                             const Caller& who) -> Result<Value> {
                       auto body = json_body(req, true);
                       if (!body) return std::unexpected(body.error());
                       // Leaving is a membership change where the caller is also the target. A
                       // kick stores the same "leave" but names someone else as the target.
                       auto r = core.membership_locked(who, a[0], who.user_id, "leave",
                                                       str_of(*body, "reason"));
                       if (!r) return std::unexpected(r.error());
                       return Value::empty_object();
                     }));
  // Only a room the user is not in can be forgotten.
  front.route("POST", room + "/forget",
              authed(core, [&core](auto&, const Args& a, const Caller& who) -> Result<Value> {
                auto it = core.state().rooms.find(a[0]);
                // An unknown room and a room with no membership recorded for the caller both give
                // an empty string, so both end in the same 404 and the reply does not tell them
                // apart.
                std::string membership =
                    it == core.state().rooms.end() ? "" : it->second.membership(who.user_id);
                if (membership.empty()) return std::unexpected(not_found("Unknown room"));
                // An open invite or knock counts as being in the room here, just like "join". With
                // "leave" or "ban" the request goes through and gets an empty object.
                if (membership == "join" || membership == "invite" || membership == "knock") {
                  return std::unexpected(
                      err(400, "M_UNKNOWN", "User " + who.user_id + " is in room " + a[0]));
                }
                return Value::empty_object();
              }));
  // Kick and ban differ in the membership they set and in the self check, so one loop registers
  // both: kick writes "leave" and ban writes "ban".
  for (const char* action : {"kick", "ban"}) {
    std::string membership = std::string(action) == "kick" ? "leave" : "ban";
    front.route("POST", room + "/" + action,
                authed(core,
                       [&core, membership](const httplib::Request& req, const Args& a,
                                           const Caller& who) -> Result<Value> {
                         auto body = json_body(req);
                         if (!body) return std::unexpected(body.error());
                         auto target = target_of(*body);
                         if (!target) return std::unexpected(target.error());
                         // A kick aimed at oneself would be the same change as leaving, so it is
                         // sent to /leave instead. This test does not stop a ban of oneself; that
                         // goes on to membership_locked.
                         if (*target == who.user_id && membership == "leave") {
                           return std::unexpected(forbidden("Use /leave to leave a room"));
                         }
                         auto r = core.membership_locked(who, a[0], *target, membership,
                                                         str_of(*body, "reason"));
                         if (!r) return std::unexpected(r.error());
                         return Value::empty_object();
                       }));
  }

  front.route("GET", room + "/state",
              authed(core, [&core](auto&, const Args& a, const Caller& who) -> Result<Value> {
                auto r = joined_room(core, a[0], who);
                if (!r) return std::unexpected(r.error());
                base::json::Array out;
                // The state map holds slots, which are indexes into the room's events list, so
                // each entry has to be looked up there to get the event itself.
                for (const auto& [key, slot] : (*r)->state) {
                  out.push_back(core.client_event_locked((*r)->events[slot], who.device_id, true));
                }
                return Value(std::move(out));
              }));
  // The last group is optional, so /state/m.room.name and /state/m.room.name/ both reach this
  // handler. a[1] is the event type and a[2] the state key, which is empty for state that has one
  // entry per room. The PUT route below uses the same pattern, so both must change together.
  front.route("GET", room + "/state/" + kSeg + "(?:/([^/]*))?",
              authed(core,
                     [&core](const httplib::Request& req, const Args& a,
                             const Caller& who) -> Result<Value> {
                       auto r = joined_room(core, a[0], who);
                       if (!r) return std::unexpected(r.error());
                       const Event* e = (*r)->state_event(a[1], a[2]);
                       if (e == nullptr) return std::unexpected(not_found("Event not found."));
                       // By default the reply is the bare content of the event. With format=event
                       // the client gets the whole event, in the same form as the entries of the
                       // full state list.
                       if (req.get_param_value("format") == "event") {
                         return core.client_event_locked(*e, who.device_id, true);
                       }
                       return e->content();
                     }));
  front.route("PUT", room + "/state/" + kSeg + "(?:/([^/]*))?",
              authed(core,
                     [&core](const httplib::Request& req, const Args& a,
                             const Caller& who) -> Result<Value> {
                       auto body = event_content_body(req);
                       if (!body) return std::unexpected(body.error());
                       // Membership is not checked in this handler, unlike in the GET above; the
                       // caller is handed to set_state_locked and its error is passed on.
                       auto id = core.set_state_locked(who, a[0], a[1], a[2], *body);
                       if (!id) return std::unexpected(id.error());
                       return event_id_value(*id);
                     }));

  front.route("PUT", room + "/send/" + kSeg + "/" + kSeg,
              authed(core,
                     [&core](const httplib::Request& req, const Args& a,
                             const Caller& who) -> Result<Value> {
                       auto body = event_content_body(req);
                       if (!body) return std::unexpected(body.error());
                       // The path ends in the event type and then the transaction id, but
                       // send_locked takes the content between them, so the order of a[1] and a[2]
                       // in the call matters. The handler itself does not compare transaction ids.
                       auto id = core.send_locked(who, a[0], a[1], *body, a[2]);
                       if (!id) return std::unexpected(id.error());
                       return event_id_value(*id);
                     }));
  front.route("PUT", room + "/redact/" + kSeg + "/" + kSeg,
              authed(core,
                     [&core](const httplib::Request& req, const Args& a,
                             const Caller& who) -> Result<Value> {
                       auto body = json_body(req, true);
                       if (!body) return std::unexpected(body.error());
                       // Here a[1] is the event to redact and a[2] the transaction id. The reply
                       // carries the id that redact_locked returns, in the same shape as for a
                       // sent event.
                       auto id = core.redact_locked(who, a[0], a[1], str_of(*body, "reason"), a[2]);
                       if (!id) return std::unexpected(id.error());
                       return event_id_value(*id);
                     }));

  front.route("GET", room + "/members",
              authed(core,
                     [&core](const httplib::Request& req, const Args& a,
                             const Caller& who) -> Result<Value> {
                       auto r = joined_room(core, a[0], who);
                       if (!r) return std::unexpected(r.error());
                       // Both filters are optional and an empty value means no filter. They
                       // combine: membership=join keeps joined users, not_membership=leave drops
                       // those who left, and giving both applies both tests.
                       std::string only = req.get_param_value("membership");
                       std::string except = req.get_param_value("not_membership");
                       base::json::Array chunk;
                       for (const auto& [key, slot] : (*r)->state) {
                         // State keys are pairs whose first half is the event type, so this skips
                         // names, topics and other state before the membership is read.
                         if (key.first != "m.room.member") continue;
                         const Event& e = (*r)->events[slot];
                         std::string m = str_of(e.content(), "membership");
                         if ((!only.empty() && m != only) || (!except.empty() && m == except))
                           continue;
                         chunk.push_back(core.client_event_locked(e, who.device_id, true));
                       }
                       return Value::object({{"chunk", Value(std::move(chunk))}});
                     }));
  front.route("GET", room + "/joined_members",
              authed(core, [&core](auto&, const Args& a, const Caller& who) -> Result<Value> {
                auto r = joined_room(core, a[0], who);
                if (!r) return std::unexpected(r.error());
                Value joined = Value::empty_object();
                for (const std::string& u : (*r)->members_with("join")) {
                  // The result of state_event is used without a null test. This relies on
                  // members_with naming users whose m.room.member event is in the room state.
                  const Value& content = (*r)->state_event("m.room.member", u)->content();
                  Value entry = Value::empty_object();
                  // The event content spells the key "displayname" but this reply spells it
                  // "display_name". A profile key that the event lacks is left out rather than
                  // sent as an empty string, so a user without a profile maps to {}.
                  if (const Value* d = content.find("displayname")) entry.set("display_name", *d);
                  if (const Value* av = content.find("avatar_url")) entry.set("avatar_url", *av);
                  joined.set(u, std::move(entry));
                }
                return Value::object({{"joined", std::move(joined)}});
              }));

  front.route(
      "POST", room + "/receipt/" + kSeg + "/" + kSeg,
      authed(
          core,
          [&core](const httplib::Request& req, const Args& a, const Caller& who) -> Result<Value> {
            auto body = json_body(req, true);
            if (!body) return std::unexpected(body.error());
            // A thread_id of another type is refused here, before str_of reads it as text below.
            // An absent thread_id is fine and goes on to receipt_locked.
            if (const Value* thread = body->find("thread_id"); thread && !thread->is_string()) {
              return std::unexpected(err(400, "M_INVALID_PARAM", "thread_id must be a string"));
            }
            // a[1] is the receipt type and a[2] the event id, in the order of the path.
            auto ok = core.receipt_locked(who, a[0], a[1], a[2], str_of(*body, "thread_id"));
            if (!ok) return std::unexpected(ok.error());
            return Value::empty_object();
          }));
  front.route(
      "PUT", room + "/typing/" + kSeg,
      authed(
          core,
          [&core](const httplib::Request& req, const Args& a, const Caller& who) -> Result<Value> {
            const std::string& target = a[1];
            // Tests the rough shape of a user id, a leading '@' and a ':' somewhere, before
            // comparing it with the caller. A malformed id thus gets a 400 and a well-formed id of
            // someone else a 403.
            if (!target.starts_with('@') || target.find(':') == std::string::npos) {
              return std::unexpected(err(400, "M_INVALID_PARAM", "Invalid user id " + target));
            }
            if (target != who.user_id) {
              return std::unexpected(forbidden("Cannot set another user's typing state"));
            }
            auto body = json_body(req);
            if (!body) return std::unexpected(body.error());
            const Value* typing = body->find("typing");
            if (typing == nullptr)
              return std::unexpected(err(400, "M_MISSING_PARAM", "Missing typing"));
            // as_bool gives an optional: this line asks whether the value is a boolean at all,
            // while the dereferences below read which one it is. Dropping the star there would
            // treat typing=false as true.
            if (!typing->as_bool()) {
              return std::unexpected(bad_json("typing must be a boolean"));
            }
            std::chrono::milliseconds timeout{0};
            const Value* t = body->find("timeout");
            // A timeout is required when typing starts. When typing stops it may be left out and
            // stays 0, but if it is sent it is still checked below.
            if (*typing->as_bool()) {
              if (t == nullptr) {
                return std::unexpected(err(400, "M_MISSING_PARAM", "Missing timeout"));
              }
            }
            if (t != nullptr) {
              auto ms = t->as_u64();
              if (!ms) return std::unexpected(bad_json("timeout must be a non-negative integer"));
              // The cap is applied while the number is still unsigned, before it becomes a signed
              // duration. A huge value such as 18446744073709551615 therefore turns into
              // kMaxTypingTimeout and not into a negative time.
              timeout = std::chrono::milliseconds(
                  std::min<std::uint64_t>(*ms, std::uint64_t(kMaxTypingTimeout.count())));
            }
            auto ok = core.typing_locked(who, a[0], target, *typing->as_bool(), timeout);
            if (!ok) return std::unexpected(ok.error());
            return Value::empty_object();
          }));
  front.route("POST", room + "/read_markers",
              authed(core,
                     [&core](const httplib::Request& req, const Args& a,
                             const Caller& who) -> Result<Value> {
                       auto body = json_body(req);
                       if (!body) return std::unexpected(body.error());
                       // One request may carry up to three markers and absent ones are skipped, so
                       // an empty object succeeds without change. They are applied in this order,
                       // and an error ends the loop with the markers before it already handed to
                       // the core.
                       for (const char* type : {"m.fully_read", "m.read", "m.read.private"}) {
                         std::string event_id = str_of(*body, type);
                         if (event_id.empty()) continue;
                         auto ok = core.receipt_locked(who, a[0], type, event_id, {});
                         if (!ok) return std::unexpected(ok.error());
                       }
                       return Value::empty_object();
                     }));

  const std::string alias = c + "/directory/room/" + kSeg;
  // Registered with open rather than authed, so the handler has no Caller and cannot make its
  // answer depend on who asks.
  front.route("GET", alias, open(core, [&core](auto&, const Args& a) -> Result<Value> {
                auto it = core.state().aliases.find(a[0]);
                if (it == core.state().aliases.end()) {
                  return std::unexpected(not_found("Room alias " + a[0] + " not found"));
                }
                return Value::object({{"room_id", it->second.room_id},
                                      {"servers", Value::array({core.server_name()})}});
              }));
  front.route(
      "PUT", alias,
      authed(
          core,
          [&core](const httplib::Request& req, const Args& a, const Caller& who) -> Result<Value> {
            auto body = json_body(req);
            if (!body) return std::unexpected(body.error());
            const std::string& name = a[0];
            // The alias must belong to this server: on a server named "localhost",
            // "#den:localhost" passes and "#den:elsewhere" gets a 400. The size test runs first,
            // so front() is not called on an empty name.
            if (name.size() < 3 || name.front() != '#' ||
                !name.ends_with(":" + core.server_name())) {
              return std::unexpected(err(400, "M_INVALID_PARAM", "Invalid alias " + name));
            }
            std::string room_id = str_of(*body, "room_id");
            if (room_id.empty())
              return std::unexpected(err(400, "M_MISSING_PARAM", "Missing room_id"));
            if (!core.state().rooms.contains(room_id))
              return std::unexpected(not_found("Unknown room"));
            // An existing alias is not moved to another room, not even by its creator; it has to
            // be deleted first. Without this test the assignment below would silently overwrite
            // the entry.
            if (core.state().aliases.contains(name)) {
              return std::unexpected(
                  err(409, "M_UNKNOWN", "Room alias " + name + " already exists"));
            }
            // Stores the caller as the creator, which the DELETE handler reads to decide who may
            // remove the alias.
            core.state().aliases[name] = {room_id, who.user_id};
            core.touch_locked();
            return Value::empty_object();
          }));
  front.route(
      "DELETE", alias,
      authed(core, [&core](auto&, const Args& a, const Caller& who) -> Result<Value> {
        auto it = core.state().aliases.find(a[0]);
        if (it == core.state().aliases.end()) {
          return std::unexpected(not_found("Room alias " + a[0] + " not found"));
        }
        // at() throws if the room is missing, so this depends on stored aliases pointing at
        // existing rooms. The PUT handler keeps to that by refusing unknown room ids.
        const Room& r = core.state().rooms.at(it->second.room_id);
        // The creator may delete the alias even after leaving the room. Others must be joined and
        // have at least the level the room asks for state_default, where 50 is the fallback handed
        // to required_level_locked. With that level at 50, a joined user at 50 passes and one at
        // 49 gets a 403.
        bool allowed = it->second.creator == who.user_id ||
                       (r.membership(who.user_id) == "join" &&
                        core.power_level_locked(r, who.user_id) >=
                            core.required_level_locked(r, "state_default", 50));
        if (!allowed)
          return std::unexpected(forbidden("You don't have permission to delete the alias"));
        core.state().aliases.erase(it);
        core.touch_locked();
        return Value::empty_object();
      }));
  front.route("GET", room + "/aliases",
              authed(core, [&core](auto&, const Args& a, const Caller& who) -> Result<Value> {
                auto r = joined_room(core, a[0], who);
                if (!r) return std::unexpected(r.error());
                base::json::Array out;
                // Aliases are stored by name and not by room, so finding those of one room means
                // going through the whole table.
                for (const auto& [name, al] : core.state().aliases) {
                  if (al.room_id == a[0]) out.push_back(name);
                }
                return Value::object({{"aliases", Value(std::move(out))}});
              }));
}

}  // namespace testkit::hs
