#include "mxc/send_queue/send_queue.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "base/crypto/bytes.hpp"
#include "base/crypto/random.hpp"
#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "base/runtime/semaphore.hpp"
#include "base/runtime/spawn.hpp"

namespace mxc {
namespace detail {
namespace {

using base::json::Value;
using store::QueuedRequest;

constexpr std::string_view kLog = "mxc::send_queue";
// Event types go into a URL path; the API allows 255 bytes.
constexpr std::size_t kMaxEventType = 255;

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

std::string new_transaction_id() {
  auto bytes = base::crypto::random_bytes(16);
  // The random source failing leaves the time and a counter, still unique within the queue.
  static std::atomic<std::uint64_t> counter{0};
  return fmt::format("mxq{}{}", bytes ? base::crypto::to_hex(*bytes) : std::string(),
                     counter.fetch_add(1));
}

}  // namespace

struct Entry {
  enum class Phase { Waiting, Uploading, Sending };
  QueuedRequest req;
  Phase phase = Phase::Waiting;
  // Aborted while its attachment was uploading: dropped once the upload ends.
  bool cancelled = false;
  std::optional<EchoSendFailed> failure;
};

struct RoomQueue {
  std::vector<Entry> entries;
  bool enabled = true;
  bool worker = false;
  // The server confirmed the room's encryption state once; later the synced store is trusted.
  bool encryption_confirmed = false;
};

// The outcome of one step (upload or send) of a request, retries included.
struct StepResult {
  enum class Kind { Done, Failed, Stopped } kind = Kind::Stopped;
  std::string event_id;
  Value source;
  std::optional<Error> error;
  bool recoverable = false;
};

struct SendQueueState : std::enable_shared_from_this<SendQueueState> {
  SendQueueState(asio::any_io_executor ex, std::shared_ptr<store::SendQueueStore> s,
                 SendQueueTransport t, SendQueueOptions o)
      : executor(std::move(ex)),
        store(std::move(s)),
        transport(std::move(t)),
        options(o),
        updates(base::broadcast::channel<SendQueueUpdate>(
                    std::max<std::size_t>(1, o.broadcast_capacity))
                    .first) {}

  asio::any_io_executor executor;
  std::shared_ptr<store::SendQueueStore> store;
  SendQueueTransport transport;
  SendQueueOptions options;
  base::broadcast::Sender<SendQueueUpdate> updates;
  // Held by every change of the queue, across its store write, so that changes (and the
  // worker's choice of the next request) happen one at a time and in order.
  base::AsyncMutex ops;

  mutable std::mutex mu;  // the fields below
  std::map<std::string, RoomQueue, std::less<>> rooms;
  bool default_enabled = true;
  bool loaded = false;
  bool started = false;
  bool closed = false;
  std::int64_t last_created_at = 0;
  std::shared_ptr<RoomEventEncryptor> encryptor;

  // ---- under mu ----

  RoomQueue& room(std::string_view id) {
    auto it = rooms.find(id);
    if (it == rooms.end()) {
      it = rooms.emplace(std::string(id), RoomQueue{}).first;
      it->second.enabled = default_enabled;
    }
    return it->second;
  }

  Entry* find(std::string_view room_id, std::string_view txn) {
    auto it = rooms.find(room_id);
    if (it == rooms.end()) return nullptr;
    for (Entry& e : it->second.entries) {
      if (e.req.transaction_id == txn) return &e;
    }
    return nullptr;
  }

  void erase(std::string_view room_id, std::string_view txn) {
    auto it = rooms.find(room_id);
    if (it == rooms.end()) return;
    std::erase_if(it->second.entries, [&](const Entry& e) { return e.req.transaction_id == txn; });
  }

  SendHandle handle_of(const QueuedRequest& r) {
    return SendHandle(weak_from_this(), r.room_id, r.transaction_id, r.created_at);
  }

  LocalEcho echo_of(const Entry& e) {
    LocalEcho echo;
    echo.room_id = e.req.room_id;
    echo.transaction_id = e.req.transaction_id;
    echo.event_type = e.req.event_type;
    echo.content = e.req.content;
    echo.media = e.req.media;
    echo.created_at = e.req.created_at;
    if (e.failure) {
      echo.state = *e.failure;
    } else {
      echo.state = EchoNotSentYet{};
    }
    echo.handle = handle_of(e.req);
    return echo;
  }

  void emit(std::string room_id, RoomSendQueueUpdate update) {
    updates.send(SendQueueUpdate{std::move(room_id), std::move(update)});
  }

  static Entry* next_entry(RoomQueue& q) {
    for (Entry& e : q.entries) {
      if (!e.req.parked && !e.cancelled) return &e;
    }
    return nullptr;
  }

  void maybe_spawn(const std::string& room_id);

  // ---- store work on the blocking pool ----

  // The task of running `fn` on the store. GCC 12 destroys class-type temporaries of a
  // co_await's full expression twice, so every task here is made in a statement of its own and
  // then awaited: `auto pending = on_store(...); co_await std::move(pending);`.
  template <class F>
  auto on_store(F fn) {
    auto s = store;
    auto job = [s, fn = std::move(fn)]() mutable { return fn(*s); };
    return base::blocking(std::move(job));
  }
  auto store_update(QueuedRequest req) {
    return on_store([req = std::move(req)](store::SendQueueStore& s) { return s.update(req); });
  }

  // Under `ops`: reads the stored requests once.
  base::Task<std::expected<void, Error>> ensure_loaded() {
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

  base::Task<std::expected<SendHandle, Error>> enqueue(QueuedRequest req,
                                                       std::optional<std::string> bytes) {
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
  base::Task<std::expected<bool, Error>> encryption_of(const std::string& room_id) {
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

  std::shared_ptr<RoomEventEncryptor> current_encryptor() {
    std::lock_guard lock(mu);
    return encryptor;
  }

  // After a failed attempt: how long to wait before the next, or none to give up.
  std::optional<std::chrono::milliseconds> retry_delay(const Error& e, bool is_recoverable,
                                                       int attempt) const {
    if (!is_recoverable || attempt >= options.max_attempts) return std::nullopt;
    if (e.retry_after) return std::min(*e.retry_after, options.max_retry_after);
    auto delay = options.initial_backoff * (1LL << std::min(attempt - 1, 20));
    return std::min<std::chrono::milliseconds>(delay, options.max_backoff);
  }

  // Whether a request that waits between attempts is still to be sent.
  bool still_wanted(const std::string& room_id, const std::string& txn) {
    std::lock_guard lock(mu);
    if (closed) return false;
    auto it = rooms.find(room_id);
    if (it == rooms.end() || !it->second.enabled) return false;
    Entry* e = find(room_id, txn);
    return e != nullptr && !e->cancelled;
  }

  base::Task<StepResult> upload_step(std::string room_id, QueuedRequest req);
  base::Task<StepResult> send_step(std::string room_id, QueuedRequest req);
  base::Task<void> finish(std::string room_id, QueuedRequest req, bool upload, StepResult result);
  // Removes a request that is done with from the store and the queue.
  base::Task<void> drop(std::string room_id, std::string txn);
  base::Task<void> drop_now(const std::string& room_id, const std::string& txn) {
    auto dropping = drop(room_id, txn);
    return dropping;
  }
};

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

Error no_encryptor() {
  return invalid("the room is encrypted and no encryptor is installed");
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

}  // namespace detail

// ---- the handle ----

namespace {

Error gone() {
  return Error::make(ErrorKind::InvalidInput, "the send queue is gone");
}

}  // namespace

// The work runs on a copy of the handle, so that the caller's handle may go away meanwhile.
base::Task<std::expected<bool, Error>> SendHandle::abort() const {
  return abort_request(*this);
}
base::Task<std::expected<bool, Error>> SendHandle::edit(base::json::Value content) const {
  return edit_request(*this, std::move(content));
}
base::Task<std::expected<void, Error>> SendHandle::retry() const {
  return retry_request(*this);
}

base::Task<std::expected<bool, Error>> SendHandle::abort_request(SendHandle h) {
  auto self = h.queue_.lock();
  if (!self) co_return std::unexpected(gone());
  auto guard = co_await self->ops.lock();
  detail::Entry* e;
  {
    std::lock_guard lock(self->mu);
    e = self->find(h.room_id_, h.transaction_id_);
    if (e == nullptr || e->cancelled || e->phase == detail::Entry::Phase::Sending) co_return false;
    if (e->phase == detail::Entry::Phase::Uploading) {
      e->cancelled = true;
      self->emit(h.room_id_, CancelledLocalEvent{h.transaction_id_});
      co_return true;
    }
  }
  std::string room = h.room_id_, txn = h.transaction_id_;
  auto pending =
      self->on_store([room, txn](store::SendQueueStore& s) { return s.remove(room, txn); });
  auto removed = co_await std::move(pending);
  if (!removed) co_return std::unexpected(std::move(removed.error()));
  std::lock_guard lock(self->mu);
  self->erase(h.room_id_, h.transaction_id_);
  self->emit(h.room_id_, CancelledLocalEvent{h.transaction_id_});
  co_return true;
}

base::Task<std::expected<bool, Error>> SendHandle::edit_request(SendHandle h,
                                                                base::json::Value content) {
  if (!content.as_object()) co_return std::unexpected(detail::invalid_content());
  auto self = h.queue_.lock();
  if (!self) co_return std::unexpected(gone());
  auto guard = co_await self->ops.lock();
  store::QueuedRequest req;
  {
    std::lock_guard lock(self->mu);
    detail::Entry* e = self->find(h.room_id_, h.transaction_id_);
    if (e == nullptr || e->cancelled || e->phase == detail::Entry::Phase::Sending) co_return false;
    req = e->req;
  }
  req.content = content;
  auto pending = self->store_update(req);
  auto stored = co_await std::move(pending);
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  std::lock_guard lock(self->mu);
  if (detail::Entry* e = self->find(h.room_id_, h.transaction_id_)) e->req.content = content;
  self->emit(h.room_id_, ReplacedLocalEvent{h.transaction_id_, std::move(content)});
  co_return *stored;
}

base::Task<std::expected<void, Error>> SendHandle::retry_request(SendHandle h) {
  auto self = h.queue_.lock();
  if (!self) co_return std::unexpected(gone());
  auto guard = co_await self->ops.lock();
  store::QueuedRequest req;
  {
    std::lock_guard lock(self->mu);
    detail::Entry* e = self->find(h.room_id_, h.transaction_id_);
    if (e == nullptr || e->cancelled) {
      co_return std::unexpected(
          Error::make(ErrorKind::InvalidInput, "the request is no longer queued"));
    }
    req = e->req;
  }
  if (req.parked) {
    req.parked.reset();
    auto pending = self->store_update(req);
    auto stored = co_await std::move(pending);
    if (!stored) co_return std::unexpected(std::move(stored.error()));
  }
  std::lock_guard lock(self->mu);
  if (detail::Entry* e = self->find(h.room_id_, h.transaction_id_)) {
    e->req.parked.reset();
    if (e->failure) {
      e->failure.reset();
      self->emit(h.room_id_, RetryEvent{h.transaction_id_});
    }
  }
  self->room(h.room_id_).enabled = true;
  self->maybe_spawn(h.room_id_);
  co_return std::expected<void, Error>{};
}

// ---- the queue ----

SendQueue::SendQueue(asio::any_io_executor executor, std::shared_ptr<store::SendQueueStore> store,
                     SendQueueTransport transport, SendQueueOptions options)
    : state_(std::make_shared<detail::SendQueueState>(std::move(executor), std::move(store),
                                                      std::move(transport), options)) {}

SendQueue::~SendQueue() {
  std::lock_guard lock(state_->mu);
  state_->closed = true;
}

base::Task<std::expected<void, Error>> SendQueue::start() {
  auto self = state_;
  auto guard = co_await self->ops.lock();
  if (auto l = co_await self->ensure_loaded(); !l) co_return l;
  std::lock_guard lock(self->mu);
  self->started = true;
  for (auto& [id, q] : self->rooms) self->maybe_spawn(id);
  co_return std::expected<void, Error>{};
}

base::Task<void> SendQueue::pause() {
  set_enabled(false);
  auto s = state_->store;
  auto job = [s] { s->pause(); };
  co_await base::blocking(std::move(job));
}

void SendQueue::set_encryptor(std::shared_ptr<RoomEventEncryptor> encryptor) {
  std::lock_guard lock(state_->mu);
  state_->encryptor = std::move(encryptor);
}

void SendQueue::set_enabled(bool enabled) {
  std::lock_guard lock(state_->mu);
  state_->default_enabled = enabled;
  for (auto& [id, q] : state_->rooms) {
    q.enabled = enabled;
    state_->maybe_spawn(id);
  }
}

bool SendQueue::is_enabled() const {
  std::lock_guard lock(state_->mu);
  return state_->default_enabled;
}

void SendQueue::set_room_enabled(const RoomId& room, bool enabled) {
  std::lock_guard lock(state_->mu);
  state_->room(room.str()).enabled = enabled;
  state_->maybe_spawn(room.str());
}

bool SendQueue::is_room_enabled(const RoomId& room) const {
  std::lock_guard lock(state_->mu);
  auto it = state_->rooms.find(room.str());
  return it == state_->rooms.end() ? state_->default_enabled : it->second.enabled;
}

base::Task<std::expected<SendHandle, Error>> SendQueue::send(RoomId room, std::string event_type,
                                                             base::json::Value content) {
  if (event_type.empty() || event_type.size() > detail::kMaxEventType) {
    co_return std::unexpected(detail::invalid("the event type must have 1 to 255 bytes"));
  }
  if (!content.as_object()) co_return std::unexpected(detail::invalid_content());
  store::QueuedRequest req;
  req.room_id = room.str();
  req.event_type = std::move(event_type);
  req.content = std::move(content);
  auto self = state_;
  auto queued = self->enqueue(std::move(req), std::nullopt);
  co_return co_await std::move(queued);
}

base::Task<std::expected<SendHandle, Error>> SendQueue::send_attachment(
    RoomId room, AttachmentRequest attachment) {
  if (attachment.content_type.empty()) {
    co_return std::unexpected(detail::invalid("the attachment has no content type"));
  }
  if (attachment.bytes.size() > state_->options.max_attachment_size) {
    co_return std::unexpected(detail::invalid("the attachment is too large"));
  }
  if (attachment.event_type.empty() || attachment.event_type.size() > detail::kMaxEventType) {
    co_return std::unexpected(detail::invalid("the event type must have 1 to 255 bytes"));
  }
  if (!attachment.content.as_object()) co_return std::unexpected(detail::invalid_content());
  auto self = state_;
  // Refused before anything is stored or uploaded: an encrypted room takes only encrypted files.
  auto pending = self->transport.is_encrypted(room.str(), false);
  auto encrypted = co_await std::move(pending);
  if (!encrypted) co_return std::unexpected(std::move(encrypted.error()));
  if (*encrypted && !self->current_encryptor()) {
    co_return std::unexpected(detail::no_encryptor());
  }
  store::QueuedRequest req;
  req.room_id = room.str();
  req.event_type = std::move(attachment.event_type);
  req.content = std::move(attachment.content);
  req.media = store::QueuedMedia{std::move(attachment.content_type), std::move(attachment.filename),
                                 attachment.bytes.size(), std::nullopt};
  auto queued = self->enqueue(std::move(req), std::move(attachment.bytes));
  co_return co_await std::move(queued);
}

base::Task<std::expected<bool, Error>> SendQueue::park(RoomId room, std::string transaction_id,
                                                       std::string message) {
  auto self = state_;
  auto guard = co_await self->ops.lock();
  if (auto l = co_await self->ensure_loaded(); !l) co_return std::unexpected(std::move(l.error()));
  store::QueuedRequest req;
  Error error = Error::make(ErrorKind::Http, message);
  {
    std::lock_guard lock(self->mu);
    detail::Entry* e = self->find(room.str(), transaction_id);
    if (e == nullptr || e->cancelled || e->phase != detail::Entry::Phase::Waiting) co_return false;
    if (e->failure) {
      error.status = e->failure->error.status;
      error.errcode = e->failure->error.errcode;
    }
    req = e->req;
  }
  req.parked = store::QueuedError{message, error.status, error.errcode, false};
  auto pending = self->store_update(req);
  auto stored = co_await std::move(pending);
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  std::lock_guard lock(self->mu);
  if (detail::Entry* e = self->find(room.str(), transaction_id)) {
    e->req.parked = req.parked;
    e->failure = EchoSendFailed{error, false};
  }
  self->emit(room.str(), SendErrorUpdate{transaction_id, std::move(error), false});
  co_return *stored;
}

base::broadcast::Receiver<SendQueueUpdate> SendQueue::subscribe() const {
  return state_->updates.subscribe();
}

std::pair<std::vector<LocalEcho>, base::broadcast::Receiver<SendQueueUpdate>>
SendQueue::subscribe_room(const RoomId& room) const {
  std::lock_guard lock(state_->mu);
  std::vector<LocalEcho> echoes;
  if (auto it = state_->rooms.find(room.str()); it != state_->rooms.end()) {
    for (const auto& e : it->second.entries) {
      if (!e.cancelled) echoes.push_back(state_->echo_of(e));
    }
  }
  return {std::move(echoes), state_->updates.subscribe()};
}

std::vector<LocalEcho> SendQueue::local_echoes(const RoomId& room) const {
  return subscribe_room(room).first;
}

std::optional<SendHandle> SendQueue::handle(const RoomId& room,
                                            std::string_view transaction_id) const {
  std::lock_guard lock(state_->mu);
  detail::Entry* e = state_->find(room.str(), transaction_id);
  if (e == nullptr || e->cancelled) return std::nullopt;
  return state_->handle_of(e->req);
}

}  // namespace mxc
