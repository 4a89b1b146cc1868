#pragma once
// End-to-end encryption state of the homeserver: device keys, one-time and fallback keys, when
// each user's devices last changed, and server-side key backups. Guarded by the core's mutex
// like the rest of the state.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/json/value.hpp"

namespace testkit::hs {

class Core;
struct Caller;

struct FallbackKey {
  std::string key_id;  // "signed_curve25519:AAAAAQ"
  base::json::Value key;
  bool used = false;
};

struct BackupVersion {
  std::string algorithm;
  base::json::Value auth_data;
  // room -> session -> KeyBackupData
  std::map<std::string, std::map<std::string, base::json::Value>> sessions;
  std::uint64_t etag = 0;
};

struct UserBackups {
  std::map<std::uint64_t, BackupVersion> versions;  // deleted ones are removed
  std::uint64_t next = 1;
};

struct E2eeState {
  using DeviceKey = std::pair<std::string, std::string>;  // user, device
  std::map<DeviceKey, base::json::Value> device_keys;
  std::map<DeviceKey, std::map<std::string, base::json::Value>> one_time_keys;  // "alg:id" -> key
  std::map<DeviceKey, std::map<std::string, FallbackKey>> fallback_keys;        // alg -> key
  std::map<std::string, std::uint64_t> changed_at;  // user -> stream position of the change
  std::map<std::string, UserBackups> backups;
};

// Adds device_lists, device_one_time_keys_count and device_unused_fallback_key_types to a sync
// answer for the caller; sets `has_news` when a device list changed.
void add_e2ee_sync_sections_locked(Core& core, const Caller& caller,
                                   std::optional<std::uint64_t> since, base::json::Value& answer,
                                   bool& has_news);
// The state as saved with the rest (state.json), and read back.
base::json::Value e2ee_to_value(const E2eeState& state);
E2eeState e2ee_from_value(const base::json::Value& value);

// A device was deleted: its keys go, and its user's device list changed.
void forget_device_keys_locked(Core& core, const std::string& user_id,
                               const std::string& device_id);

}  // namespace testkit::hs
