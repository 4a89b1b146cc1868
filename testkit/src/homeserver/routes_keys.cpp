// Device keys: /keys/upload, /keys/query, /keys/claim and /keys/changes, and the device list and
// one-time key sections of /sync.

#include <algorithm>
#include <set>

#include "routes.hpp"

namespace testkit::hs {
namespace {

// Stores device, one-time and fallback keys per user and device in the core's shared E2EE state
// and hands them out to other clients. An upload fills the three stores, a claim takes a one-time
// key out or marks a fallback key used, and the sync sections report what is left to the owning
// device. A change of device keys is stamped on its user with a stream position;
// device_list_changes compares those stamps and the rooms' membership events with a range of
// positions, for /sync and /keys/changes alike. The helpers take no lock, so their caller must
// hold it.
constexpr std::size_t kMaxKeysPerUpload = 1000;

E2eeState& e2ee(Core& core) {
  return core.state().e2ee;
}

// Counts the part of each key id before the colon: ids a:1, a:2 and b:1 give a 2 and b 1. An
// algorithm whose last key was claimed drops out of the answer instead of showing 0.
Value counts_of(Core& core, const Caller& who) {
  Value counts = Value::empty_object();
  auto it = e2ee(core).one_time_keys.find({who.user_id, who.device_id});
  std::map<std::string, std::uint64_t> n;
  if (it != e2ee(core).one_time_keys.end()) {
    for (const auto& [id, key] : it->second) ++n[id.substr(0, id.find(':'))];
  }
  for (const auto& [alg, c] : n) counts.set(alg, c);
  return counts;
}

// The position is read after the bump because device_list_changes reports only stamps strictly
// above `from`: a stamp equal to a position a client already holds would not reach that client.
void mark_changed(Core& core, const std::string& user_id) {
  core.bump_locked();
  e2ee(core).changed_at[user_id] = core.state().pos;
}

// Users who share a room with `user_id` (joined or invited there while it is joined), itself
// included.
std::set<std::string> sharing_with(Core& core, const std::string& user_id) {
  std::set<std::string> out = {user_id};
  for (const auto& [id, room] : core.state().rooms) {
    if (room.membership(user_id) != "join") continue;
    for (const char* m : {"join", "invite"}) {
      for (const auto& u : room.members_with(m)) out.insert(u);
    }
  }
  return out;
}

// The device list changes `user_id` is to hear of between two stream positions: users sharing
// a room whose devices changed or who came to share a room, and users no longer sharing any.
std::pair<base::json::Array, base::json::Array> device_list_changes(Core& core,
                                                                    const std::string& user_id,
                                                                    std::uint64_t from,
                                                                    std::uint64_t to) {
  // Sharing is judged by the memberships as they stand now, not as they were at `to`. The user
  // itself is in this set, so its own device changes are reported and its own leave never lands in
  // `left`.
  std::set<std::string> now = sharing_with(core, user_id);
  std::set<std::string> changed, left;
  for (const auto& u : now) {
    auto it = e2ee(core).changed_at.find(u);
    // The range excludes `from` and includes `to`: with from 10 and to 15, a stamp of 10 is
    // skipped as already known and one of 15 is reported.
    if (it != e2ee(core).changed_at.end() && it->second > from && it->second <= to) {
      changed.insert(u);
    }
  }
  for (const auto& [id, room] : core.state().rooms) {
    const Event* mine = room.state_event("m.room.member", user_id);
    if (mine == nullptr) continue;
    bool i_joined_since = mine->pos > from && mine->pos <= to;
    // Events are history, so each is checked against `now`: someone who joined in the range and
    // has left since ends up in `left`, unless another room still links them to the user.
    for (const Event& e : room.events) {
      if (e.pos <= from || e.pos > to || e.type() != "m.room.member") continue;
      std::string target = e.state_key();
      std::string membership = str_of(e.content(), "membership");
      if ((membership == "join" || membership == "invite") && now.contains(target) &&
          target != user_id) {
        changed.insert(target);
      }
      if ((membership == "leave" || membership == "ban") && !now.contains(target)) {
        left.insert(target);
      }
    }
    // When the user itself joined in the range, the other members may have joined long before,
    // with no event inside the range, so they are added from the membership list.
    if (i_joined_since && room.membership(user_id) == "join") {
      for (const auto& u : room.members_with("join")) {
        if (u != user_id) changed.insert(u);
      }
    }
    // The mirror case: the user stopped being joined in the range, so those still in the room are
    // lost to it unless another room keeps them in `now`.
    if (mine->pos > from && mine->pos <= to && room.membership(user_id) != "join") {
      for (const auto& u : room.members_with("join")) {
        if (!now.contains(u)) left.insert(u);
      }
    }
  }
  for (const auto& u : changed) left.erase(u);
  base::json::Array c(changed.begin(), changed.end()), l(left.begin(), left.end());
  return {std::move(c), std::move(l)};
}

// Accepts an s followed by one or more digits: s12 gives 12, while s alone, 12 and s1x are refused
// with 400.
Result<std::uint64_t> stream_token(const std::string& token) {
  std::uint64_t pos = 0;
  bool ok = token.size() > 1 && token[0] == 's';
  for (std::size_t i = 1; ok && i < token.size(); ++i) {
    ok = token[i] >= '0' && token[i] <= '9';
    pos = pos * 10 + std::uint64_t(token[i] - '0');
  }
  if (!ok) return std::unexpected(err(400, "M_INVALID_PARAM", "Invalid stream token " + token));
  return pos;
}

}  // namespace

void add_e2ee_sync_sections_locked(Core& core, const Caller& caller,
                                   std::optional<std::uint64_t> since, Value& answer,
                                   bool& has_news) {
  base::json::Array changed, left;
  if (since) {
    std::tie(changed, left) = device_list_changes(core, caller.user_id, *since, core.state().pos);
  }
  // Without `since` both lists are empty and add no news. A flag already set by the caller is
  // kept; key counts and fallback types go into the answer but do not count as news.
  has_news = has_news || !changed.empty() || !left.empty();
  answer.set("device_lists", Value::object({{"changed", Value(std::move(changed))},
                                            {"left", Value(std::move(left))}}));
  answer.set("device_one_time_keys_count", counts_of(core, caller));
  base::json::Array unused;
  auto fb = e2ee(core).fallback_keys.find({caller.user_id, caller.device_id});
  if (fb != e2ee(core).fallback_keys.end()) {
    for (const auto& [alg, key] : fb->second) {
      // A fallback key handed out by /keys/claim stays off this list until the device uploads a
      // different one for that algorithm.
      if (!key.used) unused.push_back(alg);
    }
  }
  answer.set("device_unused_fallback_key_types", Value(std::move(unused)));
}

// Other users are told only if device keys existed, since one-time and fallback keys are not part
// of the device list.
void forget_device_keys_locked(Core& core, const std::string& user_id,
                               const std::string& device_id) {
  E2eeState& s = e2ee(core);
  bool had = s.device_keys.erase({user_id, device_id}) > 0;
  s.one_time_keys.erase({user_id, device_id});
  s.fallback_keys.erase({user_id, device_id});
  if (had) mark_changed(core, user_id);
}

void add_keys_routes(Front& front, Core& core) {
  const std::string c = kClient;

  front.route(
      "POST", c + "/keys/upload",
      authed(core,
             [&core](const httplib::Request& req, const Args&, const Caller& who) -> Result<Value> {
               auto body = json_body(req);
               if (!body) return std::unexpected(body.error());
               E2eeState::DeviceKey me{who.user_id, who.device_id};
               // The checks run before any key is written, so a refused upload leaves the stored
               // keys as they were.
               if (const Value* dk = body->find("device_keys")) {
                 if (!dk->is_object() || str_of(*dk, "user_id") != who.user_id ||
                     str_of(*dk, "device_id") != who.device_id) {
                   return std::unexpected(
                       err(400, "M_INVALID_PARAM",
                           "device_keys must name the caller's user and device"));
                 }
                 if (!dk->find("keys") || !dk->find("keys")->is_object() ||
                     !dk->find("algorithms") || !dk->find("algorithms")->is_array()) {
                   return std::unexpected(bad_json("device_keys needs keys and algorithms"));
                 }
               }
               const Value* otks = body->find("one_time_keys");
               const Value* fallbacks = body->find("fallback_keys");
               for (const Value* keys : {otks, fallbacks}) {
                 if (keys == nullptr) continue;
                 if (!keys->is_object()) return std::unexpected(bad_json("keys must be an object"));
                 // The limit applies to one-time and fallback keys separately, and exactly 1000 of
                 // either is accepted.
                 if (keys->as_object()->size() > kMaxKeysPerUpload) {
                   return std::unexpected(err(400, "M_INVALID_PARAM", "Too many keys"));
                 }
                 // The colon is required because counts_of, the fallback slots and /keys/claim all
                 // take the algorithm from the part before it.
                 for (const auto& k : *keys->as_object()) {
                   if (k.key.find(':') == std::string::npos) {
                     return std::unexpected(err(400, "M_INVALID_PARAM", "Invalid key id " + k.key));
                   }
                 }
               }
               // A one-time key id is never reused for another key: check all before storing any.
               auto& stored = e2ee(core).one_time_keys[me];
               if (otks) {
                 for (const auto& k : *otks->as_object()) {
                   auto it = stored.find(k.key);
                   // The same id with the same key passes, so a client may repeat an upload;
                   // emplace below then leaves the stored entry alone.
                   if (it != stored.end() && !(it->second == k.value)) {
                     return std::unexpected(
                         err(400, "M_INVALID_PARAM", "One time key " + k.key + " already exists"));
                   }
                 }
                 for (const auto& k : *otks->as_object()) stored.emplace(k.key, k.value);
               }
               if (fallbacks) {
                 for (const auto& k : *fallbacks->as_object()) {
                   std::string alg = k.key.substr(0, k.key.find(':'));
                   // There is one slot per algorithm, so a new fallback key pushes out the old
                   // one. Sending the same key again leaves the slot untouched; otherwise `used`
                   // would go back to false and a key already handed out would be listed as
                   // unused.
                   auto& slot = e2ee(core).fallback_keys[me][alg];
                   if (slot.key_id != k.key || !(slot.key == k.value)) {
                     slot = FallbackKey{k.key, k.value, false};
                   }
                 }
               }
               if (const Value* dk = body->find("device_keys")) {
                 auto& slot = e2ee(core).device_keys[me];
                 // An unchanged upload must not stamp the user, or everyone sharing a room with it
                 // would be told of a device change that did not happen.
                 if (!(slot == *dk)) {
                   slot = *dk;
                   mark_changed(core, who.user_id);
                 }
               }
               core.touch_locked();
               return Value::object({{"one_time_key_counts", counts_of(core, who)}});
             }));

  front.route(
      "POST", c + "/keys/query",
      authed(core,
             [&core](const httplib::Request& req, const Args&, const Caller&) -> Result<Value> {
               auto body = json_body(req);
               if (!body) return std::unexpected(body.error());
               const Value* wanted = body->find("device_keys");
               if (wanted == nullptr || !wanted->is_object()) {
                 return std::unexpected(bad_json("device_keys must be an object"));
               }
               Value out = Value::empty_object();
               for (const auto& [user_id, devices] : *wanted->as_object()) {
                 if (!devices.is_array())
                   return std::unexpected(bad_json("device lists must be arrays"));
                 // An empty list asks for all the user's devices, so the filter below applies only
                 // when `only` has entries.
                 std::set<std::string> only;
                 for (const Value& d : *devices.as_array()) {
                   if (d.is_string()) only.insert(*d.as_string());
                 }
                 Value per = Value::empty_object();
                 auto user = core.state().users.find(user_id);
                 for (const auto& [key, keys] : e2ee(core).device_keys) {
                   if (key.first != user_id || (!only.empty() && !only.contains(key.second)))
                     continue;
                   // The display name goes on `shown`, not on the stored entry, because
                   // /keys/upload compares the stored entry with the next upload and would take
                   // the added field for a change.
                   Value shown = keys;
                   if (user != core.state().users.end()) {
                     if (auto d = user->second.devices.find(key.second);
                         d != user->second.devices.end() && !d->second.display_name.empty()) {
                       shown.set("unsigned",
                                 Value::object({{"device_display_name", d->second.display_name}}));
                     }
                   }
                   per.set(key.second, std::move(shown));
                 }
                 out.set(user_id, std::move(per));
               }
               return Value::object(
                   {{"device_keys", std::move(out)}, {"failures", Value::empty_object()}});
             }));

  front.route(
      "POST", c + "/keys/claim",
      authed(core,
             [&core](const httplib::Request& req, const Args&, const Caller&) -> Result<Value> {
               auto body = json_body(req);
               if (!body) return std::unexpected(body.error());
               const Value* wanted = body->find("one_time_keys");
               if (wanted == nullptr || !wanted->is_object()) {
                 return std::unexpected(bad_json("one_time_keys must be an object"));
               }
               Value out = Value::empty_object();
               for (const auto& [user_id, devices] : *wanted->as_object()) {
                 if (!devices.is_object())
                   return std::unexpected(bad_json("devices must be an object"));
                 Value per = Value::empty_object();
                 for (const auto& [device_id, alg_v] : *devices.as_object()) {
                   if (!alg_v.is_string())
                     return std::unexpected(bad_json("algorithms are strings"));
                   const std::string alg = *alg_v.as_string();
                   E2eeState::DeviceKey key{user_id, device_id};
                   auto& pool = e2ee(core).one_time_keys[key];
                   auto it = std::find_if(pool.begin(), pool.end(), [&](const auto& kv) {
                     // The colon keeps an algorithm from matching a longer one: curve matches
                     // curve:1 but not curve25519:1.
                     return kv.first.starts_with(alg + ":");
                   });
                   if (it != pool.end()) {
                     // The key goes into the answer before the erase, which invalidates `it`. Once
                     // a one-time key is found, the fallback key is left untouched.
                     per.set(device_id, Value::object({{it->first, it->second}}));
                     pool.erase(it);
                     continue;
                   }
                   auto fb = e2ee(core).fallback_keys.find(key);
                   if (fb != e2ee(core).fallback_keys.end()) {
                     if (auto f = fb->second.find(alg); f != fb->second.end()) {
                       // A fallback key stays in place and may be handed out again. A device with
                       // neither kind of key is left out of the answer.
                       f->second.used = true;
                       per.set(device_id, Value::object({{f->second.key_id, f->second.key}}));
                     }
                   }
                 }
                 out.set(user_id, std::move(per));
               }
               core.touch_locked();
               return Value::object(
                   {{"one_time_keys", std::move(out)}, {"failures", Value::empty_object()}});
             }));

  front.route(
      "GET", c + "/keys/changes",
      authed(core,
             [&core](const httplib::Request& req, const Args&, const Caller& who) -> Result<Value> {
               if (!req.has_param("from") || !req.has_param("to")) {
                 return std::unexpected(err(400, "M_MISSING_PARAM", "from and to are required"));
               }
               auto from = stream_token(req.get_param_value("from"));
               if (!from) return std::unexpected(from.error());
               auto to = stream_token(req.get_param_value("to"));
               if (!to) return std::unexpected(to.error());
               // The range limits which changes count, but who shares a room is judged by present
               // memberships even for an old `to`. If `from` is not below `to`, both lists are
               // empty.
               auto [changed, left] =
                   device_list_changes(core, who.user_id, *from, std::min(*to, core.state().pos));
               return Value::object(
                   {{"changed", Value(std::move(changed))}, {"left", Value(std::move(left))}});
             }));
}

}  // namespace testkit::hs
