// Profiles, presence, account data, to-device messages and push rules.

#include "routes.hpp"

namespace testkit::hs {
namespace {

// The kinds a path may name. find_rule and the PUT handler both check against this list before
// they use the kind as a key.
constexpr std::array<const char*, 5> kRuleKinds = {"override", "content", "room", "sender",
                                                   "underride"};

// Searches the full set from push_rules_locked, not just the user's own rules, so rules with a
// leading '.' can be found too. The result is a copy: changing it does not change the user's rule.
Result<Value> find_rule(Core& core, const User& user, const std::string& scope,
                        const std::string& kind, const std::string& rule_id) {
  if (scope != "global") return std::unexpected(err(400, "M_INVALID_PARAM", "Unknown scope"));
  // The loop below dereferences the result of find(kind) unchecked, so an unknown kind has to be
  // turned away here.
  if (std::find_if(kRuleKinds.begin(), kRuleKinds.end(),
                   [&](const char* k) { return kind == k; }) == kRuleKinds.end()) {
    return std::unexpected(err(400, "M_INVALID_PARAM", "Unknown push rule kind " + kind));
  }
  // Held in a local because the loop walks an array inside it; looping over a temporary's contents
  // would leave dangling references.
  Value rules = core.push_rules_locked(user);
  for (const Value& r : *rules.find("global")->find(kind)->as_array()) {
    if (str_of(r, "rule_id") == rule_id) return r;
  }
  return std::unexpected(not_found("Unknown push rule " + rule_id));
}

}  // namespace

// Handlers that read or change personal data compare the user in the path with the caller first.
// Those that change push rules or send to devices also call bump_locked and note the resulting
// position with the change.
void add_user_routes(Front& front, Core& core) {
  const std::string c = kClient;

  const std::string profile = c + "/profile/" + kSeg;
  // The field is optional in the pattern, so a[1] is empty when the whole profile is asked for.
  front.route("GET", profile + "(?:/(displayname|avatar_url))?",
              authed(core, [&core](auto&, const Args& a, const Caller&) -> Result<Value> {
                auto it = core.state().users.find(a[0]);
                if (it == core.state().users.end())
                  return std::unexpected(not_found("Profile not found"));
                const User& u = it->second;
                Value out = Value::empty_object();
                // Each field is left out only when the other one was named: an empty a[1] lets
                // both through, "displayname" skips the avatar.
                if (a[1] != "avatar_url" && u.displayname) out.set("displayname", *u.displayname);
                if (a[1] != "displayname" && u.avatar_url) out.set("avatar_url", *u.avatar_url);
                // A single field that is not set gives 404, while a whole profile with nothing set
                // is a plain empty object.
                if (!a[1].empty() && !out.find(a[1]))
                  return std::unexpected(not_found("Profile field not set"));
                return out;
              }));
  front.route(
      "PUT", profile + "/(displayname|avatar_url)",
      authed(
          core,
          [&core](const httplib::Request& req, const Args& a, const Caller& who) -> Result<Value> {
            if (a[0] != who.user_id)
              return std::unexpected(forbidden("Cannot set another user's profile"));
            auto body = json_body(req);
            if (!body) return std::unexpected(body.error());
            // The field is a required string; the empty string clears it.
            const Value* v = body->find(a[1]);
            if (v == nullptr) {
              return std::unexpected(err(400, "M_MISSING_PARAM", "Missing key '" + a[1] + "'"));
            }
            if (!v->is_string()) {
              return std::unexpected(
                  err(400, "M_INVALID_PARAM", "'" + a[1] + "' must be a string"));
            }
            User& u = core.state().users.at(who.user_id);
            // The route's pattern admits just these two names, so anything but displayname is
            // avatar_url. The reference lets one assignment serve both.
            std::optional<std::string>& field =
                a[1] == "displayname" ? u.displayname : u.avatar_url;
            // An empty string is stored as no value, so a later GET of that field answers 404 and
            // not "".
            field = v->as_string()->empty() ? std::nullopt
                                            : std::optional<std::string>(*v->as_string());
            // update_profile_locked is given only the user id, so the new value has to be in place
            // before it runs.
            core.touch_locked();
            auto ok = core.update_profile_locked(who.user_id);
            if (!ok) return std::unexpected(ok.error());
            return Value::empty_object();
          }));

  const std::string presence = c + "/presence/" + kSeg + "/status";
  front.route("GET", presence,
              authed(core, [&core](auto&, const Args& a, const Caller& who) -> Result<Value> {
                // Existence comes before visibility: an unknown user gives 404, a known one
                // outside the caller's audience gives 403.
                auto it = core.state().users.find(a[0]);
                if (it == core.state().users.end())
                  return std::unexpected(not_found("Unknown user " + a[0]));
                if (!core.presence_audience_locked(who.user_id).contains(a[0]))
                  return std::unexpected(forbidden("You cannot see the presence of " + a[0]));
                // A known user who has no presence stored is reported as offline, not as an error.
                if (!it->second.presence) return Value::object({{"presence", "offline"}});
                return presence_content(*it->second.presence);
              }));
  front.route(
      "PUT", presence,
      authed(
          core,
          [&core](const httplib::Request& req, const Args& a, const Caller& who) -> Result<Value> {
            if (a[0] != who.user_id)
              return std::unexpected(forbidden("Cannot set the presence of other users."));
            auto body = json_body(req);
            if (!body) return std::unexpected(body.error());
            const Value* state = body->find("presence");
            if (state == nullptr || !state->is_string())
              return std::unexpected(bad_json("'presence' must be a string"));
            std::optional<std::string> status_msg;
            // An explicit null counts as no message; any other value that is not a string is
            // refused.
            if (const Value* m = body->find("status_msg"); m != nullptr && !m->is_null()) {
              if (!m->is_string())
                return std::unexpected(bad_json("'status_msg' must be a string"));
              status_msg = *m->as_string();
            }
            // This handler only checks that the state is a string; whether core accepts it is
            // decided in the call, whose error is passed on unchanged.
            auto set =
                core.set_presence_locked(who.user_id, *state->as_string(), std::move(status_msg));
            if (!set) return std::unexpected(set.error());
            return Value::empty_object();
          }));

  // Consulted by the PUT only, so a GET looks these types up like any other. The handler captures
  // it by value because this local is gone once the routes are registered.
  auto server_owned = [](const std::string& type) {
    return type == "m.fully_read" || type == "m.push_rules";
  };
  const std::string data = c + "/user/" + kSeg;
  front.route("GET", data + "(?:/rooms/([^/]+))?/account_data/" + kSeg,
              authed(core, [&core](auto&, const Args& a, const Caller& who) -> Result<Value> {
                if (a[0] != who.user_id)
                  return std::unexpected(forbidden("Cannot get account data for other users."));
                const User& u = core.state().users.at(who.user_id);
                // A pointer, so that it can be moved from the global map to a room's and one
                // lookup of the type serves both paths. Without a room in the path a[1] is empty
                // and the global map stays selected.
                const std::map<std::string, AccountData>* map = &u.account_data;
                if (!a[1].empty()) {
                  auto it = u.room_account_data.find(a[1]);
                  if (it == u.room_account_data.end())
                    return std::unexpected(not_found("Account data not found"));
                  map = &it->second;
                }
                auto it = map->find(a[2]);
                if (it == map->end()) return std::unexpected(not_found("Account data not found"));
                return it->second.content;
              }));
  front.route(
      "PUT", data + "(?:/rooms/([^/]+))?/account_data/" + kSeg,
      authed(core,
             [&core, server_owned](const httplib::Request& req, const Args& a,
                                   const Caller& who) -> Result<Value> {
               if (a[0] != who.user_id)
                 return std::unexpected(forbidden("Cannot add account data for other users."));
               auto body = json_body(req);
               if (!body) return std::unexpected(body.error());
               // The type is checked after the body, so malformed JSON for m.fully_read gets the
               // body's error and not the 405.
               if (server_owned(a[2])) {
                 return std::unexpected(
                     err(405, "M_BAD_JSON", "Cannot set " + a[2] + " through this API"));
               }
               // The room only has to be known to the server; the caller's membership plays no
               // part. An empty a[1] means global data and skips the check.
               if (!a[1].empty() && !core.state().rooms.contains(a[1])) {
                 return std::unexpected(err(400, "M_INVALID_PARAM", "Unknown room " + a[1]));
               }
               core.set_account_data_locked(core.state().users.at(who.user_id), a[1], a[2],
                                            std::move(*body));
               return Value::empty_object();
             }));

  front.route(
      "PUT", c + "/sendToDevice/" + kSeg + "/" + kSeg,
      authed(
          core,
          [&core](const httplib::Request& req, const Args& a, const Caller& who) -> Result<Value> {
            auto body = json_body(req);
            if (!body) return std::unexpected(body.error());
            // A transaction id counts per user and device, so two devices may use the same one.
            // The separator keeps the parts from running together: without it, "ab" with "c" and
            // "a" with "bc" would give one key.
            std::string key = who.user_id + "\x1f" + who.device_id + "\x1f" + a[1];
            // A repeated request is answered as a success without queuing anything, so a client
            // that lost the first answer can retry without delivering twice.
            if (core.state().to_device_txns.contains(key)) return Value::empty_object();
            const Value* messages = body->find("messages");
            // A refusal here comes before the key is recorded, so a corrected request may reuse
            // its transaction id.
            if (messages == nullptr || !messages->as_object()) {
              return std::unexpected(bad_json("messages must be an object"));
            }
            // The bump has to come before the position is read, so that the messages carry the new
            // position and not one a client may already have synced past. All messages of one
            // request share it.
            core.bump_locked();
            std::uint64_t pos = core.state().pos;
            for (const auto& [user_id, devices] : *messages->as_object()) {
              auto user = core.state().users.find(user_id);
              // Unknown users and malformed entries are skipped silently; the remaining recipients
              // still get their messages.
              if (user == core.state().users.end() || !devices.as_object()) continue;
              for (const auto& [device_id, content] : *devices.as_object()) {
                Value event =
                    Value::object({{"sender", who.user_id}, {"type", a[0]}, {"content", content}});
                // Walking the user's registered devices serves both forms: "*" matches each of
                // them, a plain id at most one, and an id that is not registered queues nothing.
                for (const auto& [id, d] : user->second.devices) {
                  if (device_id == "*" || device_id == id) {
                    // The queue belongs to one user and device pair; each gets its own copy of the
                    // event.
                    core.state().to_device[{user_id, id}].push_back(ToDevice{pos, event});
                  }
                }
              }
            }
            // Recorded once everything is queued; from here on the same id is taken for a repeat.
            core.state().to_device_txns.insert(key);
            return Value::empty_object();
          }));

  // The "/?" in this pattern and the next accepts the path with or without its final slash.
  front.route("GET", c + "/pushrules/?",
              authed(core, [&core](auto&, auto&, const Caller& who) -> Result<Value> {
                return core.push_rules_locked(core.state().users.at(who.user_id));
              }));
  front.route("GET", c + "/pushrules/global/?",
              authed(core, [&core](auto&, auto&, const Caller& who) -> Result<Value> {
                // The set is a temporary, but the value found in it is copied into the result
                // before the temporary goes away.
                return *core.push_rules_locked(core.state().users.at(who.user_id)).find("global");
              }));
  // The captures are the scope, the kind and the rule id, in the order find_rule takes them.
  const std::string rule = c + "/pushrules/" + kSeg + "/" + kSeg + "/" + kSeg;
  front.route("GET", rule,
              authed(core, [&core](auto&, const Args& a, const Caller& who) -> Result<Value> {
                return find_rule(core, core.state().users.at(who.user_id), a[0], a[1], a[2]);
              }));
  // Adds or replaces a rule of the user; server-default rules (ids starting with ".") cannot be.
  front.route(
      "PUT", rule,
      authed(
          core,
          [&core](const httplib::Request& req, const Args& a, const Caller& who) -> Result<Value> {
            if (a[0] != "global") {
              return std::unexpected(err(400, "M_INVALID_PARAM", "Unknown scope"));
            }
            // Scope and kind are checked here and not through find_rule, which would refuse a rule
            // that does not exist yet.
            if (std::find_if(kRuleKinds.begin(), kRuleKinds.end(),
                             [&](const char* k) { return a[1] == k; }) == kRuleKinds.end()) {
              return std::unexpected(err(400, "M_INVALID_PARAM", "Unknown push rule kind"));
            }
            if (a[2].empty() || a[2].front() == '.') {
              return std::unexpected(
                  err(400, "M_INVALID_PARAM", "Cannot add a server-default rule"));
            }
            // Refused, not ignored: a new rule always goes to the front, and a client asking for
            // another place should not believe it got it.
            if (req.has_param("before") || req.has_param("after")) {
              return std::unexpected(
                  err(400, "M_UNRECOGNIZED", "before and after are not supported here"));
            }
            auto body = json_body(req);
            if (!body) return std::unexpected(body.error());
            const Value* actions = body->find("actions");
            if (actions == nullptr || !actions->is_array()) {
              return std::unexpected(bad_json("actions must be an array"));
            }
            // A new or replaced rule is written as enabled. Later switching goes to
            // push_rule_enabled and leaves this object alone.
            Value r = Value::object(
                {{"rule_id", a[2]}, {"default", false}, {"enabled", true}, {"actions", *actions}});
            if (a[1] == "content") {
              // What a rule needs besides its actions depends on the kind: content rules must have
              // a pattern, override and underride rules may have conditions, and for room and
              // sender rules both are dropped if sent.
              const Value* pattern = body->find("pattern");
              if (pattern == nullptr || !pattern->is_string()) {
                return std::unexpected(bad_json("pattern must be a string"));
              }
              r.set("pattern", *pattern);
            } else if (a[1] == "override" || a[1] == "underride") {
              const Value* conditions = body->find("conditions");
              if (conditions != nullptr && !conditions->is_array()) {
                return std::unexpected(bad_json("conditions must be an array"));
              }
              // Absent conditions are stored as an empty array, so readers of these kinds always
              // find one.
              r.set("conditions", conditions ? *conditions : Value::array({}));
            }
            User& u = core.state().users.at(who.user_id);
            auto& rules = u.user_push_rules[a[1]];
            // Replacing is removing and inserting, which keeps ids unique within a kind and moves
            // the replaced rule to the front: with rules a, b, a PUT of b leaves b, a.
            std::erase_if(rules, [&](const Value& old) { return str_of(old, "rule_id") == a[2]; });
            rules.insert(rules.begin(), std::move(r));
            core.bump_locked();
            // Read after the bump, so the rules are marked as changed at the new position.
            u.push_rules_pos = core.state().pos;
            return Value::empty_object();
          }));
  front.route("DELETE", rule,
              authed(core, [&core](auto&, const Args& a, const Caller& who) -> Result<Value> {
                User& u = core.state().users.at(who.user_id);
                // Looking in the full set first separates the two refusals: a rule that does not
                // exist gives 404, a server-default one is found and then gives 400.
                auto found = find_rule(core, u, a[0], a[1], a[2]);
                if (!found) return found;
                if (a[2].front() == '.') {
                  return std::unexpected(
                      err(400, "M_INVALID_PARAM", "Cannot delete a server-default rule"));
                }
                std::erase_if(u.user_push_rules[a[1]],
                              [&](const Value& old) { return str_of(old, "rule_id") == a[2]; });
                // The switch is stored apart from the rule. Left behind, it would still be there
                // for a rule created later under the same kind and id.
                u.push_rule_enabled.erase(a[1] + "/" + a[2]);
                core.bump_locked();
                u.push_rules_pos = core.state().pos;
                return Value::empty_object();
              }));
  front.route("GET", rule + "/enabled",
              authed(core, [&core](auto&, const Args& a, const Caller& who) -> Result<Value> {
                auto r = find_rule(core, core.state().users.at(who.user_id), a[0], a[1], a[2]);
                if (!r) return r;
                // Dereferenced without a check, which relies on push_rules_locked giving each rule
                // an "enabled" entry.
                return Value::object({{"enabled", *r->find("enabled")}});
              }));
  front.route("PUT", rule + "/enabled",
              authed(core,
                     [&core](const httplib::Request& req, const Args& a,
                             const Caller& who) -> Result<Value> {
                       auto body = json_body(req);
                       if (!body) return std::unexpected(body.error());
                       const Value* enabled = body->find("enabled");
                       // as_bool gives a pointer, so this tests the type and not the value: false
                       // passes as well as true.
                       if (enabled == nullptr || enabled->as_bool() == nullptr) {
                         return std::unexpected(bad_json("enabled must be a boolean"));
                       }
                       User& u = core.state().users.at(who.user_id);
                       // The rule must exist before its switch is stored, so no entries arise for
                       // unknown rules. Unlike PUT and DELETE on the rule itself, server-default
                       // rules are allowed here.
                       auto r = find_rule(core, u, a[0], a[1], a[2]);
                       if (!r) return r;
                       // The key joins kind and id, as in content/lunch, so equal ids under two
                       // kinds are switched separately. DELETE builds the same key to clear it.
                       u.push_rule_enabled[a[1] + "/" + a[2]] = *enabled->as_bool();
                       core.bump_locked();
                       u.push_rules_pos = core.state().pos;
                       return Value::empty_object();
                     }));
}

}  // namespace testkit::hs
