// Server-side key backup: /room_keys/version and /room_keys/keys, for all rooms, one room or one
// session, under the user's current backup version.

#include "routes.hpp"

namespace testkit::hs {
namespace {

// Keeps a user's numbered backup versions, each with its algorithm, auth data, an etag and
// sessions grouped by room. The version routes create, show, change and delete versions; the
// highest number present is the current one. The key routes go through target, which finds the
// version named in the query and lets writes through only to the current one, then read, merge or
// remove sessions in it. Key writes raise the etag and answer with the new count and etag.
// Indexing by user id creates an empty record on first use, so a new user needs no special case.
UserBackups& backups_of(Core& core, const std::string& user_id) {
  return core.state().e2ee.backups[user_id];
}

// At most 18 digits are accepted, so the largest value is 999999999999999999, which fits in 64
// bits and cannot overflow the sum. Malformed text gets the same 404 as a version that does not
// exist.
Result<std::uint64_t> version_number(const std::string& text) {
  std::uint64_t v = 0;
  if (text.empty() || text.size() > 18) return std::unexpected(not_found("Unknown backup version"));
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::unexpected(not_found("Unknown backup version"));
    v = v * 10 + std::uint64_t(ch - '0');
  }
  return v;
}

// The count is summed over the rooms on each call rather than stored, so it cannot drift from the
// sessions.
Value version_info(std::uint64_t number, const BackupVersion& v) {
  std::uint64_t count = 0;
  for (const auto& [room, sessions] : v.sessions) count += sessions.size();
  return Value::object({{"algorithm", v.algorithm},
                        {"auth_data", v.auth_data},
                        {"count", count},
                        {"etag", std::to_string(v.etag)},
                        {"version", std::to_string(number)}});
}

// Callers use only the error: once this passes, they read algorithm and auth_data from the body
// without checking again.
Result<Value> check_version_body(const Value& body) {
  const Value* alg = body.find("algorithm");
  const Value* auth = body.find("auth_data");
  if (alg == nullptr || !alg->is_string() || auth == nullptr || !auth->is_object()) {
    return std::unexpected(bad_json("algorithm and auth_data are required"));
  }
  return body;
}

// The version named by ?version=, which must be the current one for writes.
Result<std::pair<std::uint64_t, BackupVersion*>> target(Core& core, const httplib::Request& req,
                                                        const Caller& who, bool write) {
  if (!req.has_param("version")) {
    return std::unexpected(err(400, "M_MISSING_PARAM", "The version parameter is required"));
  }
  auto& b = backups_of(core, who.user_id);
  auto n = version_number(req.get_param_value("version"));
  if (!n) return std::unexpected(n.error());
  auto it = b.versions.find(*n);
  // This check comes before the 404 below, so a write to an old or unknown version gets 403 with
  // the current number. With versions 1 and 2, a write to 1 is refused and told 2, while a read of
  // 1 succeeds.
  if (write && (b.versions.empty() || b.versions.rbegin()->first != *n)) {
    MatrixError e = err(403, "M_WRONG_ROOM_KEYS_VERSION", "Wrong backup version");
    e.extra = Value::object(
        {{"current_version",
          b.versions.empty() ? Value() : Value(std::to_string(b.versions.rbegin()->first))}});
    return std::unexpected(e);
  }
  if (it == b.versions.end()) return std::unexpected(not_found("Unknown backup version"));
  // The pointer leads into the user's stored versions, so changes made through it last, and it is
  // good only until that version is deleted.
  return std::pair{*n, &it->second};
}

// better reads these fields without checks, so a session must pass here before it is stored. The
// numbers are tested for being present, not for being nonzero: an index or count of 0 is valid.
bool valid_key_data(const Value& d) {
  const Value* first = d.find("first_message_index");
  const Value* forwarded = d.find("forwarded_count");
  const Value* verified = d.find("is_verified");
  const Value* data = d.find("session_data");
  return d.is_object() && first && first->as_u64() && forwarded && forwarded->as_u64() &&
         verified && verified->is_bool() && data && data->is_object();
}

// Whether `incoming` should replace `held`: a verified key, then an earlier first index, then
// a shorter forwarding chain wins.
bool better(const Value& incoming, const Value& held) {
  // An unverified key at index 3 replaces an unverified one at 5, but not a verified one at 5. If
  // all three fields are equal the result is false and the held key stays.
  bool vi = *incoming.find("is_verified")->as_bool(), vh = *held.find("is_verified")->as_bool();
  if (vi != vh) return vi;
  auto fi = *incoming.find("first_message_index")->as_u64();
  auto fh = *held.find("first_message_index")->as_u64();
  if (fi != fh) return fi < fh;
  return *incoming.find("forwarded_count")->as_u64() < *held.find("forwarded_count")->as_u64();
}

Result<void> store_sessions(BackupVersion& v, const std::string& room, const Value& sessions) {
  if (!sessions.is_object()) return std::unexpected(bad_json("sessions must be an object"));
  // All sessions given for the room are checked before the first is stored, so one bad entry does
  // not leave the room half updated.
  for (const auto& s : *sessions.as_object()) {
    if (!valid_key_data(s.value)) return std::unexpected(bad_json("Invalid key backup data"));
  }
  for (const auto& s : *sessions.as_object()) {
    // The room entry is created inside the loop, so an empty sessions object does not add an empty
    // room.
    auto& slot = v.sessions[room];
    auto it = slot.find(s.key);
    if (it == slot.end() || better(s.value, it->second)) slot[s.key] = s.value;
  }
  return {};
}

Value count_and_etag(const BackupVersion& v) {
  std::uint64_t count = 0;
  for (const auto& [room, sessions] : v.sessions) count += sessions.size();
  return Value::object({{"count", count}, {"etag", std::to_string(v.etag)}});
}

}  // namespace

void add_room_keys_routes(Front& front, Core& core) {
  const std::string base = std::string(kClient) + "/room_keys";

  front.route(
      "POST", base + "/version",
      authed(core,
             [&core](const httplib::Request& req, const Args&, const Caller& who) -> Result<Value> {
               auto body = json_body(req);
               if (!body) return std::unexpected(body.error());
               if (auto ok = check_version_body(*body); !ok) return ok;
               auto& b = backups_of(core, who.user_id);
               // Deleting a version does not lower this counter, so its number is not given out
               // again and the new version is the highest, which makes it the current one.
               std::uint64_t n = b.next++;
               b.versions[n] = BackupVersion{
                   *body->find("algorithm")->as_string(), *body->find("auth_data"), {}, 0};
               core.touch_locked();
               return Value::object({{"version", std::to_string(n)}});
             }));

  front.route("GET", base + "/version(?:/([^/]+))?",
              authed(core, [&core](auto&, const Args& a, const Caller& who) -> Result<Value> {
                auto& b = backups_of(core, who.user_id);
                if (a[0].empty()) {
                  if (b.versions.empty())
                    return std::unexpected(not_found("No current backup version"));
                  return version_info(b.versions.rbegin()->first, b.versions.rbegin()->second);
                }
                auto n = version_number(a[0]);
                if (!n) return std::unexpected(n.error());
                auto it = b.versions.find(*n);
                if (it == b.versions.end())
                  return std::unexpected(not_found("Unknown backup version"));
                return version_info(it->first, it->second);
              }));

  front.route(
      "PUT", base + "/version/" + kSeg,
      authed(
          core,
          [&core](const httplib::Request& req, const Args& a, const Caller& who) -> Result<Value> {
            auto body = json_body(req);
            if (!body) return std::unexpected(body.error());
            if (auto ok = check_version_body(*body); !ok) return ok;
            auto n = version_number(a[0]);
            if (!n) return std::unexpected(n.error());
            // The version in the body is optional, but if present it must be a string equal to the
            // path text; a JSON number is refused.
            if (const Value* v = body->find("version");
                v != nullptr && (!v->is_string() || *v->as_string() != a[0])) {
              return std::unexpected(err(400, "M_INVALID_PARAM", "The version does not match"));
            }
            auto& b = backups_of(core, who.user_id);
            auto it = b.versions.find(*n);
            if (it == b.versions.end()) return std::unexpected(not_found("Unknown backup version"));
            if (*body->find("algorithm")->as_string() != it->second.algorithm) {
              return std::unexpected(err(400, "M_INVALID_PARAM", "The algorithm cannot change"));
            }
            // Only auth_data is replaced: the sessions and the etag stay as they are, and the
            // algorithm is fixed when the version is created.
            it->second.auth_data = *body->find("auth_data");
            core.touch_locked();
            return Value::empty_object();
          }));

  front.route("DELETE", base + "/version/" + kSeg,
              authed(core, [&core](auto&, const Args& a, const Caller& who) -> Result<Value> {
                auto n = version_number(a[0]);
                if (!n) return std::unexpected(n.error());
                // The version's sessions go with it. If it was the current one, the next lower
                // number takes over: after deleting 2 out of 1 and 2, writes to 1 are accepted
                // again.
                if (backups_of(core, who.user_id).versions.erase(*n) == 0) {
                  return std::unexpected(not_found("Unknown backup version"));
                }
                core.touch_locked();
                return Value::empty_object();
              }));

  // /room_keys/keys[/{roomId}[/{sessionId}]]
  const std::string keys = base + "/keys(?:/([^/]+))?(?:/([^/]+))?";

  front.route(
      "PUT", keys,
      authed(
          core,
          [&core](const httplib::Request& req, const Args& a, const Caller& who) -> Result<Value> {
            auto body = json_body(req);
            if (!body) return std::unexpected(body.error());
            auto t = target(core, req, who, true);
            if (!t) return std::unexpected(t.error());
            BackupVersion& v = *t->second;
            // An empty a[0] means all rooms, an empty a[1] one whole room, and both filled a
            // single session; GET and DELETE below read the path in the same way.
            if (a[0].empty()) {
              const Value* rooms = body->find("rooms");
              if (rooms == nullptr || !rooms->is_object()) {
                return std::unexpected(bad_json("rooms must be an object"));
              }
              for (const auto& r : *rooms->as_object()) {
                const Value* sessions = r.value.find("sessions");
                if (sessions == nullptr) return std::unexpected(bad_json("sessions are required"));
                if (auto ok = store_sessions(v, r.key, *sessions); !ok) {
                  return std::unexpected(ok.error());
                }
              }
            } else if (a[1].empty()) {
              const Value* sessions = body->find("sessions");
              if (sessions == nullptr) return std::unexpected(bad_json("sessions are required"));
              if (auto ok = store_sessions(v, a[0], *sessions); !ok)
                return std::unexpected(ok.error());
            } else {
              // A single session is wrapped as a map of one, so it goes through the same checks
              // and the same comparison with the held key.
              if (auto ok = store_sessions(v, a[0], Value::object({{a[1], *body}})); !ok) {
                return std::unexpected(ok.error());
              }
            }
            // The etag rises even when the held keys were all kept as the better ones. It must
            // rise before count_and_etag runs, so that the answer carries the new value.
            ++v.etag;
            core.touch_locked();
            return count_and_etag(v);
          }));

  front.route("GET", keys,
              authed(core,
                     [&core](const httplib::Request& req, const Args& a,
                             const Caller& who) -> Result<Value> {
                       auto t = target(core, req, who, false);
                       if (!t) return std::unexpected(t.error());
                       const BackupVersion& v = *t->second;
                       // A room without stored sessions gives an empty object, so a request for
                       // one room answers with no sessions, while a request for a single session
                       // in it gets 404.
                       auto sessions_of = [&](const std::string& room) {
                         Value out = Value::empty_object();
                         if (auto it = v.sessions.find(room); it != v.sessions.end()) {
                           for (const auto& [sid, data] : it->second) out.set(sid, data);
                         }
                         return out;
                       };
                       if (a[0].empty()) {
                         Value rooms = Value::empty_object();
                         for (const auto& [room, s] : v.sessions) {
                           rooms.set(room, Value::object({{"sessions", sessions_of(room)}}));
                         }
                         return Value::object({{"rooms", std::move(rooms)}});
                       }
                       if (a[1].empty()) return Value::object({{"sessions", sessions_of(a[0])}});
                       Value all = sessions_of(a[0]);
                       const Value* one = all.find(a[1]);
                       if (one == nullptr) return std::unexpected(not_found("No room key found"));
                       return *one;
                     }));

  front.route("DELETE", keys,
              authed(core,
                     [&core](const httplib::Request& req, const Args& a,
                             const Caller& who) -> Result<Value> {
                       auto t = target(core, req, who, true);
                       if (!t) return std::unexpected(t.error());
                       BackupVersion& v = *t->second;
                       // Removing a room or session that is not there is no error and still raises
                       // the etag. A room whose last session is removed by id stays as an empty
                       // entry and is still listed by GET.
                       if (a[0].empty()) {
                         v.sessions.clear();
                       } else if (a[1].empty()) {
                         v.sessions.erase(a[0]);
                       } else if (auto it = v.sessions.find(a[0]); it != v.sessions.end()) {
                         it->second.erase(a[1]);
                       }
                       ++v.etag;
                       core.touch_locked();
                       return count_and_etag(v);
                     }));
}

}  // namespace testkit::hs
