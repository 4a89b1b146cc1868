// The Megolm half of the crypto machine: outbound sessions with rotation and sharing, inbound
// sessions with replay protection, and their export to and import from a key backup.

#include <fmt/format.h>

#include <algorithm>

#include "machine_impl.hpp"
#include "mxc/types/event.hpp"
#include "mxc/types/ids.hpp"

namespace mxc::crypto {

// ---- Megolm ----

void OlmMachine::rotate_if_needed(const std::string& room_id, const RotationSettings& settings,
                                  const std::set<std::string>& members, std::uint64_t now_ms) {
  // Only drops the session, in memory and in the store, and leaves making the next one to
  // devices_to_share_with. A room without a session has nothing to rotate.
  std::lock_guard lock(impl_->mu);
  auto it = impl_->outbound.find(room_id);
  if (it == impl_->outbound.end()) return;
  const Outbound& out = it->second;
  // The max turns a period_msgs of 0 into 1, so a fresh session with count 0 isn't expired by
  // count before it has encrypted anything. With period_msgs 100, the session goes once count
  // reaches 100. The age test is inclusive too: created at 1000 with a period of 500, it expires
  // at 1500.
  bool expired = out.count >= std::max<std::uint64_t>(1, settings.period_msgs) ||
                 now_ms >= out.created_ms + settings.period_ms;
  // The keys of shared are (user, device) pairs and only the user half is compared. Somebody who
  // holds the key but is no longer a member forces a new session, since the old key would also
  // open later messages.
  bool someone_left = std::any_of(out.shared.begin(), out.shared.end(),
                                  [&](const auto& p) { return !members.contains(p.first.first); });
  if (expired || someone_left || out.retired) {
    // out refers into the map entry, so it must not be used after the erase.
    impl_->remove(kOutbound, room_id);
    impl_->outbound.erase(it);
  }
}

void OlmMachine::discard_outbound(const std::string& room_id) {
  std::lock_guard lock(impl_->mu);
  // The stored record is removed only when a session was in memory, so a repeated call does
  // nothing.
  if (impl_->outbound.erase(room_id) > 0) impl_->remove(kOutbound, room_id);
}

std::expected<std::vector<DeviceKeys>, CryptoError> OlmMachine::devices_to_share_with(
    const std::string& room_id, const std::vector<DeviceKeys>& devices, std::uint64_t now_ms) {
  std::lock_guard lock(impl_->mu);
  Impl& m = *impl_;
  // A retired session counts as absent here: it gets replaced before anyone is asked to share it.
  // The new session has its own shared map, which decides who still needs the key.
  if (auto it = m.outbound.find(room_id); it == m.outbound.end() || it->second.retired) {
    if (auto r = m.new_outbound(room_id, now_ms); !r) return std::unexpected(r.error());
  }
  // Looked up again because new_outbound may have just created the entry; at() relies on it being
  // filed under room_id.
  const Outbound& out = m.outbound.at(room_id);
  std::vector<DeviceKeys> todo;
  for (const auto& d : devices) {
    // The sending device itself is skipped, while other devices of the same user do get the key.
    if (d.user_id == m.user_id && d.device_id == m.device_id) continue;
    if (!out.shared.contains({d.user_id, d.device_id})) todo.push_back(d);
  }
  return todo;
}

// Must run after devices_to_share_with, which creates the session; without one it returns an
// error. The session key is exported at the current message index, so a device that gets it after
// three messages can read from index 3 on, but not 0 to 2.
std::expected<Value, CryptoError> OlmMachine::room_key_content(const std::string& room_id) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->outbound.find(room_id);
  if (it == impl_->outbound.end()) return std::unexpected(CryptoError{"no outbound session"});
  return Value::object({{"algorithm", kMegolmAlgorithm},
                        {"room_id", room_id},
                        {"session_id", it->second.session.id()},
                        {"session_key", it->second.session.session_key()}});
}

// Devices recorded here are left out by devices_to_share_with for as long as this session lasts,
// so call it once the key has been sent to them. A repeated device only has its curve25519 key
// overwritten.
void OlmMachine::mark_shared(const std::string& room_id, const std::vector<DeviceKeys>& devices) {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->outbound.find(room_id);
  if (it == impl_->outbound.end()) return;
  for (const auto& d : devices) {
    it->second.shared.insert_or_assign(std::pair{d.user_id, d.device_id}, d.curve25519);
  }
  impl_->save_outbound(room_id, it->second);
}

std::optional<std::string> OlmMachine::outbound_session_id(const std::string& room_id) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->outbound.find(room_id);
  if (it == impl_->outbound.end()) return std::nullopt;
  return it->second.session.id();
}

// Neither creates nor rotates a session. The caller is expected to run rotate_if_needed, then
// share the key through devices_to_share_with, room_key_content and mark_shared, before coming
// here.
std::expected<Value, CryptoError> OlmMachine::encrypt_room_event(const std::string& room_id,
                                                                 std::string_view type,
                                                                 const Value& content) {
  std::lock_guard lock(impl_->mu);
  Impl& m = *impl_;
  auto it = m.outbound.find(room_id);
  if (it == m.outbound.end()) return std::unexpected(CryptoError{"no outbound session"});
  // The room id goes inside the ciphertext, where the server can't alter it; decrypt_room_event
  // compares it with the room the event arrived in.
  Value payload =
      Value::object({{"type", std::string(type)}, {"content", content}, {"room_id", room_id}});
  auto ct = it->second.session.encrypt(payload.to_string());
  if (!ct) return std::unexpected(ct.error());
  ++it->second.count;
  // Encrypting moved the ratchet on, so the new state is saved before the ciphertext leaves.
  // Restoring an older state would reuse a message index, which receivers report as a replay.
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

// Checks run from cheap to costly: algorithm, fields, session lookup, sender key, decryption,
// replay, then the plaintext itself. A MissingSession error means the key may still arrive, so the
// same event can be tried again later.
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
  // The sender_key field is optional in the event. When present, it must agree with the key stored
  // with the session; the result takes its sender_key from the session, not from the event.
  if (auto sk = str(content, "sender_key"); !sk.empty() && sk != in.sender_key) {
    return fail(DecryptErrorCode::Invalid, "the event names another sender key than its session");
  }
  auto plain = in.session.decrypt(ciphertext);
  if (!plain) {
    // The code is told apart by its text: the olm wrapper keeps libolm's error name in the
    // message. Changing that wording would turn UnknownIndex into Invalid.
    bool unknown = plain.error().message.find("UNKNOWN_MESSAGE_INDEX") != std::string::npos;
    return fail(unknown ? DecryptErrorCode::UnknownIndex : DecryptErrorCode::Invalid,
                plain.error().message);
  }
  std::string event_id(event.event_id().value_or(""));
  auto& seen = m.seen[session_id];
  // A message index belongs to one event. If index 5 was first seen with event A, decrypting A
  // again passes, but event B with index 5 is a replay.
  if (auto s = seen.find(plain->message_index); s != seen.end()) {
    if (s->second != event_id) {
      return fail(DecryptErrorCode::Replay,
                  fmt::format("message index {} of the session was used by another event",
                              plain->message_index));
    }
  } else {
    seen.emplace(plain->message_index, event_id);
    // Also written to the store, under a key such as "<session id>|5", beside the in-memory map.
    m.put(kSeen, session_id + "|" + std::to_string(plain->message_index),
          Value::object({{"event_id", event_id}}));
  }
  bool duplicate_key = false;
  auto p = parse_event_text(plain->text, duplicate_key);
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
  // The own device is recognised by the account's key, without needing an entry in the device
  // list.
  if (sender == m.user_id && in.sender_key == m.account.curve25519()) {
    out.sender_device = m.device_id;
    out.authenticated = in.authenticated;
  } else if (device) {
    out.sender_device = device->device_id;
    // Finding the device by its curve25519 key isn't enough: its ed25519 key must also equal the
    // one that came with the session, and the session itself must be authenticated. With no device
    // found, sender_device and authenticated keep their defaults.
    out.authenticated = in.authenticated && device->ed25519 == in.signing_key;
  }
  // The outer event stays the base, so fields such as sender and event id survive; only type and
  // content are replaced by the decrypted ones.
  Value json = event.json();
  json.set("type", str(*p, "type"));
  Value inner = *obj(*p, "content");
  // A relation inside the ciphertext wins over the readable copy outside, which is used only when
  // the plaintext has none.
  if (!inner.find("m.relates_to")) {
    if (const Value* rel = content.find("m.relates_to")) inner.set("m.relates_to", *rel);
  }
  json.set("content", std::move(inner));
  out.event = Event(std::move(json));
  out.event.set_duplicate_key(duplicate_key || event.has_duplicate_key());
  return out;
}

bool OlmMachine::has_inbound_session(const std::string& room_id,
                                     const std::string& session_id) const {
  // True says only that a session is held; its first known index may still lie beyond a given
  // message.
  std::lock_guard lock(impl_->mu);
  return impl_->inbound.contains(inbound_key(room_id, session_id));
}

// ---- backup ----

std::vector<BackupSession> OlmMachine::sessions_to_back_up(std::size_t limit) const {
  // Sessions stay candidates until mark_backed_up is called for them, so calling this again
  // without it returns the same ones. A limit of 0 gives an empty list.
  std::lock_guard lock(impl_->mu);
  std::vector<BackupSession> out;
  for (const auto& [key, in] : impl_->inbound) {
    if (in.backed_up) continue;
    if (out.size() >= limit) break;
    // Exporting at the first known index keeps every message this copy can read. A session that
    // fails to export is skipped and remains unmarked.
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
    // A session that has gone since the upload began is passed over.
    if (it == impl_->inbound.end()) continue;
    it->second.backed_up = true;
    impl_->save_inbound(key, it->second);
  }
}

// Makes the sessions candidates for sessions_to_back_up again, as a different backup requires.
// Only entries whose flag changes are saved.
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
  // The id is derived from the key material, so this comparison catches data filed under the wrong
  // session.
  if (!s || s->id() != session_id) return std::nullopt;
  const Value* claimed = obj(data, "sender_claimed_keys");
  std::uint32_t chain = 0;
  // Each entry in the chain is one forwarding step, so its length becomes the count: two entries
  // give 2, while a missing or non-array chain gives 0.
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
  // Copied out first, because in is moved into add_inbound on the next line.
  std::string sender_key = in.sender_key;
  // A refusal by add_inbound is reported like bad data, so a returned RoomKeyInfo means the
  // session was added.
  if (!impl_->add_inbound(room_id, std::move(in))) return std::nullopt;
  return RoomKeyInfo{room_id, session_id, sender_key};
}

void OlmMachine::set_backup_info(std::optional<Value> info) {
  std::lock_guard lock(impl_->mu);
  // Memory and store change together under the lock; an empty optional clears both.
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
