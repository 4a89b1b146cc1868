// What the client's sync, encrypted upload and key backup calls answer with.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/base/base_client.hpp"
#include "mxc/crypto/machine.hpp"
#include "mxc/types/sync.hpp"

namespace mxc {

// What became of one m.room.encrypted timeline event of a sync response. A decrypted event
// stands in the response in its decrypted form; an undecryptable one stays as it came.
struct RoomEventDecryption {
  std::string room_id, event_id;
  bool decrypted = false;
  std::optional<crypto::DecryptError> error;
  std::string session_id;
  std::optional<std::string> sender_device;
  bool authenticated = false;
};

// An event reported undecryptable before, readable now that its key arrived.
struct LateDecryption {
  std::string room_id;
  crypto::DecryptedRoomEvent event;
};

struct SyncResult {
  SyncResponse response;
  SyncChanges changes;
  // The response's to-device events, decrypted where they were encrypted.
  std::vector<crypto::ToDeviceEvent> to_device;
  std::vector<RoomEventDecryption> decryption;
  std::vector<LateDecryption> late_decryptions;
};

// EncryptedEvent (the type and content of an event for an encrypted room, to be sent as it
// stands) comes with mxc/send_queue/send_queue.hpp.

struct EncryptedUpload {
  api::MediaUpload upload;
  // The EncryptedFile object for the message's `file` (with its `url`).
  base::json::Value file;
};

struct RestoredKeys {
  std::size_t imported = 0;
  std::vector<LateDecryption> late_decryptions;
};

}  // namespace mxc
