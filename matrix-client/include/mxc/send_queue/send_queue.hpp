// The send queue: messages typed by the user wait here, one queue per room and stored, until the
// homeserver has them, so that nothing typed before a crash or a restart is lost. Each request
// keeps its transaction id across retries, so that a repeated PUT /send never makes a second
// event. Attachments are uploaded first, then their event is sent. Timelines show the waiting
// requests as local echoes; everyone can follow the client-wide broadcast of changes.
//
// Sending: requests of one room go out one at a time, in queue order. Network failures, 5xx and
// 429 answers are retried with back-off on the queue's clock (429 after the server's delay);
// when the attempts are used up the room's queue is disabled and a recoverable SendError is
// announced, the request staying first in line for when the queue is enabled again. Any other
// failure parks the request (shown as failed, skipped by the queue) until it is retried by hand
// or aborted. Into an encrypted room nothing goes out in the clear: without an encryptor, sending
// there is an unrecoverable failure.
#pragma once

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/json/value.hpp"
#include "base/runtime/broadcast.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/task.hpp"
#include "mxc/store/send_queue_store.hpp"
#include "mxc/types/error.hpp"
#include "mxc/types/ids.hpp"

namespace mxc {

// ---- the seam to end-to-end encryption ----

struct EncryptedEvent {
  std::string type;  // m.room.encrypted
  base::json::Value content;
};

struct EncryptedAttachment {
  std::string ciphertext;
  // The EncryptedFile object without its "url" (key, iv, hashes, v), which the queue adds once
  // the ciphertext is uploaded.
  base::json::Value file;
};

// What the queue calls before anything goes into an encrypted room.
class RoomEventEncryptor {
 public:
  virtual ~RoomEventEncryptor() = default;
  virtual base::Task<std::expected<EncryptedEvent, Error>> encrypt(std::string room_id,
                                                                   std::string event_type,
                                                                   base::json::Value content) = 0;
  virtual base::Task<std::expected<EncryptedAttachment, Error>> encrypt_attachment(
      std::string plaintext) = 0;
};

// ---- what the queue needs of the network ----

using UploadProgressFn = std::function<void(std::uint64_t sent, std::uint64_t total)>;

struct SendQueueTransport {
  // PUT /rooms/{room}/send/{type}/{txn}: the event id.
  std::function<base::Task<std::expected<std::string, Error>>(
      std::string room_id, std::string event_type, base::json::Value content, std::string txn)>
      send_event;
  // POST /media/v3/upload: the content URI.
  std::function<base::Task<std::expected<std::string, Error>>(
      std::string content_type, std::string bytes, std::optional<std::string> filename,
      UploadProgressFn progress)>
      upload;
  // Whether the room is encrypted. `ask_server`: the store's answer is not trusted yet (the
  // room's state may not have been synced), so the server is asked.
  std::function<base::Task<std::expected<bool, Error>>(std::string room_id, bool ask_server)>
      is_encrypted;
};

// ---- local echoes ----

struct EchoNotSentYet {};
struct EchoSendFailed {
  Error error;
  bool recoverable = false;
};
struct EchoSent {
  std::string event_id;
};
using EchoSendState = std::variant<EchoNotSentYet, EchoSendFailed, EchoSent>;

namespace detail {
struct SendQueueState;
}

// One queued request, for retrying, aborting or editing it while it waits. Copyable; outlives
// the queue harmlessly (its calls then fail).
class SendHandle {
 public:
  SendHandle() = default;
  const std::string& room_id() const { return room_id_; }
  const std::string& transaction_id() const { return transaction_id_; }
  // When it was queued, in milliseconds since the Unix epoch; unique within one queue.
  std::int64_t created_at() const { return created_at_; }

  // Drops the request. False when it is too late: already sent, or its PUT is under way.
  base::Task<std::expected<bool, Error>> abort() const;
  // Replaces the content to send. False when it is too late, as for abort().
  base::Task<std::expected<bool, Error>> edit(base::json::Value content) const;
  // Sends a parked or failed request again and enables its room's queue.
  base::Task<std::expected<void, Error>> retry() const;

  friend bool operator==(const SendHandle& a, const SendHandle& b) {
    return a.room_id_ == b.room_id_ && a.transaction_id_ == b.transaction_id_;
  }

 private:
  friend struct detail::SendQueueState;
  static base::Task<std::expected<bool, Error>> abort_request(SendHandle h);
  static base::Task<std::expected<bool, Error>> edit_request(SendHandle h,
                                                             base::json::Value content);
  static base::Task<std::expected<void, Error>> retry_request(SendHandle h);
  SendHandle(std::weak_ptr<detail::SendQueueState> queue, std::string room_id,
             std::string transaction_id, std::int64_t created_at)
      : queue_(std::move(queue)),
        room_id_(std::move(room_id)),
        transaction_id_(std::move(transaction_id)),
        created_at_(created_at) {}

  std::weak_ptr<detail::SendQueueState> queue_;
  std::string room_id_;
  std::string transaction_id_;
  std::int64_t created_at_ = 0;
};

struct LocalEcho {
  std::string room_id;
  std::string transaction_id;
  std::string event_type;
  // As it will be sent (the latest edit), without the attachment's source.
  base::json::Value content;
  std::optional<store::QueuedMedia> media;
  std::int64_t created_at = 0;
  EchoSendState state;
  SendHandle handle;
};

// ---- updates ----

struct NewLocalEvent {
  LocalEcho echo;
};
// A failed request is being sent again: its echo is "not sent yet" once more.
struct RetryEvent {
  std::string transaction_id;
};
struct SentEvent {
  std::string transaction_id;
  std::string event_id;
};
struct SendErrorUpdate {
  std::string transaction_id;
  Error error;
  bool recoverable = false;
};
struct CancelledLocalEvent {
  std::string transaction_id;
};
struct ReplacedLocalEvent {
  std::string transaction_id;
  base::json::Value content;
};
struct MediaUploadProgress {
  std::string transaction_id;
  std::uint64_t sent = 0;
  std::uint64_t total = 0;
};
using RoomSendQueueUpdate =
    std::variant<NewLocalEvent, RetryEvent, SentEvent, SendErrorUpdate, CancelledLocalEvent,
                 ReplacedLocalEvent, MediaUploadProgress>;

struct SendQueueUpdate {
  std::string room_id;
  RoomSendQueueUpdate update;
};

// ---- the queue ----

struct SendQueueOptions {
  base::Clock* clock = &base::SystemClock::instance();
  // Attempts of one step (upload or send) before a recoverable failure stops the room's queue.
  int max_attempts = 4;
  std::chrono::milliseconds initial_backoff{1000};
  std::chrono::milliseconds max_backoff{30'000};
  // A server's 429 delay is honoured up to this much.
  std::chrono::milliseconds max_retry_after{300'000};
  // Updates held for slow receivers before they are told they lagged.
  std::size_t broadcast_capacity = 256;
  // The largest attachment accepted.
  std::uint64_t max_attachment_size = 100ull * 1024 * 1024;
};

// An attachment for the queue to upload and then send as an event of `event_type` whose content
// is `content` with the attachment's "url" (or "file" when encrypted) added.
struct AttachmentRequest {
  std::string content_type;
  std::string bytes;
  std::optional<std::string> filename;
  std::string event_type = "m.room.message";
  base::json::Value content;
};

class SendQueue {
 public:
  SendQueue(asio::any_io_executor executor, std::shared_ptr<store::SendQueueStore> store,
            SendQueueTransport transport, SendQueueOptions options = {});
  ~SendQueue();
  SendQueue(const SendQueue&) = delete;
  SendQueue& operator=(const SendQueue&) = delete;

  // Reads the stored requests (once) and starts sending them. Called when a session starts.
  base::Task<std::expected<void, Error>> start();
  // Disables every room's queue, waits for nothing, and closes the store's connection.
  base::Task<void> pause();

  void set_encryptor(std::shared_ptr<RoomEventEncryptor> encryptor);

  // Every room's queue, and the setting rooms seen later start with.
  void set_enabled(bool enabled);
  bool is_enabled() const;
  void set_room_enabled(const RoomId& room, bool enabled);
  bool is_room_enabled(const RoomId& room) const;

  // Queues an event; once this returns, the request is stored.
  base::Task<std::expected<SendHandle, Error>> send(RoomId room, std::string event_type,
                                                    base::json::Value content);
  base::Task<std::expected<SendHandle, Error>> send_attachment(RoomId room,
                                                               AttachmentRequest attachment);

  // Sets a waiting request aside with `message` as its error: it is not sent until retried by
  // hand. False when the request is not waiting (sent, aborted, or under way).
  base::Task<std::expected<bool, Error>> park(RoomId room, std::string transaction_id,
                                              std::string message);

  // The client-wide updates from now on.
  base::broadcast::Receiver<SendQueueUpdate> subscribe() const;
  // The room's local echoes, oldest first, and the updates that follow them (nothing lost or
  // repeated in between). The receiver carries every room's updates.
  std::pair<std::vector<LocalEcho>, base::broadcast::Receiver<SendQueueUpdate>> subscribe_room(
      const RoomId& room) const;
  std::vector<LocalEcho> local_echoes(const RoomId& room) const;
  std::optional<SendHandle> handle(const RoomId& room, std::string_view transaction_id) const;

 private:
  std::shared_ptr<detail::SendQueueState> state_;
};

}  // namespace mxc
