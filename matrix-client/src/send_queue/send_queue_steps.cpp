// One step of a room's queue: uploading a request's media or sending it, and what its result
// makes of the stored request.
#include "send_queue_state.hpp"

#include "base/log/log.hpp"

namespace mxc::detail {
namespace {

using base::json::Value;

constexpr std::string_view kLog = "mxc::send_queue";

StepResult failed(Error e) {
  StepResult r;
  // A cancelled request (the queue or its client going away) is neither sent nor failed: it
  // stays queued as it is.
  if (e.transport == TransportKind::Cancelled) return r;
  r.kind = StepResult::Kind::Failed;
  r.recoverable = recoverable(e);
  r.error = std::move(e);
  return r;
}

StepResult unrecoverable(Error e) {
  StepResult r = failed(std::move(e));
  r.recoverable = false;
  return r;
}

}  // namespace

base::Task<StepResult> SendQueueState::upload_step(std::string room_id, QueuedRequest req) {
  const std::string txn = req.transaction_id;
  auto pending =
      on_store([room_id, txn](store::SendQueueStore& s) { return s.media_bytes(room_id, txn); });
  auto bytes = co_await std::move(pending);
  if (!bytes) co_return failed(std::move(bytes.error()));
  if (!*bytes) {
    co_return unrecoverable(Error::make(ErrorKind::Store, "the attachment's bytes are missing"));
  }
  auto self = shared_from_this();
  // A few updates per upload, not one per chunk, so that slow receivers keep up.
  auto last = std::make_shared<std::uint64_t>(0);
  UploadProgressFn progress = [self, room_id, txn, last](std::uint64_t sent, std::uint64_t total) {
    if (total == 0 || sent > total) return;
    if (sent != total && sent - *last < total / 20) return;
    *last = sent;
    std::lock_guard lock(self->mu);
    self->emit(room_id, MediaUploadProgress{txn, sent, total});
  };
  for (int attempt = 1;; ++attempt) {
    auto encrypted = co_await encryption_of(room_id);
    std::expected<std::string, Error> uri = std::unexpected(Error{});
    Value file;
    if (!encrypted) {
      uri = std::unexpected(std::move(encrypted.error()));
    } else if (*encrypted) {
      auto enc = current_encryptor();
      if (!enc) co_return unrecoverable(no_encryptor());
      auto sealing = enc->encrypt_attachment(**bytes);
      auto sealed = co_await std::move(sealing);
      if (!sealed) {
        // An encryptor's own failure (keys it could not fetch, say) is judged like the
        // request's.
        uri = std::unexpected(std::move(sealed.error()));
      } else {
        file = std::move(sealed->file);
        auto pending = transport.upload("application/octet-stream", std::move(sealed->ciphertext),
                                        std::nullopt, progress);
        uri = co_await std::move(pending);
      }
    } else {
      auto pending =
          transport.upload(req.media->content_type, **bytes, req.media->filename, progress);
      uri = co_await std::move(pending);
    }
    if (uri) {
      StepResult r;
      r.kind = StepResult::Kind::Done;
      if (*encrypted) {
        file.set("url", *uri);
        r.source = Value::object({{"file", std::move(file)}});
      } else {
        r.source = Value::object({{"url", *uri}});
      }
      co_return r;
    }
    if (uri.error().transport == TransportKind::Cancelled) co_return StepResult{};
    bool again = recoverable(uri.error());
    auto delay = retry_delay(uri.error(), again, attempt);
    if (!delay) co_return failed(std::move(uri.error()));
    auto waiting = back_off(*delay);
    co_await std::move(waiting);
    if (!still_wanted(room_id, txn)) co_return StepResult{};
  }
}

base::Task<StepResult> SendQueueState::send_step(std::string room_id, QueuedRequest req) {
  const std::string txn = req.transaction_id;
  Value content = req.content;
  if (req.media && req.media->source && req.media->source->as_object()) {
    for (const auto& m : *req.media->source->as_object()) content.set(m.key, m.value);
  }
  for (int attempt = 1;; ++attempt) {
    auto encrypted = co_await encryption_of(room_id);
    std::expected<std::string, Error> sent = std::unexpected(Error{});
    if (!encrypted) {
      sent = std::unexpected(std::move(encrypted.error()));
    } else if (*encrypted) {
      auto enc = current_encryptor();
      if (!enc) co_return unrecoverable(no_encryptor());
      auto sealing = enc->encrypt(room_id, req.event_type, content);
      auto sealed = co_await std::move(sealing);
      if (!sealed) {
        sent = std::unexpected(std::move(sealed.error()));
      } else {
        auto pending =
            transport.send_event(room_id, std::move(sealed->type), std::move(sealed->content), txn);
        sent = co_await std::move(pending);
      }
    } else {
      auto pending = transport.send_event(room_id, req.event_type, content, txn);
      sent = co_await std::move(pending);
    }
    if (sent) {
      StepResult r;
      r.kind = StepResult::Kind::Done;
      r.event_id = std::move(*sent);
      co_return r;
    }
    if (sent.error().transport == TransportKind::Cancelled) co_return StepResult{};
    bool again = recoverable(sent.error());
    auto delay = retry_delay(sent.error(), again, attempt);
    if (!delay) co_return failed(std::move(sent.error()));
    base::log::debug(kLog, "sending a queued event failed; retrying",
                     {{"room_id", room_id}, {"delay_ms", std::int64_t(delay->count())}});
    auto waiting = back_off(*delay);
    co_await std::move(waiting);
    // Once the PUT went out the request is not dropped for a disabled queue: it stays first in
    // line under the same transaction id.
    if (!still_wanted(room_id, txn)) co_return StepResult{};
  }
}

base::Task<void> SendQueueState::drop(std::string room_id, std::string txn) {
  auto pending =
      on_store([room_id, txn](store::SendQueueStore& s) { return s.remove(room_id, txn); });
  auto removed = co_await std::move(pending);
  if (!removed) {
    // Left in the store, it goes out again after a restart under the same transaction id,
    // which the server answers with the event it already has.
    base::log::warn(kLog, "removing a finished request from the send queue store failed",
                    {{"room_id", room_id}, {"error", removed.error().full_message()}});
  }
  std::lock_guard lock(mu);
  erase(room_id, txn);
}

base::Task<void> SendQueueState::finish(std::string room_id, QueuedRequest req, bool upload,
                                        StepResult result) {
  auto guard = co_await ops.lock();
  const std::string txn = req.transaction_id;
  bool cancelled = false;
  {
    std::lock_guard lock(mu);
    if (closed) co_return;
    Entry* e = find(room_id, txn);
    if (e == nullptr) co_return;
    e->phase = Entry::Phase::Waiting;
    cancelled = e->cancelled;
    if (e->req.media && upload && result.kind == StepResult::Kind::Done) {
      e->req.media->source = result.source;
    }
    req = e->req;  // with the edits made meanwhile
  }
  if (cancelled) {
    auto pending = drop_now(room_id, txn);
    co_await std::move(pending);
    co_return;
  }
  switch (result.kind) {
    case StepResult::Kind::Stopped:
      co_return;
    case StepResult::Kind::Done: {
      if (upload) {
        auto pending = on_store([req](store::SendQueueStore& s) { return s.finish_upload(req); });
        auto stored = co_await std::move(pending);
        if (!stored) {
          base::log::warn(kLog, "storing an uploaded attachment's address failed",
                          {{"room_id", room_id}, {"error", stored.error().full_message()}});
        }
        co_return;
      }
      auto pending = drop_now(room_id, txn);
      co_await std::move(pending);
      {
        std::lock_guard lock(mu);
        emit(room_id, SentEvent{txn, result.event_id});
      }
      co_return;
    }
    case StepResult::Kind::Failed:
      break;
  }

  Error error = std::move(*result.error);
  if (result.recoverable) {
    // Kept first in line; the room waits until its queue is enabled again.
    std::lock_guard lock(mu);
    if (Entry* e = find(room_id, txn)) e->failure = EchoSendFailed{error, true};
    room(room_id).enabled = false;
    emit(room_id, SendErrorUpdate{txn, std::move(error), true});
    co_return;
  }
  req.parked = store::QueuedError{error.full_message(), error.status, error.errcode, false};
  auto pending = store_update(req);
  auto stored = co_await std::move(pending);
  if (!stored) {
    base::log::warn(kLog, "parking a failed request in the send queue store failed",
                    {{"room_id", room_id}, {"error", stored.error().full_message()}});
  }
  std::lock_guard lock(mu);
  if (Entry* e = find(room_id, txn)) {
    e->req.parked = req.parked;
    e->failure = EchoSendFailed{error, false};
  }
  emit(room_id, SendErrorUpdate{txn, std::move(error), false});
}

}  // namespace mxc::detail
