// The crypto machine of one device: its Olm account (identity, one-time and fallback keys), the
// devices of tracked users with their checked keys, Olm sessions for to-device encryption, and
// Megolm sessions for rooms (outbound with rotation, inbound with replay protection). It does
// no I/O: it builds request bodies, reads answers and sync sections, and records every change
// to its state as store writes (`take_changes`), which the caller commits with the sync token
// that produced them. Thread-safe: every call takes the machine's lock.
//
// Supported: m.olm.v1.curve25519-aes-sha2 (to-device) and m.megolm.v1.aes-sha2 (rooms).
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "mxc/crypto/signing.hpp"
#include "mxc/types/event.hpp"

namespace mxc::crypto {

inline constexpr std::string_view kOlmAlgorithm = "m.olm.v1.curve25519-aes-sha2";
inline constexpr std::string_view kMegolmAlgorithm = "m.megolm.v1.aes-sha2";

// The kind of the replay records of decrypted Megolm messages (key "session id|index", value
// {"event_id":...}). A record is written once, when its index is first decrypted, and is never
// changed or removed; losing the latest of them in a crash costs no key (see CryptoStore::save).
inline constexpr std::string_view kReplayRecordKind = "megolm_seen";

// Store writes: (kind, key) -> value, or nullopt to delete. Values are JSON texts.
struct StoreChanges {
  std::map<std::pair<std::string, std::string>, std::optional<std::string>> items;
  bool empty() const { return items.empty(); }
  void merge(StoreChanges other);
};

// One stored item, as the machine is loaded from them.
struct StoredItem {
  std::string kind, key, value;
};

// A device as /keys/query gave it, its self-signature checked.
struct DeviceKeys {
  std::string user_id, device_id;
  std::string curve25519, ed25519;
  std::vector<std::string> algorithms;
  std::optional<std::string> display_name;
  base::json::Value json;
};

enum class ToDeviceKind { Decrypted, Plain, Undecryptable, Invalid };

struct ToDeviceEvent {
  ToDeviceKind kind = ToDeviceKind::Plain;
  // Decrypted: {sender, type, content} of the plaintext. Otherwise the event as received.
  Event event;
  // The known device of the sender that has the message's identity key (proven by decryption,
  // and matching the signing key the plaintext names, when decrypted; only claimed otherwise);
  // unset when no known device has that key. When decrypted, also the device whose self-signed
  // keys the plaintext carries, once they match the message's keys (a new device whose keys
  // have not been fetched yet).
  std::optional<std::string> sender_device;
  std::optional<std::string> sender_key;
  std::string error;
};

// A Megolm session that arrived (by m.room_key, a forwarded key or a backup).
struct RoomKeyInfo {
  std::string room_id, session_id, sender_key;
};

struct DecryptedRoomEvent {
  // type and content from the plaintext; event_id, sender, origin_server_ts, room_id and
  // unsigned from the encrypted event; the content's m.relates_to kept when the plaintext has
  // none.
  Event event;
  std::string sender_key;
  std::optional<std::string> sender_device;
  // The session came from the sender's own device over Olm (not a forwarded key or a backup)
  // and that device's keys are known and match.
  bool authenticated = false;
  std::string session_id;
  std::uint32_t message_index = 0;
};

enum class DecryptErrorCode {
  UnsupportedAlgorithm,
  MissingSession,
  UnknownIndex,
  Replay,
  Invalid,
};

struct DecryptError {
  DecryptErrorCode code = DecryptErrorCode::Invalid;
  std::string message;
  std::string session_id;
};

// Megolm rotation settings of a room (from m.room.encryption).
struct RotationSettings {
  std::uint64_t period_ms = 7ull * 24 * 3600 * 1000;
  std::uint64_t period_msgs = 100;
};

// A session to back up: its data in the form the backup stores (before encryption).
struct BackupSession {
  std::string room_id, session_id;
  std::uint32_t first_message_index = 0;
  std::uint32_t forwarded_count = 0;
  bool is_verified = false;
  base::json::Value session_data;
};

class OlmMachine {
 public:
  // A fresh account; `pickle_key` keeps libolm's pickles (the store encrypts them as well).
  static std::expected<std::unique_ptr<OlmMachine>, CryptoError> create(std::string user_id,
                                                                        std::string device_id,
                                                                        std::string pickle_key);
  // Whether the stored items hold an account (a load of them makes no new one).
  static bool holds_account(const std::vector<StoredItem>& items);
  // The state from the store; a new account when the items hold none.
  static std::expected<std::unique_ptr<OlmMachine>, CryptoError> load(
      std::string user_id, std::string device_id, std::string pickle_key,
      const std::vector<StoredItem>& items);
  ~OlmMachine();

  const std::string& user_id() const { return user_id_; }
  const std::string& device_id() const { return device_id_; }
  std::string curve25519_key() const;
  std::string ed25519_key() const;
  // The signed device keys of this device.
  base::json::Value device_keys() const;
  // Signs a JSON object with the device key (auth_data of a backup).
  std::expected<void, CryptoError> sign(base::json::Value& object) const;

  // Everything changed since the last call, to be committed.
  StoreChanges take_changes();

  // ---- keys ----
  // The /keys/upload body when something is due: the device keys until they are uploaded,
  // one-time keys up to half of what the account can hold, a fallback key when none is unused.
  std::expected<std::optional<base::json::Value>, CryptoError> keys_for_upload();
  // After a successful upload of `body`.
  void mark_keys_uploaded(const base::json::Value& body, const base::json::Value& response);
  // device_one_time_keys_count and device_unused_fallback_key_types from sync.
  void update_key_counts(const std::map<std::string, std::uint64_t>& counts,
                         const std::optional<std::vector<std::string>>& fallback_types);
  bool device_keys_uploaded() const;

  // ---- devices ----
  // Starts tracking these users (their device lists are fetched next).
  void track_users(const std::vector<std::string>& users);
  void receive_device_list_changes(const std::vector<std::string>& changed,
                                   const std::vector<std::string>& left);
  // Tracked users whose device list is out of date.
  std::vector<std::string> users_for_key_query() const;
  // Reads a /keys/query answer for `users`: every device's keys must be signed by the device
  // itself, name that user and device, and keep the identity keys the device had before. A
  // room's outbound session that went to a device no longer listed (or listed with other keys)
  // is retired: the room's next message starts a new one.
  void receive_keys_query(const std::vector<std::string>& users, const base::json::Value& response);
  std::vector<DeviceKeys> devices_of(const std::string& user_id) const;
  std::optional<DeviceKeys> device(const std::string& user_id, const std::string& device_id) const;
  bool is_tracked(const std::string& user_id) const;

  // ---- Olm ----
  // The /keys/claim body for the devices that have no Olm session; nullopt when none is needed.
  std::optional<base::json::Value> keys_claim_body(const std::vector<DeviceKeys>& devices) const;
  // Creates outbound sessions from a /keys/claim answer (each key's signature checked).
  void receive_keys_claim(const base::json::Value& response);
  // An m.room.encrypted to-device content for one device.
  std::expected<base::json::Value, CryptoError> encrypt_to_device(const DeviceKeys& device,
                                                                  std::string_view type,
                                                                  const base::json::Value& content);
  // The same for a content given as JSON text, which goes into the plaintext as written (its
  // keys keep their order); refused unless the text is one JSON object.
  std::expected<base::json::Value, CryptoError> encrypt_to_device_text(
      const DeviceKeys& device, std::string_view type, std::string_view content_json);
  // The plaintext encrypt_to_device_text seals for this device.
  std::expected<std::string, CryptoError> to_device_plaintext(const DeviceKeys& device,
                                                              std::string_view type,
                                                              std::string_view content_json) const;
  // Decrypts and classifies sync's to-device events; room keys they carry become inbound
  // sessions (listed in `keys`).
  std::vector<ToDeviceEvent> receive_to_device(const std::vector<Event>& events,
                                               std::vector<RoomKeyInfo>& keys);
  // Devices whose Olm session broke: a new session is to be made and an m.dummy sent over it.
  std::vector<DeviceKeys> take_wedged_devices();
  // Forgets the Olm sessions with this device, so that the next message makes a new one.
  void drop_sessions_with(const DeviceKeys& device);

  // ---- Megolm ----
  // Whether the room's outbound session may go on being used for `members` (user ids that
  // are to read the next message): not past its age or message count, shared only with users
  // who still are members, and not retired by a device of theirs that left.
  void rotate_if_needed(const std::string& room_id, const RotationSettings& settings,
                        const std::set<std::string>& members, std::uint64_t now_ms);
  // Ends the room's outbound session (a member left).
  void discard_outbound(const std::string& room_id);
  // The devices of `devices` that the room's current outbound session has not been shared
  // with; creates the session when there is none or it is retired.
  std::expected<std::vector<DeviceKeys>, CryptoError> devices_to_share_with(
      const std::string& room_id, const std::vector<DeviceKeys>& devices, std::uint64_t now_ms);
  // The m.room_key content of the room's outbound session.
  std::expected<base::json::Value, CryptoError> room_key_content(const std::string& room_id) const;
  void mark_shared(const std::string& room_id, const std::vector<DeviceKeys>& devices);
  // Encrypts an event for the room with its outbound session (which must exist and be shared).
  std::expected<base::json::Value, CryptoError> encrypt_room_event(
      const std::string& room_id, std::string_view type, const base::json::Value& content);
  std::optional<std::string> outbound_session_id(const std::string& room_id) const;

  // Decrypts an m.room.encrypted event of the room.
  std::expected<DecryptedRoomEvent, DecryptError> decrypt_room_event(const std::string& room_id,
                                                                     const Event& event);
  bool has_inbound_session(const std::string& room_id, const std::string& session_id) const;

  // ---- backup ----
  // Sessions not yet in the backup (at most `limit`).
  std::vector<BackupSession> sessions_to_back_up(std::size_t limit) const;
  void mark_backed_up(const std::vector<BackupSession>& sessions);
  // All sessions are to be backed up again (a new backup version).
  void reset_backup_state();
  // Imports session data from a backup; returns the key when it is new or better than the one
  // held.
  std::optional<RoomKeyInfo> import_backup_session(const std::string& room_id,
                                                   const std::string& session_id,
                                                   const base::json::Value& session_data);
  // Kept across restarts next to the sessions: the backup's version and key.
  void set_backup_info(std::optional<base::json::Value> info);
  std::optional<base::json::Value> backup_info() const;

  struct Impl;

 private:
  explicit OlmMachine(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  std::string user_id_, device_id_;
};

}  // namespace mxc::crypto
