// The client's send queue: the queue sends through the client's own requests, which it reaches
// through a weak reference, so that a queue still at work never keeps a dropped client alive.
#include "mxc/client/client.hpp"

#include "client/client_support.hpp"
#include "client_crypto.hpp"
#include "mxc/crypto/attachments.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "mxc/types/not_found.hpp"
#include "runtime/blocking_job.hpp"

namespace mxc {
namespace {

using base::json::Value;

// As a cancelled request: the queue keeps the request as it is.
Error client_gone() {
  Error e = Error::make(ErrorKind::Transport, "the client is gone");
  e.transport = TransportKind::Cancelled;
  return e;
}

// The queue keeps room ids as text in its store; they are read back as ids here.
std::expected<RoomId, Error> stored_room(std::string_view room_id) {
  auto id = RoomId::parse(room_id);
  if (!id) {
    return std::unexpected(Error::make(
        ErrorKind::InvalidInput, std::string("invalid room id: ") + std::string(text(id.error()))));
  }
  return std::move(*id);
}

base::Task<std::expected<std::string, Error>> send_event_via(std::weak_ptr<Client> weak,
                                                             std::string room_id,
                                                             std::string event_type, Value content,
                                                             std::string txn) {
  auto client = weak.lock();
  if (!client) co_return std::unexpected(client_gone());
  auto room = stored_room(room_id);
  if (!room) co_return std::unexpected(std::move(room.error()));
  auto sending =
      client->send_raw(std::move(*room), std::move(event_type), std::move(content), std::move(txn));
  co_return co_await std::move(sending);
}

base::Task<std::expected<std::string, Error>> upload_via(std::weak_ptr<Client> weak,
                                                         std::string content_type,
                                                         std::string bytes,
                                                         std::optional<std::string> filename,
                                                         UploadProgressFn progress) {
  auto client = weak.lock();
  if (!client) co_return std::unexpected(client_gone());
  auto uploading = client->upload(std::move(content_type), std::move(bytes), std::move(filename),
                                  progress ? &progress : nullptr);
  auto r = co_await std::move(uploading);
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::move(r->content_uri);
}

base::Task<std::expected<bool, Error>> is_encrypted_via(std::weak_ptr<Client> weak,
                                                        std::string room_id, bool ask_server) {
  auto client = weak.lock();
  if (!client) co_return std::unexpected(client_gone());
  auto room = stored_room(room_id);
  if (!room) co_return std::unexpected(std::move(room.error()));
  auto info = client->room(*room);
  // Encryption once on is never off again; a room's missing encryption is only believed once
  // the server said so, or when the store has the room's synced state.
  if (info && info->is_encrypted()) co_return true;
  if (info && !ask_server) co_return false;
  auto asking = client->get_state_event(std::move(*room), "m.room.encryption", "");
  auto r = co_await std::move(asking);
  if (r) co_return true;
  if (is_not_found(r.error())) co_return false;
  co_return std::unexpected(std::move(r.error()));
}

SendQueueTransport transport_of(std::weak_ptr<Client> weak) {
  SendQueueTransport t;
  t.send_event = [weak](std::string room_id, std::string event_type, Value content,
                        std::string txn) {
    return send_event_via(weak, std::move(room_id), std::move(event_type), std::move(content),
                          std::move(txn));
  };
  t.upload = [weak](std::string content_type, std::string bytes,
                    std::optional<std::string> filename, UploadProgressFn progress) {
    return upload_via(weak, std::move(content_type), std::move(bytes), std::move(filename),
                      std::move(progress));
  };
  t.is_encrypted = [weak](std::string room_id, bool ask_server) {
    return is_encrypted_via(weak, std::move(room_id), ask_server);
  };
  return t;
}

// Encrypts for the queue through the client's end-to-end encryption: room events with the room's
// Megolm session (shared with the members' devices as needed), attachments with a fresh key.
class ClientEncryptor final : public RoomEventEncryptor {
 public:
  explicit ClientEncryptor(std::weak_ptr<Client> client) : client_(std::move(client)) {}

  base::Task<std::expected<EncryptedEvent, Error>> encrypt(std::string room_id,
                                                           std::string event_type,
                                                           Value content) override {
    auto client = client_.lock();
    if (!client) co_return std::unexpected(client_gone());
    auto room = stored_room(room_id);
    if (!room) co_return std::unexpected(std::move(room.error()));
    auto encrypting =
        client->encrypt_room_event(std::move(*room), std::move(event_type), std::move(content));
    co_return co_await std::move(encrypting);
  }

  base::Task<std::expected<EncryptedAttachment, Error>> encrypt_attachment(
      std::string plaintext) override {
    auto job = [plaintext = std::move(plaintext)] { return crypto::encrypt_attachment(plaintext); };
    auto job_task = blocking_job(std::move(job));
    auto enc = co_await std::move(job_task);
    if (!enc) {
      co_return std::unexpected(crypto_error("encrypting the attachment failed", enc.error()));
    }
    co_return EncryptedAttachment{std::move(enc->ciphertext), std::move(enc->file)};
  }

 private:
  std::weak_ptr<Client> client_;
};

}  // namespace

void Client::install_send_queue_encryptor() {
  send_queue().set_encryptor(std::make_shared<ClientEncryptor>(weak_from_this()));
}

SendQueue& Client::send_queue() {
  std::lock_guard lock(mu_);
  if (!send_queue_) {
    auto memory = store::SendQueueStore::open_in_memory();
    // An in-memory SQLite database only fails to open when memory is exhausted.
    if (!memory) std::abort();
    send_queue_ =
        std::make_shared<SendQueue>(executor_, std::move(*memory), transport_of(weak_from_this()));
  }
  return *send_queue_;
}

void Client::use_send_queue_store(std::shared_ptr<store::SendQueueStore> store,
                                  SendQueueOptions options) {
  auto recovery = store ? store->recovery() : std::nullopt;
  auto queue = std::make_shared<SendQueue>(executor_, std::move(store),
                                           transport_of(weak_from_this()), options);
  std::lock_guard lock(mu_);
  send_queue_ = std::move(queue);
  send_queue_recovery_ = std::move(recovery);
}

std::optional<store::SendQueueRecovery> Client::send_queue_recovery() const {
  std::lock_guard lock(mu_);
  return send_queue_recovery_;
}

}  // namespace mxc
