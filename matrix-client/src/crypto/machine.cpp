// The crypto machine: its account and keys, device tracking and Olm (the Megolm half is in
// megolm.cpp).

#include "mxc/crypto/machine.hpp"

#include <algorithm>

#include "machine_impl.hpp"
#include "mxc/types/event.hpp"
#include "mxc/types/ids.hpp"

namespace mxc::crypto {

// On a key both hold, the value from other wins, so the newer changes must be the argument.
void StoreChanges::merge(StoreChanges other) {
  for (auto& [k, v] : other.items) items[k] = std::move(v);
}

// The ids are copied out of the Impl, so load() has to fill them in before it constructs the
// machine.
OlmMachine::OlmMachine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  user_id_ = impl_->user_id;
  device_id_ = impl_->device_id;
}
OlmMachine::~OlmMachine() = default;

// Loading with no stored items makes a new account.
std::expected<std::unique_ptr<OlmMachine>, CryptoError> OlmMachine::create(std::string user_id,
                                                                           std::string device_id,
                                                                           std::string pickle_key) {
  return load(std::move(user_id), std::move(device_id), std::move(pickle_key), {});
}

// Tells a caller beforehand whether load() will restore an account or make a new one.
bool OlmMachine::holds_account(const std::vector<StoredItem>& items) {
  return std::any_of(items.begin(), items.end(),
                     [](const StoredItem& it) { return it.kind == kAccount; });
}

// Runs over the items twice, because the Impl is built around the account and the items may come
// in any order. An item that is not valid JSON is skipped in the second pass, but a pickle that
// cannot be opened fails the whole load.
std::expected<std::unique_ptr<OlmMachine>, CryptoError> OlmMachine::load(
    std::string user_id, std::string device_id, std::string pickle_key,
    const std::vector<StoredItem>& items) {
  std::optional<Value> account_item;
  for (const auto& it : items) {
    // An account item that does not parse still counts as present, so load() tries to unpickle it
    // and does not put a new account in its place.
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
  // A restored account is in the store already; only a new one has to be saved.
  if (!account_item) impl->save_account();

  for (const auto& it : items) {
    auto v = base::json::parse(it.value);
    if (!v) continue;
    if (it.kind == kOlm) {
      auto s = olm::Session::unpickle(impl->pickle_key, str(*v, "pickle"));
      if (!s) return std::unexpected(s.error());
      std::uint64_t created = u64(*v, "created");
      // Keeps the counter above every stored session: after sessions created at 3 and 7 the next
      // one gets 8. seal_to_device() picks the newest session by this number, so it must not start
      // again from zero.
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
      // The key ends in '|' and a message index, so "abc|12" fills seen["abc"][12]. Splitting at
      // the last '|' keeps any earlier one as part of the first half.
      auto bar = it.key.rfind('|');
      if (bar == std::string::npos) continue;
      std::uint32_t index = static_cast<std::uint32_t>(std::stoul(it.key.substr(bar + 1)));
      impl->seen[it.key.substr(0, bar)][index] = str(*v, "event_id");
    } else if (it.kind == kOutbound) {
      auto s = olm::OutboundGroupSession::unpickle(impl->pickle_key, str(*v, "pickle"));
      if (!s) return std::unexpected(s.error());
      Outbound out{std::move(*s), u64(*v, "created_ms"), u64(*v, "count"), {}, flag(*v, "retired")};
      if (const Value* sh = v->find("shared"); sh && sh->is_array()) {
        for (const Value& p : *sh->as_array()) {
          // [user, device] or [user, device, curve25519 key].
          const auto* a = p.as_array();
          // A malformed entry is left out and the rest of the session is still loaded.
          if (!a || a->size() < 2 || a->size() > 3 || !(*a)[0].is_string() ||
              !(*a)[1].is_string()) {
            continue;
          }
          // The two-part form carries no curve25519 key; the device is kept with an empty one.
          std::string curve = a->size() == 3 && (*a)[2].is_string() ? *(*a)[2].as_string() : "";
          out.shared.emplace(
              std::pair{std::string(*(*a)[0].as_string()), std::string(*(*a)[1].as_string())},
              std::move(curve));
        }
      }
      impl->outbound.insert_or_assign(it.key, std::move(out));
    } else if (it.kind == kDevices) {
      UserDevices u;
      u.outdated = flag(*v, "outdated");
      if (const Value* ds = obj(*v, "devices")) {
        for (const auto& m : *ds->as_object()) {
          std::string why;
          // Stored devices go through the same read_device() as those from the server, and one it
          // refuses is dropped.
          if (auto d = read_device(it.key, m.key, m.value, why)) u.devices.emplace(m.key, *d);
        }
      }
      impl->users.insert_or_assign(it.key, std::move(u));
    } else if (it.kind == kBackup) {
      impl->backup = std::move(*v);
    }
  }
  // Device lists stored after a session was shared may already lack one of its devices.
  impl->retire_outbound_of_departed_devices(nullptr);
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

// The caller must hold mu. The Impl methods here do not lock, while the public methods do, so Impl
// code must not call back into the public ones.
Value OlmMachine::Impl::own_device_keys() const {
  Value keys =
      Value::object({{"user_id", user_id},
                     {"device_id", device_id},
                     {"algorithms", Value::array({kOlmAlgorithm, kMegolmAlgorithm})},
                     {"keys", Value::object({{"curve25519:" + device_id, account.curve25519()},
                                             {"ed25519:" + device_id, account.ed25519()}})}});
  auto bytes = signing_bytes(keys);
  // If signing_bytes() fails, the object is returned without a signature.
  if (bytes) add_signature(keys, user_id, "ed25519:" + device_id, account.sign(*bytes));
  return keys;
}

Value OlmMachine::device_keys() const {
  std::lock_guard lock(impl_->mu);
  return impl_->own_device_keys();
}

// Adds this device's signature to the caller's object; on an error the object has gained none.
std::expected<void, CryptoError> OlmMachine::sign(Value& object) const {
  std::lock_guard lock(impl_->mu);
  auto bytes = signing_bytes(object);
  if (!bytes) return std::unexpected(bytes.error());
  add_signature(object, impl_->user_id, "ed25519:" + impl_->device_id, impl_->account.sign(*bytes));
  return {};
}

// Hands over the collected changes and leaves an empty set, so the caller must store what it gets:
// the same changes are not offered a second time. StoreChanges::merge() can join several sets.
StoreChanges OlmMachine::take_changes() {
  std::lock_guard lock(impl_->mu);
  return std::exchange(impl_->changes, {});
}

// ---- keys ----

bool OlmMachine::device_keys_uploaded() const {
  std::lock_guard lock(impl_->mu);
  return impl_->device_keys_uploaded;
}

// Tops up the keys and builds the body of an upload, or returns nothing when there is nothing to
// send. Nothing is marked as published here: until mark_keys_uploaded() is called, a repeated call
// offers the same unpublished keys again.
std::expected<std::optional<Value>, CryptoError> OlmMachine::keys_for_upload() {
  std::unique_lock lock(impl_->mu);
  Impl& m = *impl_;
  Value body = Value::empty_object();
  bool changed = false;
  // Aims for half of what the account can hold. With a maximum of 100 the target is 50; if the
  // server has 20 and 10 wait unpublished, 20 new keys are made.
  std::size_t target = m.account.max_one_time_keys() / 2;
  // Until the first upload the server holds none of our keys.
  std::uint64_t on_server = m.device_keys_uploaded ? m.otk_count.value_or(target) : 0;
  const Value pending = m.account.one_time_keys();
  const Value* curve = pending.find("curve25519");
  // Keys left from an upload that did not finish count as well, so trying again does not pile up
  // more.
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
    // A fallback key that is generated but not yet published is used again and not replaced.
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
      // Must be set before signing so that the signature covers it.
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
  // device_keys() takes the same mutex, so the lock has to be released first. What was read from
  // the account is already held in local values.
  lock.unlock();
  if (device_due) body.set("device_keys", device_keys());
  if (!otks.as_object()->empty()) body.set("one_time_keys", std::move(otks));
  if (!fallback.as_object()->empty()) body.set("fallback_keys", std::move(fallback));
  if (body.as_object()->empty()) return std::optional<Value>{};
  return std::optional<Value>{std::move(body)};
}

// Call this only after the server accepted the upload, with the body that was sent: the body shows
// whether device keys or a fallback key were part of it.
void OlmMachine::mark_keys_uploaded(const Value& body, const Value& response) {
  std::lock_guard lock(impl_->mu);
  Impl& m = *impl_;
  if (body.find("device_keys")) m.device_keys_uploaded = true;
  m.account.mark_keys_as_published();
  if (body.find("fallback_keys")) m.fallback_unused = true;
  // A response without counts leaves the last known count in place.
  if (const Value* counts = obj(response, "one_time_key_counts")) {
    m.otk_count = u64(*counts, kSignedCurve);
  }
  m.save_account();
}

void OlmMachine::update_key_counts(const std::map<std::string, std::uint64_t>& counts,
                                   const std::optional<std::vector<std::string>>& fallback_types) {
  std::lock_guard lock(impl_->mu);
  auto it = counts.find(std::string(kSignedCurve));
  // A missing entry means the server has no signed one-time keys left, so the next
  // keys_for_upload() fills up to the full target.
  impl_->otk_count = it == counts.end() ? 0 : it->second;
  // No list at all says nothing about the fallback key and changes nothing, whereas a list without
  // our key type means that the key was used.
  if (fallback_types) {
    bool unused = std::find(fallback_types->begin(), fallback_types->end(), kSignedCurve) !=
                  fallback_types->end();
    if (!unused && impl_->fallback_unused) {
      // The published fallback key was used: the one before it can go.
      impl_->account.forget_old_fallback_key();
      // Makes the next keys_for_upload() provide a new fallback key. Since the flag is now false,
      // later reports of the same state do not run this branch again.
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
    // A new user starts as outdated, which is what makes users_for_key_query() ask for the device
    // list. Users already tracked keep their state.
    impl_->users[u].outdated = true;
    impl_->save_user(u);
  }
}

// A changed user keeps the old device list, marked as outdated, until the next query answers.
// Users who left are forgotten together with their stored list.
void OlmMachine::receive_device_list_changes(const std::vector<std::string>& changed,
                                             const std::vector<std::string>& left) {
  std::lock_guard lock(impl_->mu);
  for (const auto& u : changed) {
    auto it = impl_->users.find(u);
    // Untracked users are ignored, and one already outdated is not written again.
    if (it == impl_->users.end() || it->second.outdated) continue;
    it->second.outdated = true;
    impl_->save_user(u);
  }
  for (const auto& u : left) {
    // Our own device list is kept even if we are named among those who left.
    if (u == impl_->user_id) continue;
    if (impl_->users.erase(u) > 0) impl_->remove(kDevices, u);
  }
}

// The same users are returned on each call until receive_keys_query() takes in an answer for them.
std::vector<std::string> OlmMachine::users_for_key_query() const {
  std::lock_guard lock(impl_->mu);
  std::vector<std::string> out;
  for (const auto& [u, d] : impl_->users) {
    if (d.outdated) out.push_back(u);
  }
  return out;
}

// Takes the users that were asked about, not just those in the response, because a user missing
// from it matters too. A listed user gets the new list; one whose server is named under "failures"
// stays outdated and is asked for again; one missing without such a failure ends up with no
// devices.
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
        // Caps the number of devices accepted, not the number of entries looked at.
        if (devices.size() >= kMaxDevicesPerUser) break;
        if (!DeviceId::parse(dm.key)) continue;
        std::string why;
        auto d = read_device(user, dm.key, dm.value, why);
        if (!d) continue;
        if (user == m.user_id && dm.key == m.device_id) {
          // An entry under our own device id must carry our own signing key, or it is left out of
          // the list.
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
    // The new map replaces the old one whole, so devices no longer listed disappear. This has to
    // come before the outbound sessions are checked below, since that check looks for devices that
    // have gone.
    tracked->second.devices = std::move(devices);
    tracked->second.outdated = false;
    m.save_user(user);
    // A device that had a room's key and is gone (signed out, deleted) must not read on.
    m.retire_outbound_of_departed_devices(&user);
  }
}

// Returns copies, which stay valid after the lock is released. An unknown user gives an empty
// list, so is_tracked() is needed to tell that from a user without devices.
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
    // Devices that already have a session are left out, so only missing sessions cost a one-time
    // key.
    if (auto it = impl_->olm.find(d.curve25519); it != impl_->olm.end() && !it->second.empty()) {
      continue;
    }
    // Several devices can belong to one user, so that user's object is copied out, extended and
    // put back. A second device thus joins the first instead of replacing it.
    Value per = wanted.find(d.user_id) ? *wanted.find(d.user_id) : Value::empty_object();
    per.set(d.device_id, std::string(kSignedCurve));
    wanted.set(d.user_id, std::move(per));
    any = true;
  }
  if (!any) return std::nullopt;
  return Value::object({{"one_time_keys", std::move(wanted)}});
}

// Makes an outbound session for each device in the response that is already known from a device
// list. Unknown users and devices are skipped, as there is no identity key to check them against.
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
        // The one-time key must be signed with the ed25519 key already on record for the device,
        // not with one named in the response.
        if (!verify_json(km.value, um.key, "ed25519:" + dm.key, device->second.ed25519)) continue;
        std::string otk = str(km.value, "key");
        auto s = olm::Session::outbound(m.account, device->second.curve25519, otk);
        if (!s) continue;
        OlmEntry e{std::move(*s), device->second.curve25519, m.olm_counter++};
        // Saved while the entry is still whole; it is moved into the list just below.
        m.save_olm(e);
        auto& list = m.olm[e.sender_key];
        list.push_back(std::move(e));
        // One session per device is enough, so any further keys for it are ignored.
        break;
      }
    }
  }
}

std::string OlmMachine::Impl::to_device_plaintext(const DeviceKeys& device, std::string_view type,
                                                 std::string_view content_json) const {
  // Everything but the content, which is added as text further down.
  Value rest = Value::object({{"type", std::string(type)},
                              {"sender", user_id},
                              {"sender_device", device_id},
                              {"keys", Value::object({{"ed25519", account.ed25519()}})},
                              {"recipient", device.user_id},
                              {"recipient_keys", Value::object({{"ed25519", device.ed25519}})},
                              // Lets a receiver that has not fetched this device's keys yet
                              // check who sent the message.
                              {"sender_device_keys", own_device_keys()}});
  // "content" sorts before every other key, so the content's text goes first as written and the
  // rest follows as the writer orders it.
  std::string text = rest.to_string();
  std::string out = "{\"content\":";
  out.reserve(out.size() + content_json.size() + text.size());
  out.append(content_json);
  out += ',';
  // Skips the opening brace of the second object, so {"content":X, is followed directly by
  // "keys":... and its closing brace ends the joined object. The content must already be a valid
  // JSON object for this to work.
  out.append(text, 1);
  return out;
}

// The caller must hold mu, and a session must exist already; keys_claim_body() and
// receive_keys_claim() are the way to get one.
std::expected<Value, CryptoError> OlmMachine::Impl::seal_to_device(const DeviceKeys& device,
                                                                   std::string_view type,
                                                                   std::string_view content_json) {
  auto it = olm.find(device.curve25519);
  if (it == olm.end() || it->second.empty()) {
    return std::unexpected(
        CryptoError{"no Olm session with " + device.user_id + " " + device.device_id});
  }
  // The newest session is the one both sides settle on.
  auto best =
      std::max_element(it->second.begin(), it->second.end(),
                       [](const OlmEntry& a, const OlmEntry& b) { return a.created < b.created; });
  auto msg = best->session.encrypt(to_device_plaintext(device, type, content_json));
  if (!msg) return std::unexpected(msg.error());
  // Encrypting moves the session on, so its new state is saved before the message is handed out.
  // With the old state, a restart would reuse message keys.
  save_olm(*best);
  return Value::object(
      {{"algorithm", kOlmAlgorithm},
       {"sender_key", account.curve25519()},
       {"ciphertext",
        Value::object({{device.curve25519, Value::object({{"type", std::uint64_t(msg->type)},
                                                          {"body", msg->body}})}})}});
}

namespace {

// A content given as text must be one JSON object and nothing else.
std::expected<void, CryptoError> check_content_text(std::string_view content_json) {
  // The text is later pasted unchanged into a larger object, so broken JSON or trailing text would
  // spoil the whole plaintext.
  auto parsed = base::json::parse(content_json);
  if (!parsed || !parsed->is_object()) {
    return std::unexpected(CryptoError{"the to-device content is not one JSON object"});
  }
  return {};
}

}  // namespace

// Writes the content out itself; use encrypt_to_device_text() when the exact text has to survive.
std::expected<Value, CryptoError> OlmMachine::encrypt_to_device(const DeviceKeys& device,
                                                                std::string_view type,
                                                                const Value& content) {
  std::lock_guard lock(impl_->mu);
  return impl_->seal_to_device(device, type, content.to_string());
}

std::expected<Value, CryptoError> OlmMachine::encrypt_to_device_text(
    const DeviceKeys& device, std::string_view type, std::string_view content_json) {
  if (auto checked = check_content_text(content_json); !checked) {
    return std::unexpected(checked.error());
  }
  std::lock_guard lock(impl_->mu);
  return impl_->seal_to_device(device, type, content_json);
}

// Builds what would be encrypted without encrypting it, so no Olm session is needed and none is
// changed.
std::expected<std::string, CryptoError> OlmMachine::to_device_plaintext(
    const DeviceKeys& device, std::string_view type, std::string_view content_json) const {
  if (auto checked = check_content_text(content_json); !checked) {
    return std::unexpected(checked.error());
  }
  std::lock_guard lock(impl_->mu);
  return impl_->to_device_plaintext(device, type, content_json);
}

// Works in stages: check the envelope, decrypt with a known or new session, match the plaintext
// against the envelope, then pass room keys on. The caller must hold mu. On failure the result
// keeps the original event along with the kind and reason.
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
  // Null when the sender's device list lacks this key. That is not an error in itself; the checks
  // against the known device are then skipped.
  const DeviceKeys* known = device_by_curve(sender, sender_key);
  if (known) out.sender_device = known->device_id;
  const Value* ciphertext = obj(content, "ciphertext");
  const Value* mine = ciphertext ? obj(*ciphertext, account.curve25519()) : nullptr;
  if (sender_key.empty() || !mine) {
    return fail(ToDeviceKind::Invalid, "the message is not encrypted for this device");
  }
  const Value* type_v = mine->find("type");
  std::string body = str(*mine, "body");
  // Type 0 is a pre-key message, which can open a session, and type 1 an ordinary one, which needs
  // an existing session.
  if (!type_v || !type_v->as_u64() || *type_v->as_u64() > 1 || body.empty()) {
    return fail(ToDeviceKind::Invalid, "malformed Olm message");
  }
  std::size_t type = *type_v->as_u64();

  std::optional<std::string> plaintext;
  // Stands in for an unknown sender key, so the loop has nothing to do and olm gains no empty
  // entry.
  static std::vector<OlmEntry> none;
  auto found = olm.find(sender_key);
  auto& sessions = found == olm.end() ? none : found->second;
  for (auto& s : sessions) {
    // A pre-key message names the session it belongs to, so others are passed over. An ordinary
    // message is tried on each session in turn.
    if (type == 0 && !s.session.matches_inbound(sender_key, body)) continue;
    if (auto p = s.session.decrypt(type, body)) {
      plaintext = std::move(*p);
      // Decrypting moved the session on, and the store has to follow.
      save_olm(s);
      break;
    }
    if (type == 0) {
      return fail(ToDeviceKind::Undecryptable, "a pre-key message of a known session failed");
    }
  }
  // No known session matched the pre-key message, so it opens a new one. The account is changed
  // only after the message has decrypted, so a bad message uses up no one-time key.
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
      // The lowest counter is the oldest: of sessions created at 4, 9 and 12, the one at 4 goes.
      // Its stored copy is removed first, while its id can still be read.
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
  // The session has already advanced and been saved, so a message refused from here on is still
  // used up and cannot be decrypted again.
  if (plaintext->size() > kMaxPlaintext) return fail(ToDeviceKind::Invalid, "too large");
  bool duplicate_key = false;
  auto p = parse_event_text(*plaintext, duplicate_key);
  if (!p || !p->is_object()) return fail(ToDeviceKind::Invalid, "the plaintext is not JSON");
  const Value* recipient_keys = obj(*p, "recipient_keys");
  const Value* sender_keys = obj(*p, "keys");
  std::string signing_key = sender_keys ? str(*sender_keys, "ed25519") : "";
  // Ties the plaintext to its envelope: it must name the same sender as the event, and this user
  // and this device's signing key as the recipient. Otherwise a message meant for someone else
  // could be passed on as ours.
  if (str(*p, "sender") != sender || str(*p, "recipient") != user_id || !recipient_keys ||
      str(*recipient_keys, "ed25519") != account.ed25519() || signing_key.empty()) {
    return fail(ToDeviceKind::Invalid, "the message names another sender or recipient");
  }
  if (known && known->ed25519 != signing_key) {
    return fail(ToDeviceKind::Invalid, "the sender's signing key does not match its device");
  }
  std::optional<std::string> proven_device;
  // These keys are optional. When present they must pass every check, and they can name the
  // sending device even if its device list has not been fetched.
  if (const Value* carried = p->find("sender_device_keys")) {
    auto d = check_sender_device_keys(sender, sender_key, signing_key, known, *p, *carried);
    if (!d) return fail(ToDeviceKind::Invalid, std::move(d.error()));
    proven_device = std::move(*d);
  }
  std::string inner_type = str(*p, "type");
  const Value* inner_content = obj(*p, "content");
  if (inner_type.empty() || !inner_content) {
    return fail(ToDeviceKind::Invalid, "the plaintext has no type or content");
  }
  if (proven_device) out.sender_device = std::move(proven_device);
  out.kind = ToDeviceKind::Decrypted;
  // Rebuilt from the checked sender, type and content only; the other fields of the plaintext are
  // not carried over.
  out.event =
      Event(Value::object({{"sender", sender}, {"type", inner_type}, {"content", *inner_content}}));
  out.event.set_duplicate_key(duplicate_key || e.has_duplicate_key());
  // With a repeated key in the text, the plaintext is read once more as Content and attached to
  // the event.
  if (duplicate_key) {
    base::json::Reader again(*plaintext);
    base::json::Content read;
    if (base::json::Content::read(again, read)) out.event.set_as_read(std::move(read));
  }
  // Reached only after all checks above, so a room key from a refused message is never taken in.
  if (inner_type == "m.room_key") {
    receive_room_key(sender, known, sender_key, signing_key, *inner_content, keys);
  } else if (inner_type == "m.forwarded_room_key") {
    receive_forwarded_key(sender, known, *inner_content, keys);
  }
  return out;
}

// Gives the device id the carried keys prove, or the reason they were refused. It changes nothing:
// the device is not added to the user's list.
std::expected<std::string, std::string> OlmMachine::Impl::check_sender_device_keys(
    const std::string& sender, const std::string& sender_key, const std::string& signing_key,
    const DeviceKeys* known, const Value& plaintext, const Value& carried) const {
  if (!carried.is_object()) return std::unexpected("the sender's device keys are not an object");
  std::string id = str(carried, "device_id");
  if (!DeviceId::parse(id)) return std::unexpected("the sender's device keys name no valid device");
  std::string why;
  auto d = read_device(sender, id, carried, why);
  if (!d) return std::unexpected("the sender's device keys do not verify: " + why);
  // The message came over a session with this identity key and names this signing key.
  if (d->curve25519 != sender_key || d->ed25519 != signing_key) {
    return std::unexpected("the sender's device keys are not those of the sending device");
  }
  // The plain "sender_device" field may be missing, but if present it must agree with the signed
  // keys.
  if (auto named = str(plaintext, "sender_device"); !named.empty() && named != id) {
    return std::unexpected("the sender's device keys name another device");
  }
  // What is known of the device stands: a device keeps its identity keys.
  if (known && known->device_id != id) {
    return std::unexpected("the sender's device keys name another device");
  }
  // The known device was found by its curve25519 key. Looking up by id as well catches an id that
  // is already on record with other keys.
  const DeviceKeys* same_id = nullptr;
  if (auto u = users.find(sender); u != users.end()) {
    if (auto k = u->second.devices.find(id); k != u->second.devices.end()) same_id = &k->second;
  }
  // Our own device is compared with the account itself, which works even when our device list is
  // not loaded.
  bool this_device = sender == user_id && id == device_id;
  if ((same_id && (same_id->curve25519 != d->curve25519 || same_id->ed25519 != d->ed25519)) ||
      (this_device && (account.curve25519() != d->curve25519 || account.ed25519() != d->ed25519))) {
    return std::unexpected("the sender's device keys differ from the keys known for the device");
  }
  return id;
}

// Gives one result per event in the same order, failed ones included. Events that are not
// encrypted pass through as Plain.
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
  // Only the queue is emptied. The mark in wedged_at stays, so a device handed out here is not
  // queued again for the next message that fails.
  return std::exchange(impl_->wedged, {});
}

// Forgets every session with the device, in memory and in the store, so the next keys_claim_body()
// asks for a new one.
void OlmMachine::drop_sessions_with(const DeviceKeys& device) {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->olm.find(device.curve25519);
  if (it == impl_->olm.end()) return;
  // Stored copies are removed first because their keys are built from the session ids, which are
  // gone after the erase.
  for (const auto& s : it->second) impl_->remove(kOlm, device.curve25519 + "|" + s.session.id());
  impl_->olm.erase(it);
}

}  // namespace mxc::crypto
