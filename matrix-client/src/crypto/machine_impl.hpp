#pragma once
// The crypto machine's state, shared by the files that implement it: the stored item kinds,
// the sessions and device lists it holds, and the helpers that read JSON members.

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mxc/crypto/machine.hpp"
#include "mxc/types/ids.hpp"
#include "olm.hpp"

namespace mxc::crypto {
namespace detail {

using base::json::Value;

// Stored item kinds.
inline constexpr std::string_view kAccount = "account";
inline constexpr std::string_view kOlm = "olm";
inline constexpr std::string_view kInbound = "inbound";
inline constexpr std::string_view kSeen = kReplayRecordKind;
inline constexpr std::string_view kOutbound = "outbound";
inline constexpr std::string_view kDevices = "devices";
inline constexpr std::string_view kBackup = "backup";

inline constexpr std::string_view kSignedCurve = "signed_curve25519";
// Bounds on what other devices and the server may make us hold.
inline constexpr std::size_t kMaxSessionsPerDevice = 16;
inline constexpr std::size_t kMaxDevicesPerUser = 1000;
inline constexpr std::size_t kMaxPlaintext = 256 * 1024;
// A broken session is mended at most this often per device.
inline constexpr std::uint64_t kWedgedRetryMs = 3600 * 1000;

inline std::string str(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m && m->is_string() ? m->as_string()->str() : std::string();
}
inline const Value* obj(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m && m->is_object() ? m : nullptr;
}
inline std::uint64_t u64(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m && m->as_u64() ? *m->as_u64() : 0;
}
inline bool flag(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m && m->as_bool() && *m->as_bool();
}

inline std::string inbound_key(const std::string& room, const std::string& session) {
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
  // The devices (user, device id) the session key went to, with the curve25519 key it was
  // sealed for ("" when not recorded).
  std::map<std::pair<std::string, std::string>, std::string> shared;
  // A device it was shared with has left: the session ends before the room's next message. A
  // message already being sent when that was seen still goes out in it.
  bool retired = false;
};

struct UserDevices {
  bool outdated = true;
  std::map<std::string, DeviceKeys> devices;
};

inline std::optional<DeviceKeys> read_device(const std::string& user, const std::string& device_id,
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

}  // namespace detail

// The machine's files use its helpers unqualified.
using namespace detail;  // NOLINT(google-build-using-namespace)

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
    for (const auto& [who, curve] : out.shared) {
      shared.push_back(Value::array({who.first, who.second, curve}));
    }
    put(kOutbound, room,
        Value::object({{"pickle", *p},
                       {"created_ms", out.created_ms},
                       {"count", out.count},
                       {"shared", Value(std::move(shared))},
                       {"retired", out.retired}}));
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

  // Whether a device `out` was shared with has since left its user's device list, or is listed
  // with other keys than those the session key was sealed for. Judges the devices of `user`
  // alone when one is given, else those of every user whose list is up to date.
  bool shared_with_departed_device(const Outbound& out, const std::string* user) const {
    auto judge = [&](const auto& entry, const UserDevices& list) {
      auto d = list.devices.find(entry.first.second);
      return d == list.devices.end() ||
             (!entry.second.empty() && d->second.curve25519 != entry.second);
    };
    if (user) {
      auto list = users.find(*user);
      if (list == users.end()) return false;
      for (auto e = out.shared.lower_bound({*user, ""});
           e != out.shared.end() && e->first.first == *user; ++e) {
        if (judge(*e, list->second)) return true;
      }
      return false;
    }
    for (const auto& e : out.shared) {
      auto list = users.find(e.first.first);
      if (list != users.end() && !list->second.outdated && judge(e, list->second)) return true;
    }
    return false;
  }

  // Retires the rooms' outbound sessions that a departed device had (see above): whatever is
  // sent next goes out under a new session that device never gets.
  void retire_outbound_of_departed_devices(const std::string* user) {
    for (auto& [room, out] : outbound) {
      if (out.retired || !shared_with_departed_device(out, user)) continue;
      out.retired = true;
      save_outbound(room, out);
    }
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
    Outbound out{std::move(*s), now_ms, 0, {}, false};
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

  // The signed device keys of this device, as /keys/upload publishes them.
  Value own_device_keys() const;
  // The plaintext of an Olm to-device message for this device, the content's text as given.
  std::string to_device_plaintext(const DeviceKeys& device, std::string_view type,
                                  std::string_view content_json) const;
  // Seals that plaintext with the newest Olm session with the device.
  std::expected<Value, CryptoError> seal_to_device(const DeviceKeys& device, std::string_view type,
                                                   std::string_view content_json);

  ToDeviceEvent decrypt_to_device(const Event& e, std::vector<RoomKeyInfo>& keys);
  // The device id of the sender's device keys a decrypted plaintext carries (`carried`), once
  // they are signed by that device, name the sender, hold the identity key the message came by
  // and the signing key the plaintext names, and agree with what is known of the device; why
  // not otherwise.
  std::expected<std::string, std::string> check_sender_device_keys(
      const std::string& sender, const std::string& sender_key, const std::string& signing_key,
      const DeviceKeys* known, const Value& plaintext, const Value& carried) const;
};

}  // namespace mxc::crypto
