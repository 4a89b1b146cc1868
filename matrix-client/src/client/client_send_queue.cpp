// The client's send queue: the queue sends through the client's own requests, which it reaches
// through a weak reference, so that a queue still at work never keeps a dropped client alive.
#include "mxc/client/client.hpp"

namespace mxc {
namespace {

using base::json::Value;

// As a cancelled request: the queue keeps the request as it is.
Error client_gone() {
  Error e = Error::make(ErrorKind::Transport, "the client is gone");
  e.transport = TransportKind::Cancelled;
  return e;
}

base::Task<std::expected<std::string, Error>> send_event_via(std::weak_ptr<Client> weak,
                                                             std::string room_id,
                                                             std::string event_type, Value content,
                                                             std::string txn) {
  auto client = weak.lock();
  if (!client) co_return std::unexpected(client_gone());
  auto sending = client->send_raw(std::move(room_id), std::move(event_type), std::move(content),
                                  std::move(txn));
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
  auto info = client->room(room_id);
  // Encryption once on is never off again; a room's missing encryption is only believed once
  // the server said so, or when the store has the room's synced state.
  if (info && info->is_encrypted()) co_return true;
  if (info && !ask_server) co_return false;
  auto asking = client->get_state_event(room_id, "m.room.encryption", "");
  auto r = co_await std::move(asking);
  if (r) co_return true;
  if (r.error().status == 404 && r.error().is("M_NOT_FOUND")) co_return false;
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

}  // namespace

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
  auto queue = std::make_shared<SendQueue>(executor_, std::move(store),
                                           transport_of(weak_from_this()), options);
  std::lock_guard lock(mu_);
  send_queue_ = std::move(queue);
}

}  // namespace mxc
