// The send queue: messages typed by the user wait here, one queue per room and stored, until the
// homeserver has them, so that nothing typed before a crash or a restart is lost. Each request
// keeps its transaction id across retries, so that a repeated PUT /send never makes a second
// event. Attachments are uploaded first, then their event is sent. Timelines show the waiting
// requests as local echoes; everyone can follow the client-wide broadcast of changes.
//
// Sending: requests of one room go out one at a time, in queue order. Network failures, 5xx and
// 429 answers are retried with back-off on the queue's clock (429 after the server's delay) for
// as long as they last: they use up no attempts. A failure that may pass but need not (an answer
// that could not be read, a store that failed) gets `max_attempts`; when those are used up the
// room's queue is disabled and a recoverable SendError is announced, the request staying first
// in line for when the queue is enabled again. Any other failure parks the request (shown as
// failed, skipped by the queue) until it is retried by hand or aborted. Into an encrypted room nothing goes out in the clear: without an encryptor, sending
// there is an unrecoverable failure; a room whose state the store may not have yet is asked of
// the server once.
//
// As everywhere, make a task in a statement of its own and then await it
// (`auto t = queue.send(...); co_await std::move(t);`; see "Coroutines and GCC 12" in
// docs/conventions.md).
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
#include "mxc/send_queue/send_handle.hpp"
#include "mxc/send_queue/send_queue_options.hpp"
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
  // hand or, when `resumable` (its failure passes by itself, as an unreachable server comes
  // back), until resume_parked(). False when the request is not waiting (sent, aborted, or
  // under way).
  base::Task<std::expected<bool, Error>> park(RoomId room, std::string transaction_id,
                                              std::string message, bool resumable = false);
  // Sends every request set aside as resumable again, in queue order, as a retry by hand would;
  // a room whose queue is disabled sends once it is enabled. Answers how many were resumed.
  base::Task<std::expected<std::size_t, Error>> resume_parked();
  // Whether a request is set aside as resumable; cheap, for callers that ask often.
  bool has_resumable() const;
  // The server answers again: requests waiting out a back-off are tried now.
  void retry_now();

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
