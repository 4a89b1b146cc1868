// Users, passwords, devices and tokens.

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

#include "base/crypto/crypto.hpp"
#include "core.hpp"

namespace testkit::hs {
namespace {

// Keeps accounts, devices and tokens in state_, and holds the small event and room lookups and
// error builders used around them. Registering stores a salted password hash. A login checks it
// with check_password_locked and then gets its tokens from new_session_locked, which
// authenticate_locked later resolves to a user and device and refresh_locked swaps for new ones.
// Methods ending in _locked expect the caller to hold mutex_, while the others that use shared
// state take it themselves. Tokens are stored under their hash, so the plain text exists only in
// the Session handed back.
constexpr int kPbkdf2Rounds = 4096;

// The salt goes in as its text bytes, without decoding, and the 32 byte result becomes hex. The
// round count is not stored with the hash, so after a change of kPbkdf2Rounds
// check_password_locked no longer matches hashes made before it.
std::string pbkdf2_hex(std::string_view password, std::string_view salt) {
  unsigned char out[32];
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                    reinterpret_cast<const unsigned char*>(salt.data()),
                    static_cast<int>(salt.size()), kPbkdf2Rounds, EVP_sha256(), sizeof out, out);
  return base::crypto::to_hex(base::crypto::ByteView(out, sizeof out));
}

// Uppercase letters are refused, so register_user_locked lowercases the name before it asks.
bool valid_localpart(std::string_view s) {
  if (s.empty() || s.size() > 200) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '=' ||
           c == '-' || c == '/' || c == '+';
  });
}

}  // namespace

// Starts from `extra`, so that members such as soft_logout end up beside errcode and error in one
// object; an `extra` that is not an object counts as empty.
Value MatrixError::body() const {
  Value v = extra.is_object() ? extra : Value::empty_object();
  // A user-interactive auth challenge carries no error until a stage has failed.
  if (!errcode.empty()) {
    v.set("errcode", errcode);
    v.set("error", error);
  }
  return v;
}

MatrixError err(int status, std::string errcode, std::string error) {
  return MatrixError{status, std::move(errcode), std::move(error), Value()};
}
MatrixError forbidden(std::string error) {
  return err(403, "M_FORBIDDEN", std::move(error));
}
MatrixError not_found(std::string error) {
  return err(404, "M_NOT_FOUND", std::move(error));
}
MatrixError bad_json(std::string error) {
  return err(400, "M_BAD_JSON", std::move(error));
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Draws one byte per letter and drops bytes from 248 up, so a round can come out short; the
// recursive call then fills just the missing letters. Byte 247 gives 247 % 62 = 61, the last
// letter of the alphabet.
std::string random_token(std::size_t length) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  auto bytes = base::crypto::random_bytes(length);
  // The generator failing leaves nothing sound to hand out as an identifier.
  if (!bytes) std::abort();
  std::string out;
  out.reserve(length);
  // 248 = 4 * 62: rejecting the rest keeps every letter equally likely.
  for (std::uint8_t b : *bytes) {
    if (b < 248) out.push_back(kAlphabet[b % kAlphabet.size()]);
  }
  while (out.size() < length) out += random_token(length - out.size());
  return out;
}

// Unsalted on purpose of lookup: the same token has to give the same hash each time, because the
// hash is the key of the token maps. Passwords go through pbkdf2_hex with a salt instead.
std::string hash_secret(std::string_view secret) {
  return base::crypto::sha256_hex(secret);
}

// Empty for an event without a relation and for relations of another type, such as a plain reply.
std::string Event::thread_root() const {
  const Value* rel = content().find("m.relates_to");
  if (rel == nullptr || str_of(*rel, "rel_type") != "m.thread") return {};
  return str_of(*rel, "event_id");
}

// `state` maps a type and state key to a position in `events`, so the result points into `events`
// and is not a copy.
const Event* Room::state_event(const std::string& type, const std::string& key) const {
  auto it = state.find({type, key});
  return it == state.end() ? nullptr : &events[it->second];
}

const Event* Room::find(const std::string& event_id) const {
  auto it = index.find(event_id);
  return it == index.end() ? nullptr : &events[it->second];
}

// An empty string means that the room has no member event for this user, which differs from
// "leave".
std::string Room::membership(const std::string& user_id) const {
  const Event* e = state_event("m.room.member", user_id);
  return e == nullptr ? std::string() : str_of(e->content(), "membership");
}

// Walks the room's whole state; the state key of a member event is the user ID that is returned.
std::vector<std::string> Room::members_with(const std::string& membership) const {
  std::vector<std::string> out;
  for (const auto& [key, slot] : state) {
    if (key.first == "m.room.member" && str_of(events[slot].content(), "membership") == membership)
      out.push_back(key.second);
  }
  return out;
}

// The versions are copied out of the options because set_versions may replace them later, while
// options_ keeps the initial list.
Core::Core(HomeserverOptions options) : options_(std::move(options)) {
  versions_ = options_.versions;
}

std::vector<std::string> Core::versions() {
  std::lock_guard lock(mutex_);
  return versions_;
}

void Core::set_versions(std::vector<std::string> versions) {
  std::lock_guard lock(mutex_);
  versions_ = std::move(versions);
}

// Locks and delegates. Code that already holds mutex_ must call supports_locked, since a
// std::mutex cannot be locked twice by one thread.
bool Core::supports(std::string_view version) {
  std::lock_guard lock(mutex_);
  return supports_locked(version);
}

bool Core::supports_locked(std::string_view version) const {
  return std::find(versions_.begin(), versions_.end(), version) != versions_.end();
}

// A feature that is listed with the value false counts as unsupported, the same as one that is not
// listed.
bool Core::supports_locked(std::string_view version, std::string_view unstable_feature) const {
  if (supports_locked(version)) return true;
  auto it = options_.unstable_features.find(std::string(unstable_feature));
  return it != options_.unstable_features.end() && it->second;
}

// Returns on a newer position, on the end of serving or at the deadline without saying which, so
// the caller has to look at the state again. The mutex is released during the wait and held again
// on return.
void Core::wait_locked(std::unique_lock<std::mutex>& lock, std::uint64_t pos,
                       std::chrono::steady_clock::time_point deadline) {
  changed_.wait_until(lock, deadline, [&] { return state_.pos > pos || !serving_; });
}

// Unlike wait_locked, this does not end early when serving stops; false means that the timeout
// passed with the position still at or below `pos`.
bool Core::wait_for_position(std::uint64_t pos, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return state_.pos > pos; });
}

void Core::set_serving(bool serving) {
  {
    // The flag changes under the mutex so that a waiter cannot test it, miss the change and then
    // sleep through the notification. Notifying after the unlock lets woken threads take the mutex
    // at once.
    std::lock_guard lock(mutex_);
    serving_ = serving;
  }
  changed_.notify_all();
}

// Accepts a bare name or a full ID: with the server name hs.test, "Alice" becomes
// "@alice:hs.test". It checks neither that the user exists nor that a full ID belongs to this
// server.
std::optional<std::string> Core::user_id_of(std::string_view user) const {
  std::string id(user);
  if (id.empty()) return std::nullopt;
  if (id.front() != '@') id = "@" + id + ":" + options_.server_name;
  std::string lowered = id;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return lowered;
}

// Takes a bare localpart, a full ID of this server, or an empty name for a generated one. Nothing
// is stored until the checks have passed.
Result<std::string> Core::register_user_locked(std::string_view localpart,
                                               std::string_view password,
                                               std::optional<std::string> displayname) {
  std::string local(localpart);
  std::string suffix = ":" + options_.server_name;
  if (!local.empty() && local.front() == '@') {
    if (!local.ends_with(suffix)) {
      return err(400, "M_INVALID_USERNAME", "User ID is not on this server");
    }
    // Cuts the '@' and the suffix: "@Bob:hs.test" has 12 characters and ":hs.test" 8, so 12 - 1 -
    // 8 = 3 leaves "Bob".
    local = local.substr(1, local.size() - 1 - suffix.size());
  }
  // Must come before the lowercasing, because random_token also yields capitals that
  // valid_localpart would refuse.
  if (local.empty()) local = "user" + random_token(8);
  std::transform(local.begin(), local.end(), local.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (!valid_localpart(local)) {
    return err(400, "M_INVALID_USERNAME",
               "User ID can only contain characters a-z, 0-9, or '=_-./+'");
  }
  std::string id = "@" + local + suffix;
  if (state_.users.contains(id)) return err(400, "M_USER_IN_USE", "User ID already taken.");
  User user;
  user.id = id;
  std::string salt = random_token(16);
  // The format is salt, '$', hash. The token alphabet has no '$', so the first one is where
  // check_password_locked splits.
  user.password_hash = salt + "$" + pbkdf2_hex(password, salt);
  // Only an absent display name falls back to the localpart; an empty one that was given is kept.
  user.displayname = displayname ? std::move(displayname) : std::optional<std::string>(local);
  state_.users.emplace(id, std::move(user));
  touch_locked();
  return id;
}

// Hashes the given password with the stored salt and compares the hex strings. An unknown user and
// a stored value without '$' both give false.
bool Core::check_password_locked(const std::string& user_id, std::string_view password) {
  auto it = state_.users.find(user_id);
  if (it == state_.users.end()) return false;
  const std::string& stored = it->second.password_hash;
  auto dollar = stored.find('$');
  if (dollar == std::string::npos) return false;
  std::string expected = stored.substr(dollar + 1);
  std::string actual = pbkdf2_hex(password, stored.substr(0, dollar));
  return base::crypto::constant_time_equal(expected, actual);
}

// Does not check the password; that has to happen before this call.
Result<Session> Core::new_session_locked(const std::string& user_id,
                                         std::optional<std::string> device_id,
                                         std::string device_name, bool want_refresh) {
  auto uit = state_.users.find(user_id);
  if (uit == state_.users.end()) return forbidden("Invalid username or password");
  User& user = uit->second;
  // An empty device ID is treated like a missing one and gets a generated ID.
  std::string device = device_id && !device_id->empty() ? *device_id : random_token(10);
  if (user.devices.contains(device)) {
    // Logging in again on a known device revokes the device's earlier tokens.
    std::erase_if(state_.tokens, [&](const auto& kv) {
      return kv.second.user_id == user_id && kv.second.device_id == device;
    });
    std::erase_if(state_.refresh_tokens, [&](const auto& kv) {
      return kv.second.user_id == user_id && kv.second.device_id == device;
    });
  } else {
    // The name is set only on a new device; logging in again on a known one leaves its old name in
    // place.
    Device d;
    d.id = device;
    d.display_name = device_name;
    user.devices.emplace(device, std::move(d));
  }
  user.devices[device].last_seen_ts = now_ms();
  user.devices[device].last_seen_ip = "127.0.0.1";

  Session s;
  s.user_id = user_id;
  s.device_id = device;
  s.access_token = "syt_" + random_token(32);
  AccessToken token{user_id, device, std::nullopt, false};
  std::string access_hash = hash_secret(s.access_token);
  // The configured lifetime applies only along with a refresh token. A client that did not ask for
  // one gets an access token without an expiry, as it would have no means to renew it.
  if (want_refresh) {
    s.refresh_token = "syr_" + random_token(32);
    // Keeps the hash of the paired access token, so that refresh_locked can revoke it.
    state_.refresh_tokens[hash_secret(s.refresh_token)] = {user_id, device, access_hash};
    if (options_.access_token_lifetime) {
      s.expires_in_ms = options_.access_token_lifetime->count();
      token.expires_at_ms = now_ms() + *s.expires_in_ms;
    }
  }
  state_.tokens[access_hash] = token;
  touch_locked();
  return s;
}

// soft_logout tells the two failures apart: false for a token that is not stored, true for one
// that is stored but has expired.
Result<Caller> Core::authenticate_locked(std::string_view access_token) {
  if (access_token.empty()) return err(401, "M_MISSING_TOKEN", "Missing access token");
  auto it = state_.tokens.find(hash_secret(access_token));
  MatrixError unknown = err(401, "M_UNKNOWN_TOKEN", "Unrecognised access token");
  if (it == state_.tokens.end()) {
    unknown.extra = Value::object({{"soft_logout", false}});
    return std::unexpected(unknown);
  }
  const AccessToken& t = it->second;
  // A token ends by the mark of expire_token or expire_tokens_of, or by time; the expiry moment
  // itself already counts as expired.
  if (t.expired || (t.expires_at_ms && *t.expires_at_ms <= now_ms())) {
    unknown.error = "Access token has expired";
    unknown.extra = Value::object({{"soft_logout", true}});
    return std::unexpected(unknown);
  }
  return Caller{t.user_id, t.device_id};
}

Result<Session> Core::refresh_locked(std::string_view refresh_token) {
  auto it = state_.refresh_tokens.find(hash_secret(refresh_token));
  if (it == state_.refresh_tokens.end()) {
    MatrixError e = err(401, "M_UNKNOWN_TOKEN", "Unknown or already used refresh token");
    e.extra = Value::object({{"soft_logout", true}});
    return std::unexpected(e);
  }
  // Copied because the erase below destroys the entry, whose fields are still needed. Erasing it
  // makes a refresh token good for one use.
  RefreshToken old = it->second;
  state_.refresh_tokens.erase(it);
  // The old access token ends here even if its lifetime has not run out; if it is already gone,
  // this does nothing.
  state_.tokens.erase(old.access_hash);
  Session s;
  s.user_id = old.user_id;
  s.device_id = old.device_id;
  s.access_token = "syt_" + random_token(32);
  s.refresh_token = "syr_" + random_token(32);
  AccessToken token{old.user_id, old.device_id, std::nullopt, false};
  if (options_.access_token_lifetime) {
    s.expires_in_ms = options_.access_token_lifetime->count();
    token.expires_at_ms = now_ms() + *s.expires_in_ms;
  }
  std::string access_hash = hash_secret(s.access_token);
  state_.tokens[access_hash] = token;
  state_.refresh_tokens[hash_secret(s.refresh_token)] = {old.user_id, old.device_id, access_hash};
  touch_locked();
  return s;
}

// Each step tolerates missing entries, so an unknown user or device is no error. The tokens are
// erased rather than marked, so their next use is answered with soft_logout false.
void Core::delete_device_locked(const std::string& user_id, const std::string& device_id) {
  auto uit = state_.users.find(user_id);
  if (uit != state_.users.end()) uit->second.devices.erase(device_id);
  std::erase_if(state_.tokens, [&](const auto& kv) {
    return kv.second.user_id == user_id && kv.second.device_id == device_id;
  });
  std::erase_if(state_.refresh_tokens, [&](const auto& kv) {
    return kv.second.user_id == user_id && kv.second.device_id == device_id;
  });
  state_.to_device.erase({user_id, device_id});
  forget_device_keys_locked(*this, user_id, device_id);
  touch_locked();
}

// Marks tokens instead of erasing them, so that authenticate_locked answers with soft_logout true.
// Refresh tokens stay usable. The count leaves out tokens that were already marked.
std::size_t Core::expire_tokens_of(std::string_view user_id) {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (auto& [hash, token] : state_.tokens) {
    if (token.user_id == user_id && !token.expired) {
      token.expired = true;
      ++n;
    }
  }
  touch_locked();
  return n;
}

// False only when the token is not stored; marking one that is already expired still returns true.
bool Core::expire_token(std::string_view access_token) {
  std::lock_guard lock(mutex_);
  auto it = state_.tokens.find(hash_secret(access_token));
  if (it == state_.tokens.end()) return false;
  it->second.expired = true;
  touch_locked();
  return true;
}

}  // namespace testkit::hs
