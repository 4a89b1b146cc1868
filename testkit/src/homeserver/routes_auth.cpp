// Discovery, login (password, token; single sign-on is in routes_sso.cpp), refresh, logout, registration and
// devices with user-interactive auth.

#include "routes.hpp"

namespace testkit::hs {
namespace {


// The refresh handler returns this when the server is set up without the version that brought the
// endpoint, so a client sees the same answer as for a path that does not exist.
MatrixError unrecognized() {
  return err(404, "M_UNRECOGNIZED", "Unrecognized request");
}

// A key that is missing and one whose value is no boolean both read as false, so a caller cannot
// tell a malformed flag from one that was never sent.
bool bool_of(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m != nullptr && m->as_bool() != nullptr && *m->as_bool();
}

// Login and registration both answer with this object; login adds "well_known" to it afterwards.
// Optional fields are left out rather than sent empty, so a client can test for the key alone.
Value session_value(Core& core, const Session& s) {
  Value v = Value::object({{"user_id", s.user_id},
                           {"access_token", s.access_token},
                           {"device_id", s.device_id},
                           {"home_server", core.server_name()}});
  // An empty refresh token stands for a session that has none.
  if (!s.refresh_token.empty()) v.set("refresh_token", s.refresh_token);
  if (s.expires_in_ms) v.set("expires_in_ms", *s.expires_in_ms);
  return v;
}

// The user named by a login or auth body: an m.id.user identifier, or the older "user" key.
std::optional<std::string> identified_user(Core& core, const Value& body) {
  // An "identifier" object wins over the older key: once it is present, "user" at the top of the
  // body is not read, even when the identifier turns out to be of another type.
  if (const Value* id = body.find("identifier"); id != nullptr && id->is_object()) {
    // Other identifier types name no user. Login then refuses with the same message as for a wrong
    // password.
    if (str_of(*id, "type") != "m.id.user") return std::nullopt;
    return core.user_id_of(str_of(*id, "user"));
  }
  return core.user_id_of(str_of(body, "user"));
}

// Builds the 401 that asks for one auth stage. An empty session starts a new one, while a given
// session is kept, so a client whose attempt failed can try again under the same id. A failure
// supplies the error code and message; without one both stay empty, which marks a plain request
// for auth.
MatrixError uia_challenge(Core& core, const std::string& stage, std::string session,
                          std::optional<MatrixError> failure = std::nullopt) {
  // The new id has to be stored before it is sent out, because password_uia and device_uia refuse
  // a session they do not find in uia_sessions.
  if (session.empty()) {
    session = random_token(24);
    core.state().uia_sessions.insert(session);
  }
  MatrixError e = failure ? *failure : MatrixError{401, "", "", Value()};
  // A failure may come with another status, as the ones made by forbidden() can. It is overwritten
  // since the client reads flows and session from a 401, and device_uia picks out refusals that
  // can be retried by this number.
  e.status = 401;
  // Replaces whatever extra the failure carried. That matters when device_uia sends an error of
  // password_uia through here a second time. "completed" is always empty because a flow has a
  // single stage: passing it ends the auth.
  e.extra =
      Value::object({{"flows", Value::array({Value::object({{"stages", Value::array({stage})}})})},
                     {"params", Value::empty_object()},
                     {"session", session},
                     {"completed", Value::array({})}});
  return e;
}

// Completes user-interactive auth with the caller's password, or says what is missing.
Result<void> password_uia(Core& core, const Value& body, const Caller& caller) {
  // A body without an auth object is the normal first request, so it gets a challenge with a new
  // session and no error code.
  const Value* auth = body.find("auth");
  if (auth == nullptr || !auth->is_object()) {
    return std::unexpected(uia_challenge(core, "m.login.password", {}));
  }
  // The session may be left out, in which case the password is checked without an earlier
  // challenge. An id that is sent must be known; otherwise the answer is a 400 and not a new
  // challenge.
  std::string session = str_of(*auth, "session");
  if (!session.empty() && !core.state().uia_sessions.contains(session)) {
    return std::unexpected(err(400, "M_UNKNOWN", "Unknown session ID: " + session));
  }
  if (str_of(*auth, "type") != "m.login.password") {
    return std::unexpected(uia_challenge(core, "m.login.password", session,
                                         err(401, "M_UNKNOWN", "Unknown auth stage type")));
  }
  // The password has to belong to the user who sent the access token. The right password of a
  // different account is refused before it is checked at all.
  auto user = identified_user(core, *auth);
  if (!user || *user != caller.user_id) {
    return std::unexpected(
        uia_challenge(core, "m.login.password", session,
                      forbidden("The authenticated user does not match the requester")));
  }
  if (!core.check_password_locked(*user, str_of(*auth, "password"))) {
    return std::unexpected(
        uia_challenge(core, "m.login.password", session, forbidden("Invalid password")));
  }
  // Success uses up the session, so the same id cannot complete a second request. For an empty
  // session there is nothing to erase.
  core.state().uia_sessions.erase(session);
  return {};
}

// Deleting devices: the password, or single sign-on through the fallback page of the session
// ("m.login.sso"), after which the client sends the session back alone.
MatrixError device_challenge(Core& core, const Caller& caller, std::string session,
                             std::optional<MatrixError> failure = std::nullopt) {
  // The session id may be made inside uia_challenge, so it is read back from the error body
  // instead of being taken from the parameter, which has been moved from.
  MatrixError e = uia_challenge(core, "m.login.password", std::move(session), std::move(failure));
  std::string id = *e.extra.find("session")->as_string();
  // try_emplace leaves an existing record alone. A repeated challenge for the same session
  // therefore neither resets a finished sign-on to false nor changes the user the session was
  // started for.
  core.state().uia_requests.try_emplace(id, State::UiaRequest{caller.user_id, false});
  // Two flows of one stage each mean that either is enough. One flow listing both stages would ask
  // the client to pass the password and the single sign-on.
  e.extra.set("flows",
              Value::array({Value::object({{"stages", Value::array({"m.login.password"})}}),
                            Value::object({{"stages", Value::array({"m.login.sso"})}})}));
  return e;
}

// Guards both ways of deleting devices and must succeed before anything is deleted. The auth type
// picks the path: a password goes to password_uia, an empty type or "m.login.sso" is judged by the
// session's record in uia_requests, and another type is challenged again.
Result<void> device_uia(Core& core, const Value& body, const Caller& caller) {
  const Value* auth = body.find("auth");
  if (auth == nullptr || !auth->is_object()) {
    return std::unexpected(device_challenge(core, caller, {}));
  }
  std::string session = str_of(*auth, "session");
  if (!session.empty() && !core.state().uia_sessions.contains(session)) {
    return std::unexpected(err(400, "M_UNKNOWN", "Unknown session ID: " + session));
  }
  std::string type = str_of(*auth, "type");
  if (type == "m.login.password") {
    // password_uia reads the same body and repeats the session check. Its own challenges offer
    // just the password flow, so they are not returned as they are.
    auto ok = password_uia(core, body, caller);
    if (!ok) {
      MatrixError e = ok.error();
      // A 401 is rebuilt with device_challenge, which keeps the code and message but lists single
      // sign-on too. Other errors, such as the 400 for an unknown session, pass through unchanged.
      if (e.status == 401) return std::unexpected(device_challenge(core, caller, session, e));
      return std::unexpected(e);
    }
    // password_uia has already removed the session itself; this drops the single sign-on record
    // kept under the same id.
    core.state().uia_requests.erase(session);
    return {};
  }
  // An empty type must get past this check, since a client coming back from the fallback page
  // sends the session without a type.
  if (!type.empty() && type != "m.login.sso") {
    return std::unexpected(
        device_challenge(core, caller, session, err(401, "M_UNKNOWN", "Unknown auth stage type")));
  }
  // Records are created with sso_done false, so finding one is not enough. An unfinished sign-on
  // gets the challenge again without an error code, as nothing has gone wrong yet. An empty
  // session finds no record and ends up with a new challenge.
  auto it = core.state().uia_requests.find(session);
  if (it == core.state().uia_requests.end() || !it->second.sso_done) {
    return std::unexpected(device_challenge(core, caller, session));
  }
  // The record holds the user who was first challenged. A sign-on finished for that user does not
  // let someone else who knows the session id delete devices.
  if (it->second.user_id != caller.user_id) {
    return std::unexpected(device_challenge(
        core, caller, session, forbidden("The authenticated user does not match the requester")));
  }
  // Both entries go, so one finished sign-on covers one request. The next deletion starts again
  // with a challenge.
  core.state().uia_requests.erase(it);
  core.state().uia_sessions.erase(session);
  return {};
}

// The time is always sent, but an empty name or address counts as unknown and its key is left out.
Value device_value(const Device& d) {
  Value v = Value::object({{"device_id", d.id}, {"last_seen_ts", d.last_seen_ts}});
  if (!d.display_name.empty()) v.set("display_name", d.display_name);
  if (!d.last_seen_ip.empty()) v.set("last_seen_ip", d.last_seen_ip);
  return v;
}

}  // namespace

// The handlers keep a reference to core, so core must outlive front. Those given to open or authed
// call the _locked methods and read core.state() without locking anything themselves, so they
// depend on the wrapper for that.
void add_auth_routes(Front& front, Core& core) {
  const std::string c = kClient;
  // Route paths are regular expressions, hence the escaped dot.
  front.route("GET", "/\\.well-known/matrix/client",
              open(core, [&core](auto&, auto&) -> Result<Value> {
                return Value::object(
                    {{"m.homeserver", Value::object({{"base_url", core.base_url_locked()}})}});
              }));
  // Registered without open, so this handler writes its own reply instead of returning a Result.
  front.route("GET", "/_matrix/client/versions", [&core](auto&, httplib::Response& res, auto&) {
    base::json::Array versions;
    for (auto& v : core.versions()) versions.push_back(v);
    Value features = Value::empty_object();
    for (const auto& [name, on] : core.unstable_features()) features.set(name, on);
    reply(res, 200,
          Value::object({{"versions", Value(std::move(versions))},
                         {"unstable_features", std::move(features)}}));
  });

  // "m.login.sso" is offered but the POST handler does not take it as a type: single sign-on ends
  // in a login token, which the client then posts as "m.login.token".
  front.route(
      "GET", c + "/login", open(core, [](auto&, auto&) -> Result<Value> {
        return Value::object(
            {{"flows",
              Value::array({Value::object({{"type", "m.login.password"}}),
                            Value::object({{"type", "m.login.sso"},
                                           {"identity_providers",
                                            Value::array({Value::object(
                                                {{"id", "testkit"}, {"name", "Test sign-in"}})})}}),
                            Value::object({{"type", "m.login.token"}})})}});
      }));

  // Each accepted type only settles user_id; the session is then made in the same way for both.
  front.route("POST", c + "/login",
              open(core, [&core](const httplib::Request& req, auto&) -> Result<Value> {
                auto body = json_body(req);
                if (!body) return std::unexpected(body.error());
                std::string type = str_of(*body, "type");
                std::string user_id;
                if (type == "m.login.password") {
                  auto user = identified_user(core, *body);
                  // An unknown user and a wrong password share one message, so the answer does not
                  // tell which of them it was.
                  if (!user || !core.check_password_locked(*user, str_of(*body, "password"))) {
                    return std::unexpected(forbidden("Invalid username or password"));
                  }
                  user_id = *user;
                } else if (type == "m.login.token") {
                  auto& tokens = core.state().login_tokens;
                  // Login tokens are stored under their hash, so the token from the body has to be
                  // hashed before the lookup.
                  auto it = tokens.find(hash_secret(str_of(*body, "token")));
                  // The expiry moment itself is already too late: a token that expires at 5000 is
                  // refused when the clock reads 5000 and accepted at 4999.
                  if (it == tokens.end() || it->second.expires_at_ms <= now_ms()) {
                    return std::unexpected(forbidden("Invalid login token"));
                  }
                  // Copied before the erase below, which invalidates the iterator.
                  user_id = it->second.user_id;
                  tokens.erase(it);  // single use
                } else {
                  return std::unexpected(err(400, "M_UNKNOWN", "Unknown login type " + type));
                }
                std::optional<std::string> device;
                if (const Value* d = body->find("device_id"); d != nullptr && d->is_string()) {
                  device = *d->as_string();
                }
                // A token login has spent its token by now, so a client that gets an error from
                // this call needs a new one to try again.
                auto s = core.new_session_locked(user_id, device,
                                                 str_of(*body, "initial_device_display_name"),
                                                 bool_of(*body, "refresh_token"));
                if (!s) return std::unexpected(s.error());
                Value v = session_value(core, *s);
                v.set("well_known",
                      Value::object({{"m.homeserver",
                                      Value::object({{"base_url", core.base_url_locked()}})}}));
                return v;
              }));

  // Kept in a variable because the same handler serves two paths, the shared client prefix and v1.
  auto refresh = [&core](const httplib::Request& req, auto&) -> Result<Value> {
    // Checked before the body is parsed, so an older server answers 404 even to a malformed
    // request.
    if (!core.supports_locked("v1.3")) return std::unexpected(unrecognized());
    auto body = json_body(req);
    if (!body) return std::unexpected(body.error());
    auto s = core.refresh_locked(str_of(*body, "refresh_token"));
    if (!s) return std::unexpected(s.error());
    Value v =
        Value::object({{"access_token", s->access_token}, {"refresh_token", s->refresh_token}});
    if (s->expires_in_ms) v.set("expires_in_ms", *s->expires_in_ms);
    return v;
  };
  front.route("POST", c + "/refresh", open(core, refresh));
  front.route("POST", "/_matrix/client/v1/refresh", open(core, refresh));

  front.route("POST", c + "/logout",
              authed(core, [&core](auto&, auto&, const Caller& who) -> Result<Value> {
                // Logging out removes the whole device behind the token, so it also disappears
                // from the device list.
                core.delete_device_locked(who.user_id, who.device_id);
                return Value::empty_object();
              }));
  front.route("POST", c + "/logout/all",
              authed(core, [&core](auto&, auto&, const Caller& who) -> Result<Value> {
                // The ids are copied first because deleting a device changes the map that the loop
                // would otherwise be walking.
                std::vector<std::string> devices;
                for (const auto& [id, d] : core.state().users.at(who.user_id).devices)
                  devices.push_back(id);
                for (const auto& id : devices) core.delete_device_locked(who.user_id, id);
                return Value::empty_object();
              }));
  front.route("GET", c + "/account/whoami",
              authed(core, [](auto&, auto&, const Caller& who) -> Result<Value> {
                return Value::object(
                    {{"user_id", who.user_id}, {"device_id", who.device_id}, {"is_guest", false}});
              }));
  // Registration here binds no email address or phone number, so every user has none.
  front.route("GET", c + "/account/3pid",
              authed(core, [](auto&, auto&, const Caller&) -> Result<Value> {
                return Value::object({{"threepids", Value::array({})}});
              }));

  // Registration normally takes two requests: the first gets a 401 with a session, the second
  // repeats the body with the dummy stage. Guest access and a taken name are checked before the
  // challenge, so the client hears of them on the first request.
  front.route(
      "POST", c + "/register",
      open(core, [&core](const httplib::Request& req, auto&) -> Result<Value> {
        auto body = json_body(req);
        if (!body) return std::unexpected(body.error());
        if (req.get_param_value("kind") == "guest") {
          return std::unexpected(err(403, "M_GUEST_ACCESS_FORBIDDEN", "Guest access is disabled"));
        }
        std::string username = str_of(*body, "username");
        if (!username.empty()) {
          // A name that yields no user id is not refused at this point but left to
          // register_user_locked.
          auto id = core.user_id_of(username);
          if (id && core.state().users.contains(*id)) {
            return std::unexpected(err(400, "M_USER_IN_USE", "User ID already taken."));
          }
        }
        const Value* auth = body->find("auth");
        if (auth == nullptr || str_of(*auth, "type") != "m.login.dummy") {
          return std::unexpected(uia_challenge(core, "m.login.dummy",
                                               auth ? str_of(*auth, "session") : std::string()));
        }
        // Checked after the stage, so a client that forgot the password is challenged first and
        // told about it on its second request.
        std::string password = str_of(*body, "password");
        if (password.empty())
          return std::unexpected(err(400, "M_MISSING_PARAM", "Missing password"));
        auto id = core.register_user_locked(username, password, std::nullopt);
        if (!id) return std::unexpected(id.error());
        // Dropped only once the account exists; an attempt refused above leaves the session in
        // place.
        core.state().uia_sessions.erase(str_of(*auth, "session"));
        // The account is made without a device or tokens, and the client has to log in separately.
        if (bool_of(*body, "inhibit_login")) return Value::object({{"user_id", *id}});
        std::optional<std::string> device;
        if (const Value* d = body->find("device_id"); d != nullptr && d->is_string()) {
          device = *d->as_string();
        }
        auto s = core.new_session_locked(*id, device, str_of(*body, "initial_device_display_name"),
                                         bool_of(*body, "refresh_token"));
        if (!s) return std::unexpected(s.error());
        Value v = session_value(core, *s);
        return v;
      }));
  front.route("GET", c + "/register/available",
              open(core, [&core](const httplib::Request& req, auto&) -> Result<Value> {
                // This only looks and reserves nothing. Another client can take the name before it
                // is registered, which is why registration checks again.
                auto id = core.user_id_of(req.get_param_value("username"));
                if (!id) return std::unexpected(err(400, "M_INVALID_USERNAME", "Missing username"));
                if (core.state().users.contains(*id)) {
                  return std::unexpected(err(400, "M_USER_IN_USE", "User ID already taken."));
                }
                return Value::object({{"available", true}});
              }));

  front.route("GET", c + "/devices",
              authed(core, [&core](auto&, auto&, const Caller& who) -> Result<Value> {
                base::json::Array out;
                for (const auto& [id, d] : core.state().users.at(who.user_id).devices) {
                  out.push_back(device_value(d));
                }
                return Value::object({{"devices", Value(std::move(out))}});
              }));
  front.route("GET", c + "/devices/" + kSeg,
              authed(core, [&core](auto&, const Args& a, const Caller& who) -> Result<Value> {
                // The lookup covers the caller's own devices, so the id of another user's device
                // is answered as not found.
                auto& devices = core.state().users.at(who.user_id).devices;
                auto it = devices.find(a[0]);
                if (it == devices.end()) return std::unexpected(not_found("Device not found"));
                return device_value(it->second);
              }));
  front.route("PUT", c + "/devices/" + kSeg,
              authed(core,
                     [&core](const httplib::Request& req, const Args& a,
                             const Caller& who) -> Result<Value> {
                       auto body = json_body(req);
                       if (!body) return std::unexpected(body.error());
                       auto& devices = core.state().users.at(who.user_id).devices;
                       auto it = devices.find(a[0]);
                       if (it == devices.end())
                         return std::unexpected(not_found("Device not found"));
                       // Without a string under "display_name" nothing changes, yet the request
                       // succeeds. An empty string is stored and clears the name, since
                       // device_value then leaves the key out.
                       if (const Value* name = body->find("display_name");
                           name != nullptr && name->is_string()) {
                         it->second.display_name = *name->as_string();
                         core.touch_locked();
                       }
                       return Value::empty_object();
                     }));
  front.route("DELETE", c + "/devices/" + kSeg,
              authed(core,
                     [&core](const httplib::Request& req, const Args& a,
                             const Caller& who) -> Result<Value> {
                       auto body = json_body(req, true);
                       if (!body) return std::unexpected(body.error());
                       // The first request usually has no auth and ends here with the 401; the
                       // device is removed when the client repeats the request with the stage
                       // done.
                       if (auto ok = device_uia(core, *body, who); !ok)
                         return std::unexpected(ok.error());
                       core.delete_device_locked(who.user_id, a[0]);
                       return Value::empty_object();
                     }));
  front.route(
      "POST", c + "/delete_devices",
      authed(core, [&core](const httplib::Request& req, auto&, const Caller& who) -> Result<Value> {
        auto body = json_body(req);
        if (!body) return std::unexpected(body.error());
        // The list is checked before the auth so that a malformed request does not use up a
        // session. The session does not remember the list, so the client has to send it again
        // along with the auth.
        const Value* devices = body->find("devices");
        if (devices == nullptr || !devices->is_array()) {
          return std::unexpected(bad_json("devices must be an array of device ids"));
        }
        if (auto ok = device_uia(core, *body, who); !ok) return std::unexpected(ok.error());
        // One completed auth covers the whole list. Entries that are not strings are passed over
        // without an error.
        for (const Value& d : *devices->as_array()) {
          if (d.is_string()) core.delete_device_locked(who.user_id, *d.as_string());
        }
        return Value::empty_object();
      }));
}

}  // namespace testkit::hs
