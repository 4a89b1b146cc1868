#include "mxc/crypto/machine.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "mxc/types/ids.hpp"
#include "olm.hpp"

namespace mxc::crypto {
namespace {

using base::json::Value;

// Stored item kinds.
constexpr std::string_view kAccount = "account";
constexpr std::string_view kOlm = "olm";
constexpr std::string_view kInbound = "inbound";
constexpr std::string_view kSeen = "megolm_seen";
constexpr std::string_view kOutbound = "outbound";
constexpr std::string_view kDevices = "devices";
constexpr std::string_view kBackup = "backup";

constexpr std::string_view kSignedCurve = "signed_curve25519";
// Bounds on what other devices and the server may make us hold.
constexpr std::size_t kMaxSessionsPerDevice = 16;
constexpr std::size_t kMaxDevicesPerUser = 1000;
constexpr std::size_t kMaxPlaintext = 256 * 1024;
// A broken session is mended at most this often per device.
constexpr std::uint64_t kWedgedRetryMs = 3600 * 1000;

std::string str(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m && m->is_string() ? *m->as_string() : std::string();
}
const Value* obj(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m && m->is_object() ? m : nullptr;
}
std::uint64_t u64(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m && m->as_u64() ? *m->as_u64() : 0;
}
bool flag(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m && m->as_bool() && *m->as_bool();
}

std::string inbound_key(const std::string& room, const std::string& session) {
  return room + "|" + session;
}

struct OlmEntry {
  olm::Session session;
  std::string sender_key;
  std::uint64_t created = 0;  // order of creation, newest used for sending
};

struct Inbound {
  olm::InboundGroupSession session;
  std::string room_id, sender_key, signing_key;
  bool authenticated = false;
  bool backed_up = false;
  std::uint32_t forwarded_count = 0;
};

struct Outbound {
  olm::OutboundGroupSession session;
  std::uint64_t created_ms = 0;
  std::uint64_t count = 0;
  std::set<std::pair<std::string, std::string>> shared;
};

struct UserDevices {
  bool outdated = true;
  std::map<std::string, DeviceKeys> devices;
};

std::optional<DeviceKeys> read_device(const std::string& user, const std::string& device_id,
                                      const Value& json, std::string& why) {
  if (str(json, "user_id") != user || str(json, "device_id") != device_id) {
    why = "the keys name another user or device";
    return std::nullopt;
  }
  const Value* keys = obj(json, "keys");
  DeviceKeys d;
  d.user_id = user;
  d.device_id = device_id;
  d.curve25519 = keys ? str(*keys, "curve25519:" + device_id) : "";
  d.ed25519 = keys ? str(*keys, "ed25519:" + device_id) : "";
  if (d.curve25519.empty() || d.ed25519.empty()) {
    why = "the keys lack an identity key";
    return std::nullopt;
  }
  if (auto ok = verify_json(json, user, "ed25519:" + device_id, d.ed25519); !ok) {
    why = ok.error().message;
    return std::nullopt;
  }
  if (const Value* algs = json.find("algorithms"); algs && algs->is_array()) {
    for (const Value& a : *algs->as_array()) {
      if (a.is_string()) d.algorithms.push_back(*a.as_string());
    }
  }
  if (const Value* u = obj(json, "unsigned")) {
    if (auto n = str(*u, "device_display_name"); !n.empty()) d.display_name = n;
  }
  d.json = json;
  return d;
}

}  // namespace

void StoreChanges::merge(StoreChanges other) {
  for (auto& [k, v] : other.items) items[k] = std::move(v);
}

struct OlmMachine::Impl {
  mutable std::mutex mu;
  std::string user_id, device_id, pickle_key;
  olm::Account account;
  bool device_keys_uploaded = false;
  std::optional<std::uint64_t> otk_count;
  bool fallback_unused = false;
  std::map<std::string, std::vector<OlmEntry>> olm;  // by the peer's curve25519 key
  std::uint64_t olm_counter = 0;
  std::map<std::string, Inbound> inbound;                            // by room|session id
  std::map<std::string, std::map<std::uint32_t, std::string>> seen;  // session -> index -> event
  std::map<std::string, Outbound> outbound;                          // by room
  std::map<std::string, UserDevices> users;                          // tracked users
  std::vector<DeviceKeys> wedged;
  std::map<std::string, std::uint64_t> wedged_at;  // curve25519 key -> sequence of the attempt
  std::uint64_t wedged_clock = 0;
  std::optional<Value> backup;
  StoreChanges changes;

  explicit Impl(olm::Account a) : account(std::move(a)) {}

  void put(std::string_view kind, std::string key, const Value& v) {
    changes.items[{std::string(kind), std::move(key)}] = v.to_string();
  }
  void remove(std::string_view kind, std::string key) {
    changes.items[{std::string(kind), std::move(key)}] = std::nullopt;
  }

  void save_account() {
    auto p = account.pickle(pickle_key);
    if (!p) return;
    put(kAccount, "",
        Value::object({{"pickle", *p},
                       {"device_keys_uploaded", device_keys_uploaded},
                       {"fallback_unused", fallback_unused}}));
  }
  void save_olm(const OlmEntry& e) {
    auto p = e.session.pickle(pickle_key);
    if (!p) return;
    put(kOlm, e.sender_key + "|" + e.session.id(),
        Value::object({{"pickle", *p}, {"sender_key", e.sender_key}, {"created", e.created}}));
  }
  void save_inbound(const std::string& key, const Inbound& in) {
    auto p = in.session.pickle(pickle_key);
    if (!p) return;
    put(kInbound, key,
        Value::object({{"pickle", *p},
                       {"room_id", in.room_id},
                       {"sender_key", in.sender_key},
                       {"signing_key", in.signing_key},
                       {"authenticated", in.authenticated},
                       {"backed_up", in.backed_up},
                       {"forwarded_count", std::uint64_t(in.forwarded_count)}}));
  }
  void save_outbound(const std::string& room, const Outbound& out) {
    auto p = out.session.pickle(pickle_key);
    if (!p) return;
    base::json::Array shared;
    for (const auto& [u, d] : out.shared) shared.push_back(Value::array({u, d}));
    put(kOutbound, room,
        Value::object({{"pickle", *p},
                       {"created_ms", out.created_ms},
                       {"count", out.count},
                       {"shared", Value(std::move(shared))}}));
  }
  void save_user(const std::string& user) {
    const UserDevices& u = users.at(user);
    Value devices = Value::empty_object();
    for (const auto& [id, d] : u.devices) devices.set(id, d.json);
    put(kDevices, user, Value::object({{"outdated", u.outdated}, {"devices", std::move(devices)}}));
  }

  const DeviceKeys* device_by_curve(const std::string& user, const std::string& curve) const {
    auto it = users.find(user);
    if (it == users.end()) return nullptr;
    for (const auto& [id, d] : it->second.devices) {
      if (d.curve25519 == curve) return &d;
    }
    return nullptr;
  }

  // Keeps a new inbound session unless a better one (an earlier first index) is held.
  bool add_inbound(const std::string& room, Inbound in) {
    std::string key = inbound_key(room, in.session.id());
    auto it = inbound.find(key);
    if (it != inbound.end()) {
      if (it->second.sender_key != in.sender_key) return false;  // a session id is not reused
      if (it->second.session.first_known_index() <= in.session.first_known_index()) return false;
      in.authenticated = in.authenticated || it->second.authenticated;
    }
    save_inbound(key, in);
    inbound.insert_or_assign(key, std::move(in));
    return true;
  }

  std::expected<void, CryptoError> new_outbound(const std::string& room, std::uint64_t now_ms) {
    auto s = olm::OutboundGroupSession::create();
    if (!s) return std::unexpected(s.error());
    // Our own messages must be readable by this device too.
    auto in = olm::InboundGroupSession::from_room_key(s->session_key());
    if (!in) return std::unexpected(in.error());
    Inbound mine{std::move(*in), room, account.curve25519(), account.ed25519(), true, false, 0};
    add_inbound(room, std::move(mine));
    Outbound out{std::move(*s), now_ms, 0, {}};
    save_outbound(room, out);
    outbound.insert_or_assign(room, std::move(out));
    return {};
  }

  void receive_room_key(const std::string& sender, const DeviceKeys* device,
                        const std::string& sender_key, const std::string& signing_key,
                        const Value& content, std::vector<RoomKeyInfo>& keys) {
    if (str(content, "algorithm") != kMegolmAlgorithm) return;
    std::string room = str(content, "room_id");
    std::string sid = str(content, "session_id");
    if (!RoomId::parse(room)) return;
    auto s = olm::InboundGroupSession::from_room_key(str(content, "session_key"));
    if (!s || s->id() != sid) return;
    bool authenticated = device != nullptr && device->ed25519 == signing_key;
    (void)sender;
    Inbound in{std::move(*s), room, sender_key, signing_key, authenticated, false, 0};
    if (add_inbound(room, std::move(in))) keys.push_back({room, sid, sender_key});
  }

  void receive_forwarded_key(const std::string& sender, const DeviceKeys* device,
                             const Value& content, std::vector<RoomKeyInfo>& keys) {
    // Only our own devices may hand us keys they hold.
    if (sender != user_id || device == nullptr) return;
    if (str(content, "algorithm") != kMegolmAlgorithm) return;
    std::string room = str(content, "room_id");
    std::string sid = str(content, "session_id");
    if (!RoomId::parse(room)) return;
    auto s = olm::InboundGroupSession::import(str(content, "session_key"));
    if (!s || s->id() != sid) return;
    std::uint32_t chain = 0;
    if (const Value* c = content.find("forwarding_curve25519_key_chain"); c && c->is_array()) {
      chain = static_cast<std::uint32_t>(c->as_array()->size());
    }
    Inbound in{std::move(*s),
               room,
               str(content, "sender_key"),
               str(content, "sender_claimed_ed25519_key"),
               false,
               false,
               chain + 1};
    std::string sender_key = in.sender_key;
    if (add_inbound(room, std::move(in))) keys.push_back({room, sid, sender_key});
  }

  ToDeviceEvent decrypt_to_device(const Event& e, std::vector<RoomKeyInfo>& keys);
};

OlmMachine::OlmMachine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  user_id_ = impl_->user_id;
  device_id_ = impl_->device_id;
}
OlmMachine::~OlmMachine() = default;

std::expected<std::unique_ptr<OlmMachine>, CryptoError> OlmMachine::create(std::string user_id,
                                                                           std::string device_id,
                                                                           std::string pickle_key) {
  return load(std::move(user_id), std::move(device_id), std::move(pickle_key), {});
}

std::expected<std::unique_ptr<OlmMachine>, CryptoError> OlmMachine::load(
    std::string user_id, std::string device_id, std::string pickle_key,
    const std::vector<StoredItem>& items) {
  std::optional<Value> account_item;
  for (const auto& it : items) {
    if (it.kind == kAccount) account_item = base::json::parse(it.value).value_or(Value());
  }
  std::unique_ptr<Impl> impl;
  if (account_item) {
    auto a = olm::Account::unpickle(pickle_key, str(*account_item, "pickle"));
    if (!a) return std::unexpected(a.error());
    impl = std::make_unique<Impl>(std::move(*a));
    impl->device_keys_uploaded = flag(*account_item, "device_keys_uploaded");
    impl->fallback_unused = flag(*account_item, "fallback_unused");
  } else {
    auto a = olm::Account::create();
    if (!a) return std::unexpected(a.error());
    impl = std::make_unique<Impl>(std::move(*a));
  }
  impl->user_id = std::move(user_id);
  impl->device_id = std::move(device_id);
  impl->pickle_key = std::move(pickle_key);
  if (!account_item) impl->save_account();

  for (const auto& it : items) {
    auto v = base::json::parse(it.value);
    if (!v) continue;
    if (it.kind == kOlm) {
      auto s = olm::Session::unpickle(impl->pickle_key, str(*v, "pickle"));
      if (!s) return std::unexpected(s.error());
      std::uint64_t created = u64(*v, "created");
      impl->olm_counter = std::max(impl->olm_counter, created + 1);
      impl->olm[str(*v, "sender_key")].push_back(
          OlmEntry{std::move(*s), str(*v, "sender_key"), created});
    } else if (it.kind == kInbound) {
      auto s = olm::InboundGroupSession::unpickle(impl->pickle_key, str(*v, "pickle"));
      if (!s) return std::unexpected(s.error());
      impl->inbound.insert_or_assign(
          it.key, Inbound{std::move(*s), str(*v, "room_id"), str(*v, "sender_key"),
                          str(*v, "signing_key"), flag(*v, "authenticated"), flag(*v, "backed_up"),
                          static_cast<std::uint32_t>(u64(*v, "forwarded_count"))});
    } else if (it.kind == kSeen) {
      auto bar = it.key.rfind('|');
      if (bar == std::string::npos) continue;
      std::uint32_t index = static_cast<std::uint32_t>(std::stoul(it.key.substr(bar + 1)));
      impl->seen[it.key.substr(0, bar)][index] = str(*v, "event_id");
    } else if (it.kind == kOutbound) {
      auto s = olm::OutboundGroupSession::unpickle(impl->pickle_key, str(*v, "pickle"));
      if (!s) return std::unexpected(s.error());
      Outbound out{std::move(*s), u64(*v, "created_ms"), u64(*v, "count"), {}};
      if (const Value* sh = v->find("shared"); sh && sh->is_array()) {
        for (const Value& p : *sh->as_array()) {
          if (p.is_array() && p.as_array()->size() == 2 && (*p.as_array())[0].is_string() &&
              (*p.as_array())[1].is_string()) {
            out.shared.emplace(*(*p.as_array())[0].as_string(), *(*p.as_array())[1].as_string());
          }
        }
      }
      impl->outbound.insert_or_assign(it.key, std::move(out));
    } else if (it.kind == kDevices) {
      UserDevices u;
      u.outdated = flag(*v, "outdated");
      if (const Value* ds = obj(*v, "devices")) {
        for (const auto& m : *ds->as_object()) {
          std::string why;
          if (auto d = read_device(it.key, m.key, m.value, why)) u.devices.emplace(m.key, *d);
        }
      }
      impl->users.insert_or_assign(it.key, std::move(u));
    } else if (it.kind == kBackup) {
      impl->backup = std::move(*v);
    }
  }
  return std::unique_ptr<OlmMachine>(new OlmMachine(std::move(impl)));
}

std::string OlmMachine::curve25519_key() const {
  std::lock_guard lock(impl_->mu);
  return impl_->account.curve25519();
}

std::string OlmMachine::ed25519_key() const {
  std::lock_guard lock(impl_->mu);
  return impl_->account.ed25519();
}

Value OlmMachine::device_keys() const {
  std::lock_guard lock(impl_->mu);
  const Impl& m = *impl_;
  Value keys =
      Value::object({{"user_id", m.user_id},
                     {"device_id", m.device_id},
                     {"algorithms", Value::array({kOlmAlgorithm, kMegolmAlgorithm})},
                     {"keys", Value::object({{"curve25519:" + m.device_id, m.account.curve25519()},
                                             {"ed25519:" + m.device_id, m.account.ed25519()}})}});
  auto bytes = signing_bytes(keys);
  if (bytes) add_signature(keys, m.user_id, "ed25519:" + m.device_id, m.account.sign(*bytes));
  return keys;
}

std::expected<void, CryptoError> OlmMachine::sign(Value& object) const {
  std::lock_guard lock(impl_->mu);
  auto bytes = signing_bytes(object);
  if (!bytes) return std::unexpected(bytes.error());
  add_signature(object, impl_->user_id, "ed25519:" + impl_->device_id, impl_->account.sign(*bytes));
  return {};
}

StoreChanges OlmMachine::take_changes() {
  std::lock_guard lock(impl_->mu);
  return std::exchange(impl_->changes, {});
}

// ---- keys ----

bool OlmMachine::device_keys_uploaded() const {
  std::lock_guard lock(impl_->mu);
  return impl_->device_keys_uploaded;
}

std::expected<std::optional<Value>, CryptoError> OlmMachine::keys_for_upload() {
  std::unique_lock lock(impl_->mu);
  Impl& m = *impl_;
  Value body = Value::empty_object();
  bool changed = false;
  std::size_t target = m.account.max_one_time_keys() / 2;
  // Until the first upload the server holds none of our keys.
  std::uint64_t on_server = m.device_keys_uploaded ? m.otk_count.value_or(target) : 0;
  const Value pending = m.account.one_time_keys();
  const Value* curve = pending.find("curve25519");
  std::size_t unpublished = curve && curve->is_object() ? curve->as_object()->size() : 0;
  if (on_server + unpublished < target) {
    if (auto r = m.account.generate_one_time_keys(target - on_server - unpublished); !r) {
      return std::unexpected(r.error());
    }
    changed = true;
  }
  if (!m.fallback_unused) {
    const Value fallback_now = m.account.unpublished_fallback_key();
    const Value* fb = fallback_now.find("curve25519");
    if (!fb || !fb->is_object() || fb->as_object()->empty()) {
      if (auto r = m.account.generate_fallback_key(); !r) return std::unexpected(r.error());
      changed = true;
    }
  }
  // Keys generated here are saved before they are uploaded, so that an upload cut short is
  // repeated with the same keys rather than new keys under the same ids.
  if (changed) m.save_account();

  auto signed_keys = [&](const Value& keys, bool fallback) {
    Value out = Value::empty_object();
    const Value* c = keys.find("curve25519");
    if (!c || !c->is_object()) return out;
    for (const auto& k : *c->as_object()) {
      Value key = Value::object({{"key", k.value}});
      if (fallback) key.set("fallback", true);
      auto bytes = signing_bytes(key);
      if (bytes) add_signature(key, m.user_id, "ed25519:" + m.device_id, m.account.sign(*bytes));
      out.set(std::string(kSignedCurve) + ":" + k.key, std::move(key));
    }
    return out;
  };
  Value otks = signed_keys(m.account.one_time_keys(), false);
  Value fallback = signed_keys(m.account.unpublished_fallback_key(), true);
  bool device_due = !m.device_keys_uploaded;
  lock.unlock();
  if (device_due) body.set("device_keys", device_keys());
  if (!otks.as_object()->empty()) body.set("one_time_keys", std::move(otks));
  if (!fallback.as_object()->empty()) body.set("fallback_keys", std::move(fallback));
  if (body.as_object()->empty()) return std::optional<Value>{};
  return std::optional<Value>{std::move(body)};
}

void OlmMachine::mark_keys_uploaded(const Value& body, const Value& response) {
  std::lock_guard lock(impl_->mu);
  Impl& m = *impl_;
  if (body.find("device_keys")) m.device_keys_uploaded = true;
  m.account.mark_keys_as_published();
  if (body.find("fallback_keys")) m.fallback_unused = true;
  if (const Value* counts = obj(response, "one_time_key_counts")) {
    m.otk_count = u64(*counts, kSignedCurve);
  }
  m.save_account();
}

void OlmMachine::update_key_counts(const std::map<std::string, std::uint64_t>& counts,
                                   const std::optional<std::vector<std::string>>& fallback_types) {
  std::lock_guard lock(impl_->mu);
  auto it = counts.find(std::string(kSignedCurve));
  impl_->otk_count = it == counts.end() ? 0 : it->second;
  if (fallback_types) {
    bool unused = std::find(fallback_types->begin(), fallback_types->end(), kSignedCurve) !=
                  fallback_types->end();
    if (!unused && impl_->fallback_unused) {
      // The published fallback key was used: the one before it can go.
      impl_->account.forget_old_fallback_key();
      impl_->fallback_unused = false;
      impl_->save_account();
    }
  }
}

// ---- devices ----

void OlmMachine::track_users(const std::vector<std::string>& users) {
  std::lock_guard lock(impl_->mu);
  for (const auto& u : users) {
    if (!UserId::parse(u) || impl_->users.contains(u)) continue;
    impl_->users[u].outdated = true;
    impl_->save_user(u);
  }
}

void OlmMachine::receive_device_list_changes(const std::vector<std::string>& changed,
                                             const std::vector<std::string>& left) {
  std::lock_guard lock(impl_->mu);
  for (const auto& u : changed) {
    auto it = impl_->users.find(u);
    if (it == impl_->users.end() || it->second.outdated) continue;
    it->second.outdated = true;
    impl_->save_user(u);
  }
  for (const auto& u : left) {
    if (u == impl_->user_id) continue;
    if (impl_->users.erase(u) > 0) impl_->remove(kDevices, u);
  }
}

std::vector<std::string> OlmMachine::users_for_key_query() const {
  std::lock_guard lock(impl_->mu);
  std::vector<std::string> out;
  for (const auto& [u, d] : impl_->users) {
    if (d.outdated) out.push_back(u);
  }
  return out;
}

void OlmMachine::receive_keys_query(const std::vector<std::string>& users, const Value& response) {
  std::lock_guard lock(impl_->mu);
  Impl& m = *impl_;
  const Value* all = obj(response, "device_keys");
  const Value* failures = obj(response, "failures");
  for (const auto& user : users) {
    auto tracked = m.users.find(user);
    if (tracked == m.users.end()) continue;
    const Value* listed = all ? obj(*all, user) : nullptr;
    if (!listed) {
      // A server that could not answer for the user's server leaves the list as it was.
      if (failures && failures->find(std::string(UserId::parse(user)->server_name()))) continue;
      listed = nullptr;
    }
    std::map<std::string, DeviceKeys> devices;
    if (listed) {
      for (const auto& dm : *listed->as_object()) {
        if (devices.size() >= kMaxDevicesPerUser) break;
        if (!DeviceId::parse(dm.key)) continue;
        std::string why;
        auto d = read_device(user, dm.key, dm.value, why);
        if (!d) continue;
        if (user == m.user_id && dm.key == m.device_id) {
          if (d->ed25519 != m.account.ed25519()) continue;  // not our device's keys
        }
        auto old = tracked->second.devices.find(dm.key);
        if (old != tracked->second.devices.end() &&
            (old->second.ed25519 != d->ed25519 || old->second.curve25519 != d->curve25519)) {
          // A device keeps its identity keys; new ones under the same id are not taken on
          // trust, and the keys we knew stay in use.
          devices.emplace(dm.key, old->second);
          continue;
        }
        devices.emplace(dm.key, std::move(*d));
      }
    }
    tracked->second.devices = std::move(devices);
    tracked->second.outdated = false;
    m.save_user(user);
  }
}

std::vector<DeviceKeys> OlmMachine::devices_of(const std::string& user_id) const {
  std::lock_guard lock(impl_->mu);
  std::vector<DeviceKeys> out;
  if (auto it = impl_->users.find(user_id); it != impl_->users.end()) {
    for (const auto& [id, d] : it->second.devices) out.push_back(d);
  }
  return out;
}

std::optional<DeviceKeys> OlmMachine::device(const std::string& user_id,
                                             const std::string& device_id) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->users.find(user_id);
  if (it == impl_->users.end()) return std::nullopt;
  auto d = it->second.devices.find(device_id);
  if (d == it->second.devices.end()) return std::nullopt;
  return d->second;
}

bool OlmMachine::is_tracked(const std::string& user_id) const {
  std::lock_guard lock(impl_->mu);
  return impl_->users.contains(user_id);
}

// ---- Olm ----

std::optional<Value> OlmMachine::keys_claim_body(const std::vector<DeviceKeys>& devices) const {
  std::lock_guard lock(impl_->mu);
  Value wanted = Value::empty_object();
  bool any = false;
  for (const auto& d : devices) {
    if (auto it = impl_->olm.find(d.curve25519); it != impl_->olm.end() && !it->second.empty()) {
      continue;
    }
    Value per = wanted.find(d.user_id) ? *wanted.find(d.user_id) : Value::empty_object();
    per.set(d.device_id, std::string(kSignedCurve));
    wanted.set(d.user_id, std::move(per));
    any = true;
  }
  if (!any) return std::nullopt;
  return Value::object({{"one_time_keys", std::move(wanted)}});
}

void OlmMachine::receive_keys_claim(const Value& response) {
  std::lock_guard lock(impl_->mu);
  Impl& m = *impl_;
  const Value* all = obj(response, "one_time_keys");
  if (!all) return;
  for (const auto& um : *all->as_object()) {
    auto user = m.users.find(um.key);
    if (user == m.users.end() || !um.value.is_object()) continue;
    for (const auto& dm : *um.value.as_object()) {
      auto device = user->second.devices.find(dm.key);
      if (device == user->second.devices.end() || !dm.value.is_object()) continue;
      for (const auto& km : *dm.value.as_object()) {
        if (!km.key.starts_with(std::string(kSignedCurve) + ":")) continue;
        if (!verify_json(km.value, um.key, "ed25519:" + dm.key, device->second.ed25519)) continue;
        std::string otk = str(km.value, "key");
        auto s = olm::Session::outbound(m.account, device->second.curve25519, otk);
        if (!s) continue;
        OlmEntry e{std::move(*s), device->second.curve25519, m.olm_counter++};
        m.save_olm(e);
        auto& list = m.olm[e.sender_key];
        list.push_back(std::move(e));
        break;
      }
    }
  }
}

std::expected<Value, CryptoError> OlmMachine::encrypt_to_device(const DeviceKeys& device,
                                                                std::string_view type,
                                                                const Value& content) {
  std::lock_guard lock(impl_->mu);
  Impl& m = *impl_;
  auto it = m.olm.find(device.curve25519);
  if (it == m.olm.end() || it->second.empty()) {
    return std::unexpected(
        CryptoError{"no Olm session with " + device.user_id + " " + device.device_id});
  }
  // The newest session is the one both sides settle on.
  auto best =
      std::max_element(it->second.begin(), it->second.end(),
                       [](const OlmEntry& a, const OlmEntry& b) { return a.created < b.created; });
  Value payload = Value::object({{"type", std::string(type)},
                                 {"content", content},
                                 {"sender", m.user_id},
                                 {"sender_device", m.device_id},
                                 {"keys", Value::object({{"ed25519", m.account.ed25519()}})},
                                 {"recipient", device.user_id},
                                 {"recipient_keys", Value::object({{"ed25519", device.ed25519}})}});
  auto msg = best->session.encrypt(payload.to_string());
  if (!msg) return std::unexpected(msg.error());
  m.save_olm(*best);
  return Value::object(
      {{"algorithm", kOlmAlgorithm},
       {"sender_key", m.account.curve25519()},
       {"ciphertext",
        Value::object({{device.curve25519, Value::object({{"type", std::uint64_t(msg->type)},
                                                          {"body", msg->body}})}})}});
}

ToDeviceEvent OlmMachine::Impl::decrypt_to_device(const Event& e, std::vector<RoomKeyInfo>& keys) {
  ToDeviceEvent out;
  out.event = e;
  auto fail = [&](ToDeviceKind kind, std::string why) {
    out.kind = kind;
    out.error = std::move(why);
    return out;
  };
  std::string sender(e.sender().value_or(""));
  if (!UserId::parse(sender)) return fail(ToDeviceKind::Invalid, "the event has no valid sender");
  const Value& content = e.content();
  if (str(content, "algorithm") != kOlmAlgorithm) {
    return fail(ToDeviceKind::Invalid, "unsupported algorithm " + str(content, "algorithm"));
  }
  std::string sender_key = str(content, "sender_key");
  out.sender_key = sender_key;
  const DeviceKeys* known = device_by_curve(sender, sender_key);
  if (known) out.sender_device = known->device_id;
  const Value* ciphertext = obj(content, "ciphertext");
  const Value* mine = ciphertext ? obj(*ciphertext, account.curve25519()) : nullptr;
  if (sender_key.empty() || !mine) {
    return fail(ToDeviceKind::Invalid, "the message is not encrypted for this device");
  }
  const Value* type_v = mine->find("type");
  std::string body = str(*mine, "body");
  if (!type_v || !type_v->as_u64() || *type_v->as_u64() > 1 || body.empty()) {
    return fail(ToDeviceKind::Invalid, "malformed Olm message");
  }
  std::size_t type = *type_v->as_u64();

  std::optional<std::string> plaintext;
  static std::vector<OlmEntry> none;
  auto found = olm.find(sender_key);
  auto& sessions = found == olm.end() ? none : found->second;
  for (auto& s : sessions) {
    if (type == 0 && !s.session.matches_inbound(sender_key, body)) continue;
    if (auto p = s.session.decrypt(type, body)) {
      plaintext = std::move(*p);
      save_olm(s);
      break;
    }
    if (type == 0) {
      return fail(ToDeviceKind::Undecryptable, "a pre-key message of a known session failed");
    }
  }
  if (!plaintext && type == 0) {
    auto s = olm::Session::inbound(account, sender_key, body);
    if (!s) return fail(ToDeviceKind::Undecryptable, s.error().message);
    auto p = s->decrypt(type, body);
    if (!p) return fail(ToDeviceKind::Undecryptable, p.error().message);
    // The one-time key is spent: it goes in the same write as the session it made.
    (void)account.remove_one_time_keys(s->get());
    save_account();
    plaintext = std::move(*p);
    OlmEntry entry{std::move(*s), sender_key, olm_counter++};
    save_olm(entry);
    auto& list = olm[sender_key];
    list.push_back(std::move(entry));
    if (list.size() > kMaxSessionsPerDevice) {
      auto oldest = std::min_element(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return a.created < b.created;
      });
      remove(kOlm, sender_key + "|" + oldest->session.id());
      list.erase(oldest);
    }
  }
  if (!plaintext) {
    // A session that no longer decrypts is replaced once per device, by a new session and a
    // message over it that lets the sender start afresh too.
    if (known && !wedged_at.contains(sender_key)) {
      wedged_at[sender_key] = ++wedged_clock;
      wedged.push_back(*known);
    }
    return fail(ToDeviceKind::Undecryptable, "no Olm session decrypts the message");
  }
  if (plaintext->size() > kMaxPlaintext) return fail(ToDeviceKind::Invalid, "too large");
  auto p = base::json::parse(*plaintext);
  if (!p || !p->is_object()) return fail(ToDeviceKind::Invalid, "the plaintext is not JSON");
  const Value* recipient_keys = obj(*p, "recipient_keys");
  const Value* sender_keys = obj(*p, "keys");
  std::string signing_key = sender_keys ? str(*sender_keys, "ed25519") : "";
  if (str(*p, "sender") != sender || str(*p, "recipient") != user_id || !recipient_keys ||
      str(*recipient_keys, "ed25519") != account.ed25519() || signing_key.empty()) {
    return fail(ToDeviceKind::Invalid, "the message names another sender or recipient");
  }
  if (known && known->ed25519 != signing_key) {
    return fail(ToDeviceKind::Invalid, "the sender's signing key does not match its device");
  }
  std::string inner_type = str(*p, "type");
  const Value* inner_content = obj(*p, "content");
  if (inner_type.empty() || !inner_content) {
    return fail(ToDeviceKind::Invalid, "the plaintext has no type or content");
  }
  out.kind = ToDeviceKind::Decrypted;
  out.event =
      Event(Value::object({{"sender", sender}, {"type", inner_type}, {"content", *inner_content}}));
  if (inner_type == "m.room_key") {
    receive_room_key(sender, known, sender_key, signing_key, *inner_content, keys);
  } else if (inner_type == "m.forwarded_room_key") {
    receive_forwarded_key(sender, known, *inner_content, keys);
  }
  return out;
}

std::vector<ToDeviceEvent> OlmMachine::receive_to_device(const std::vector<Event>& events,
                                                         std::vector<RoomKeyInfo>& keys) {
  std::lock_guard lock(impl_->mu);
  std::vector<ToDeviceEvent> out;
  out.reserve(events.size());
  for (const Event& e : events) {
    if (e.type() != "m.room.encrypted") {
      ToDeviceEvent plain;
      plain.kind = ToDeviceKind::Plain;
      plain.event = e;
      out.push_back(std::move(plain));
      continue;
    }
    out.push_back(impl_->decrypt_to_device(e, keys));
  }
  return out;
}

std::vector<DeviceKeys> OlmMachine::take_wedged_devices() {
  std::lock_guard lock(impl_->mu);
  return std::exchange(impl_->wedged, {});
}

void OlmMachine::drop_sessions_with(const DeviceKeys& device) {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->olm.find(device.curve25519);
  if (it == impl_->olm.end()) return;
  for (const auto& s : it->second) impl_->remove(kOlm, device.curve25519 + "|" + s.session.id());
  impl_->olm.erase(it);
}

// ---- Megolm ----

void OlmMachine::rotate_if_needed(const std::string& room_id, const RotationSettings& settings,
                                  const std::set<std::string>& members, std::uint64_t now_ms) {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->outbound.find(room_id);
  if (it == impl_->outbound.end()) return;
  const Outbound& out = it->second;
  bool expired = out.count >= std::max<std::uint64_t>(1, settings.period_msgs) ||
                 now_ms >= out.created_ms + settings.period_ms;
  bool someone_left = std::any_of(out.shared.begin(), out.shared.end(),
                                  [&](const auto& p) { return !members.contains(p.first); });
  if (expired || someone_left) {
    impl_->remove(kOutbound, room_id);
    impl_->outbound.erase(it);
  }
}

void OlmMachine::discard_outbound(const std::string& room_id) {
  std::lock_guard lock(impl_->mu);
  if (impl_->outbound.erase(room_id) > 0) impl_->remove(kOutbound, room_id);
}

std::expected<std::vector<DeviceKeys>, CryptoError> OlmMachine::devices_to_share_with(
    const std::string& room_id, const std::vector<DeviceKeys>& devices, std::uint64_t now_ms) {
  std::lock_guard lock(impl_->mu);
  Impl& m = *impl_;
  if (!m.outbound.contains(room_id)) {
    if (auto r = m.new_outbound(room_id, now_ms); !r) return std::unexpected(r.error());
  }
  const Outbound& out = m.outbound.at(room_id);
  std::vector<DeviceKeys> todo;
  for (const auto& d : devices) {
    if (d.user_id == m.user_id && d.device_id == m.device_id) continue;
    if (!out.shared.contains({d.user_id, d.device_id})) todo.push_back(d);
  }
  return todo;
}

std::expected<Value, CryptoError> OlmMachine::room_key_content(const std::string& room_id) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->outbound.find(room_id);
  if (it == impl_->outbound.end()) return std::unexpected(CryptoError{"no outbound session"});
  return Value::object({{"algorithm", kMegolmAlgorithm},
                        {"room_id", room_id},
                        {"session_id", it->second.session.id()},
                        {"session_key", it->second.session.session_key()}});
}

void OlmMachine::mark_shared(const std::string& room_id, const std::vector<DeviceKeys>& devices) {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->outbound.find(room_id);
  if (it == impl_->outbound.end()) return;
  for (const auto& d : devices) it->second.shared.emplace(d.user_id, d.device_id);
  impl_->save_outbound(room_id, it->second);
}

std::optional<std::string> OlmMachine::outbound_session_id(const std::string& room_id) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->outbound.find(room_id);
  if (it == impl_->outbound.end()) return std::nullopt;
  return it->second.session.id();
}

std::expected<Value, CryptoError> OlmMachine::encrypt_room_event(const std::string& room_id,
                                                                 std::string_view type,
                                                                 const Value& content) {
  std::lock_guard lock(impl_->mu);
  Impl& m = *impl_;
  auto it = m.outbound.find(room_id);
  if (it == m.outbound.end()) return std::unexpected(CryptoError{"no outbound session"});
  Value payload =
      Value::object({{"type", std::string(type)}, {"content", content}, {"room_id", room_id}});
  auto ct = it->second.session.encrypt(payload.to_string());
  if (!ct) return std::unexpected(ct.error());
  ++it->second.count;
  m.save_outbound(room_id, it->second);
  Value out = Value::object({{"algorithm", kMegolmAlgorithm},
                             {"sender_key", m.account.curve25519()},
                             {"ciphertext", *ct},
                             {"session_id", it->second.session.id()},
                             {"device_id", m.device_id}});
  // Relations stay readable to the server, which aggregates them.
  if (const Value* rel = content.find("m.relates_to")) out.set("m.relates_to", *rel);
  return out;
}

std::expected<DecryptedRoomEvent, DecryptError> OlmMachine::decrypt_room_event(
    const std::string& room_id, const Event& event) {
  std::lock_guard lock(impl_->mu);
  Impl& m = *impl_;
  const Value& content = event.content();
  std::string session_id = str(content, "session_id");
  auto fail = [&](DecryptErrorCode code, std::string why) {
    return std::unexpected(DecryptError{code, std::move(why), session_id});
  };
  if (str(content, "algorithm") != kMegolmAlgorithm) {
    return fail(DecryptErrorCode::UnsupportedAlgorithm,
                "unsupported algorithm " + str(content, "algorithm"));
  }
  std::string ciphertext = str(content, "ciphertext");
  if (session_id.empty() || ciphertext.empty()) {
    return fail(DecryptErrorCode::Invalid, "malformed encrypted event");
  }
  auto it = m.inbound.find(inbound_key(room_id, session_id));
  if (it == m.inbound.end()) {
    return fail(DecryptErrorCode::MissingSession, "the room key has not arrived");
  }
  Inbound& in = it->second;
  if (auto sk = str(content, "sender_key"); !sk.empty() && sk != in.sender_key) {
    return fail(DecryptErrorCode::Invalid, "the event names another sender key than its session");
  }
  auto plain = in.session.decrypt(ciphertext);
  if (!plain) {
    bool unknown = plain.error().message.find("UNKNOWN_MESSAGE_INDEX") != std::string::npos;
    return fail(unknown ? DecryptErrorCode::UnknownIndex : DecryptErrorCode::Invalid,
                plain.error().message);
  }
  std::string event_id(event.event_id().value_or(""));
  auto& seen = m.seen[session_id];
  if (auto s = seen.find(plain->message_index); s != seen.end()) {
    if (s->second != event_id) {
      return fail(DecryptErrorCode::Replay,
                  fmt::format("message index {} of the session was used by another event",
                              plain->message_index));
    }
  } else {
    seen.emplace(plain->message_index, event_id);
    m.put(kSeen, session_id + "|" + std::to_string(plain->message_index),
          Value::object({{"event_id", event_id}}));
  }
  auto p = base::json::parse(plain->text);
  if (!p || !p->is_object() || str(*p, "type").empty() || !obj(*p, "content")) {
    return fail(DecryptErrorCode::Invalid, "the plaintext is not an event");
  }
  if (str(*p, "room_id") != room_id) {
    return fail(DecryptErrorCode::Invalid, "the event was encrypted for another room");
  }
  DecryptedRoomEvent out;
  out.sender_key = in.sender_key;
  out.session_id = session_id;
  out.message_index = plain->message_index;
  std::string sender(event.sender().value_or(""));
  const DeviceKeys* device = m.device_by_curve(sender, in.sender_key);
  if (sender == m.user_id && in.sender_key == m.account.curve25519()) {
    out.sender_device = m.device_id;
    out.authenticated = in.authenticated;
  } else if (device) {
    out.sender_device = device->device_id;
    out.authenticated = in.authenticated && device->ed25519 == in.signing_key;
  }
  Value json = event.json();
  json.set("type", str(*p, "type"));
  Value inner = *obj(*p, "content");
  if (!inner.find("m.relates_to")) {
    if (const Value* rel = content.find("m.relates_to")) inner.set("m.relates_to", *rel);
  }
  json.set("content", std::move(inner));
  out.event = Event(std::move(json));
  return out;
}

bool OlmMachine::has_inbound_session(const std::string& room_id,
                                     const std::string& session_id) const {
  std::lock_guard lock(impl_->mu);
  return impl_->inbound.contains(inbound_key(room_id, session_id));
}

// ---- backup ----

std::vector<BackupSession> OlmMachine::sessions_to_back_up(std::size_t limit) const {
  std::lock_guard lock(impl_->mu);
  std::vector<BackupSession> out;
  for (const auto& [key, in] : impl_->inbound) {
    if (in.backed_up) continue;
    if (out.size() >= limit) break;
    std::uint32_t first = in.session.first_known_index();
    auto exported = in.session.export_at(first);
    if (!exported) continue;
    BackupSession b;
    b.room_id = in.room_id;
    b.session_id = in.session.id();
    b.first_message_index = first;
    b.forwarded_count = in.forwarded_count;
    b.is_verified = false;
    b.session_data =
        Value::object({{"algorithm", kMegolmAlgorithm},
                       {"sender_key", in.sender_key},
                       {"session_key", *exported},
                       {"sender_claimed_keys", Value::object({{"ed25519", in.signing_key}})},
                       {"forwarding_curve25519_key_chain", Value::array({})}});
    out.push_back(std::move(b));
  }
  return out;
}

void OlmMachine::mark_backed_up(const std::vector<BackupSession>& sessions) {
  std::lock_guard lock(impl_->mu);
  for (const auto& b : sessions) {
    std::string key = inbound_key(b.room_id, b.session_id);
    auto it = impl_->inbound.find(key);
    if (it == impl_->inbound.end()) continue;
    it->second.backed_up = true;
    impl_->save_inbound(key, it->second);
  }
}

void OlmMachine::reset_backup_state() {
  std::lock_guard lock(impl_->mu);
  for (auto& [key, in] : impl_->inbound) {
    if (!in.backed_up) continue;
    in.backed_up = false;
    impl_->save_inbound(key, in);
  }
}

std::optional<RoomKeyInfo> OlmMachine::import_backup_session(const std::string& room_id,
                                                             const std::string& session_id,
                                                             const Value& data) {
  std::lock_guard lock(impl_->mu);
  if (!RoomId::parse(room_id) || str(data, "algorithm") != kMegolmAlgorithm) return std::nullopt;
  auto s = olm::InboundGroupSession::import(str(data, "session_key"));
  if (!s || s->id() != session_id) return std::nullopt;
  const Value* claimed = obj(data, "sender_claimed_keys");
  std::uint32_t chain = 0;
  if (const Value* c = data.find("forwarding_curve25519_key_chain"); c && c->is_array()) {
    chain = static_cast<std::uint32_t>(c->as_array()->size());
  }
  Inbound in{std::move(*s),
             room_id,
             str(data, "sender_key"),
             claimed ? str(*claimed, "ed25519") : "",
             false,
             true,
             chain};
  std::string sender_key = in.sender_key;
  if (!impl_->add_inbound(room_id, std::move(in))) return std::nullopt;
  return RoomKeyInfo{room_id, session_id, sender_key};
}

void OlmMachine::set_backup_info(std::optional<Value> info) {
  std::lock_guard lock(impl_->mu);
  impl_->backup = info;
  if (info) {
    impl_->put(kBackup, "", *info);
  } else {
    impl_->remove(kBackup, "");
  }
}

std::optional<Value> OlmMachine::backup_info() const {
  std::lock_guard lock(impl_->mu);
  return impl_->backup;
}

}  // namespace mxc::crypto
