// The end-to-end encryption state in the saved state document.

#include "e2ee_state.hpp"

namespace testkit::hs {
namespace {

using base::json::Array;
using base::json::Value;

// Converts the encryption state to a JSON value and back. e2ee_to_value flattens the nested maps
// into arrays of small objects, and e2ee_from_value rebuilds the maps from them, so a member name
// changed in one has to change in the other. Reading is lenient: the helpers turn a missing or
// mistyped member into an empty string, zero or an empty list instead of reporting an error.
std::string text(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m && m->is_string() ? m->as_string()->str() : std::string();
}

// Zero stands for a missing member as well as for a real 0, so callers that need another default
// apply it themselves.
std::uint64_t number(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m && m->as_u64() ? *m->as_u64() : 0;
}

// Returns a reference into `v`, or to a shared empty array, so callers can loop without a check;
// `v` has to outlive the loop.
const Array& items(const Value& v, std::string_view key) {
  static const Array kNone;
  const Value* m = v.find(key);
  return m && m->is_array() ? *m->as_array() : kNone;
}

}  // namespace

// User and device become separate members because the maps are keyed by a pair, while a JSON
// object key is a single string.
Value e2ee_to_value(const E2eeState& s) {
  Array devices, otks, fallbacks, changed, backups;
  for (const auto& [k, keys] : s.device_keys) {
    devices.push_back(Value::object({{"user", k.first}, {"device", k.second}, {"keys", keys}}));
  }
  for (const auto& [k, pool] : s.one_time_keys) {
    Value keys = Value::empty_object();
    for (const auto& [id, key] : pool) keys.set(id, key);
    otks.push_back(Value::object({{"user", k.first}, {"device", k.second}, {"keys", keys}}));
  }
  for (const auto& [k, per] : s.fallback_keys) {
    // One entry for each algorithm: a device with two fallback keys gives two entries that repeat
    // its user and device.
    for (const auto& [alg, f] : per) {
      fallbacks.push_back(Value::object({{"user", k.first},
                                         {"device", k.second},
                                         {"algorithm", alg},
                                         {"key_id", f.key_id},
                                         {"key", f.key},
                                         {"used", f.used}}));
    }
  }
  for (const auto& [user, pos] : s.changed_at) {
    changed.push_back(Value::object({{"user", user}, {"pos", pos}}));
  }
  for (const auto& [user, b] : s.backups) {
    Array versions;
    for (const auto& [n, v] : b.versions) {
      Array sessions;
      // Room and session are written into each entry, so a room without sessions leaves no trace
      // in the document.
      for (const auto& [room, per] : v.sessions) {
        for (const auto& [sid, data] : per) {
          sessions.push_back(Value::object({{"room", room}, {"session", sid}, {"data", data}}));
        }
      }
      versions.push_back(Value::object({{"number", n},
                                        {"algorithm", v.algorithm},
                                        {"auth_data", v.auth_data},
                                        {"etag", v.etag},
                                        {"sessions", Value(std::move(sessions))}}));
    }
    // `next` is saved on its own because deleted versions are gone from the map: with version 1
    // left and `next` at 3, the highest remaining number would not reveal it.
    backups.push_back(Value::object(
        {{"user", user}, {"next", b.next}, {"versions", Value(std::move(versions))}}));
  }
  return Value::object({{"device_keys", Value(std::move(devices))},
                        {"one_time_keys", Value(std::move(otks))},
                        {"fallback_keys", Value(std::move(fallbacks))},
                        {"changed_at", Value(std::move(changed))},
                        {"backups", Value(std::move(backups))}});
}

// Entries that repeat a key are not an error; for single values the later one wins.
E2eeState e2ee_from_value(const Value& v) {
  E2eeState s;
  for (const Value& d : items(v, "device_keys")) {
    if (const Value* keys = d.find("keys"))
      s.device_keys[{text(d, "user"), text(d, "device")}] = *keys;
  }
  for (const Value& d : items(v, "one_time_keys")) {
    const Value* keys = d.find("keys");
    // Skips the entry before the lookup below, which would otherwise create an empty pool for the
    // device.
    if (!keys || !keys->is_object()) continue;
    auto& pool = s.one_time_keys[{text(d, "user"), text(d, "device")}];
    for (const auto& k : *keys->as_object()) pool[k.key] = k.value;
  }
  for (const Value& f : items(v, "fallback_keys")) {
    const Value* used = f.find("used");
    // A missing key becomes a default Value, and `used` is true only for a stored boolean true.
    s.fallback_keys[{text(f, "user"), text(f, "device")}][text(f, "algorithm")] =
        FallbackKey{text(f, "key_id"), f.find("key") ? *f.find("key") : Value(),
                    used && used->as_bool() && *used->as_bool()};
  }
  for (const Value& c : items(v, "changed_at")) s.changed_at[text(c, "user")] = number(c, "pos");
  for (const Value& b : items(v, "backups")) {
    UserBackups& ub = s.backups[text(b, "user")];
    // number gives 0 when the member is missing, so the lower bound restores the initial value of
    // 1.
    ub.next = std::max<std::uint64_t>(1, number(b, "next"));
    for (const Value& ver : items(b, "versions")) {
      BackupVersion bv;
      bv.algorithm = text(ver, "algorithm");
      bv.auth_data = ver.find("auth_data") ? *ver.find("auth_data") : Value::empty_object();
      bv.etag = number(ver, "etag");
      for (const Value& sess : items(ver, "sessions")) {
        // A session without data is dropped, and its room is not created on its account.
        if (const Value* data = sess.find("data")) {
          bv.sessions[text(sess, "room")][text(sess, "session")] = *data;
        }
      }
      // A version without a number lands under 0, and of two with the same number the later
      // replaces the earlier.
      ub.versions[number(ver, "number")] = std::move(bv);
    }
  }
  return s;
}

}  // namespace testkit::hs
