#include "send_queue_state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

#include "base/crypto/bytes.hpp"
#include "base/crypto/random.hpp"
#include "base/log/log.hpp"
#include "base/runtime/spawn.hpp"

namespace mxc::detail {
namespace {

using base::json::Value;

constexpr std::string_view kLog = "mxc::send_queue";

std::string new_transaction_id() {
  auto bytes = base::crypto::random_bytes(16);
  // The random source failing leaves the time and a counter, still unique within the queue.
  static std::atomic<std::uint64_t> counter{0};
  return fmt::format("mxq{}{}", bytes ? base::crypto::to_hex(*bytes) : std::string(),
                     counter.fetch_add(1));
}

}  // namespace

bool recoverable(const Error& e) {
  switch (e.kind) {
    case ErrorKind::Transport:
      return e.transport != TransportKind::Cancelled && e.transport != TransportKind::BodyTooLarge;
    case ErrorKind::Http:
      return e.status >= 500 || e.status == 429;
    // The server answered but the answer could not be read, or the store failed: sending again
    // under the same transaction id is safe.
    case ErrorKind::Deserialization:
    case ErrorKind::Store:
      return true;
    case ErrorKind::RefreshFailed:
      return e.cause && e.cause->kind == ErrorKind::Transport;
    default:
      return false;
  }
}

Error invalid(std::string message) {
  return Error::make(ErrorKind::InvalidInput, std::move(message));
}

Error invalid_content() {
  return invalid("the content must be a JSON object");
}

Error no_encryptor() {
  return invalid("the room is encrypted and no encryptor is installed");
}

// Under `ops`: reads the stored requests once.
base::Task<std::expected<void, Error>> SendQueueState::ensure_loaded() {
  {
    std::lock_guard lock(mu);
    if (loaded) co_return std::expected<void, Error>{};
  }
  auto pending = on_store([](store::SendQueueStore& s) { return s.load(); });
  auto stored = co_await std::move(pending);
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  std::lock_guard lock(mu);
  for (QueuedRequest& r : *stored) {
    Entry e;
    if (r.parked) {
      Error err = Error::make(ErrorKind::Http, r.parked->message);
      err.status = r.parked->status;
      err.errcode = r.parked->errcode;
      e.failure = EchoSendFailed{std::move(err), false};
    }
    last_created_at = std::max(last_created_at, r.created_at);
    std::string id = r.room_id;
    e.req = std::move(r);
    room(id).entries.push_back(std::move(e));
  }
  loaded = true;
  co_return std::expected<void, Error>{};
}

base::Task<std::expected<SendHandle, Error>> SendQueueState::enqueue(
    QueuedRequest req, std::optional<std::string> bytes) {
  auto guard = co_await ops.lock();
  if (auto l = co_await ensure_loaded(); !l) co_return std::unexpected(std::move(l.error()));
  {
    std::lock_guard lock(mu);
    if (closed) co_return std::unexpected(invalid("the send queue is closed"));
    // Strictly increasing, so that the time also tells two echoes apart.
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   options.clock->wall_now().time_since_epoch())
                   .count();
    req.created_at = std::max<std::int64_t>(now, last_created_at + 1);
    last_created_at = req.created_at;
  }
  req.transaction_id = new_transaction_id();
  auto job = [req, bytes = std::move(bytes)](store::SendQueueStore& s) {
    std::optional<std::string_view> view;
    if (bytes) view = *bytes;
    return s.insert(req, view);
  };
  auto pending = on_store(std::move(job));
  if (auto stored = co_await std::move(pending); !stored) {
    co_return std::unexpected(std::move(stored.error()));
  }
  std::lock_guard lock(mu);
  Entry e;
  e.req = req;
  RoomQueue& q = room(req.room_id);
  q.entries.push_back(e);
  emit(req.room_id, NewLocalEvent{echo_of(q.entries.back())});
  maybe_spawn(req.room_id);
  co_return handle_of(req);
}

// Whether the room is encrypted, asking the server the first time.
base::Task<std::expected<bool, Error>> SendQueueState::encryption_of(const std::string& room_id) {
  bool ask;
  {
    std::lock_guard lock(mu);
    ask = !room(room_id).encryption_confirmed;
  }
  auto pending = transport.is_encrypted(room_id, ask);
  auto r = co_await std::move(pending);
  if (r && ask) {
    std::lock_guard lock(mu);
    room(room_id).encryption_confirmed = true;
  }
  co_return r;
}

// After a failed attempt: how long to wait before the next, or none to give up.
std::optional<std::chrono::milliseconds> SendQueueState::retry_delay(const Error& e,
                                                                     bool is_recoverable,
                                                                     int attempt) const {
  if (!is_recoverable || attempt >= options.max_attempts) return std::nullopt;
  if (e.retry_after) return std::min(*e.retry_after, options.max_retry_after);
  auto delay = options.initial_backoff * (1LL << std::min(attempt - 1, 20));
  return std::min<std::chrono::milliseconds>(delay, options.max_backoff);
}
namespace {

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

base::Task<void> run_room(std::shared_ptr<SendQueueState> self, std::string room_id) {
  for (;;) {
    QueuedRequest req;
    bool upload = false;
    {
      auto guard = co_await self->ops.lock();
      std::lock_guard lock(self->mu);
      RoomQueue& q = self->room(room_id);
      Entry* e = (q.enabled && !self->closed) ? SendQueueState::next_entry(q) : nullptr;
      if (e == nullptr) {
        q.worker = false;
        co_return;
      }
      if (e->failure) {
        e->failure.reset();
        self->emit(room_id, RetryEvent{e->req.transaction_id});
      }
      upload = e->req.media && !e->req.media->source;
      e->phase = upload ? Entry::Phase::Uploading : Entry::Phase::Sending;
      req = e->req;
    }
    auto step = upload ? self->upload_step(room_id, req) : self->send_step(room_id, req);
    StepResult result = co_await std::move(step);
    auto finishing = self->finish(room_id, std::move(req), upload, std::move(result));
    co_await std::move(finishing);
  }
}

}  // namespace

void SendQueueState::maybe_spawn(const std::string& room_id) {
  RoomQueue& q = room(room_id);
  if (!started || closed || !q.enabled || q.worker || next_entry(q) == nullptr) return;
  q.worker = true;
  base::spawn(executor, run_room(shared_from_this(), room_id)).detach();
}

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
    co_await options.clock->sleep_for(*delay);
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
    co_await options.clock->sleep_for(*delay);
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
