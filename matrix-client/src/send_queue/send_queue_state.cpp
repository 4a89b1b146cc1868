#include "send_queue_state.hpp"

#include <asio/post.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>

#include "base/crypto/bytes.hpp"
#include "base/crypto/random.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/time.hpp"

namespace mxc::detail {
namespace {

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

bool transient(const Error& e) {
  switch (e.kind) {
    case ErrorKind::Transport:
      return e.transport != TransportKind::Cancelled && e.transport != TransportKind::BodyTooLarge;
    case ErrorKind::Http:
      return e.status >= 500 || e.status == 429;
    case ErrorKind::RefreshFailed:
      return e.cause && transient(*e.cause);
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
  if (!is_recoverable) return std::nullopt;
  // A server that is away or overloaded is waited for, however long that takes; what else may
  // pass (an unreadable answer, a store that failed) gets a few attempts.
  if (!transient(e) && attempt >= options.max_attempts) return std::nullopt;
  if (e.retry_after) return std::min(*e.retry_after, options.max_retry_after);
  auto delay = options.initial_backoff * (1LL << std::min(attempt - 1, 20));
  return std::min<std::chrono::milliseconds>(delay, options.max_backoff);
}

base::Task<void> SendQueueState::back_off(std::chrono::milliseconds delay) {
  auto woken = wake.subscribe();
  auto sleep = options.clock->sleep_for(delay);
  auto told = [](base::watch::Receiver<std::uint64_t> rx) -> base::Task<void> {
    auto changed = rx.changed();
    (void)co_await std::move(changed);
  }(std::move(woken));
  auto raced = base::race(std::move(sleep), std::move(told));
  (void)co_await std::move(raced);
}

namespace {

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
  // Started from the executor's queue, never here: the caller holds `mu`, which the worker takes
  // at once, and a spawn made on one of the executor's own threads may run the worker inline (a
  // room enabled again by a task of the same runtime would wait on itself for good).
  asio::post(executor, [self = shared_from_this(), room_id] {
    base::spawn(self->executor, run_room(self, room_id)).detach();
  });
}


}  // namespace mxc::detail
