// The send queue's inner state and its sending, shared by the queue's public face
// (send_queue.cpp) and its workers (send_queue_state.cpp). Not part of the library's interface.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/runtime/semaphore.hpp"
#include "base/runtime/watch.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "runtime/blocking_job.hpp"

namespace mxc::detail {

using store::QueuedRequest;

// Event types go into a URL path; the API allows 255 bytes.
inline constexpr std::size_t kMaxEventType = 255;

// Whether sending again may succeed: network failures, 5xx, 429, unreadable answers.
bool recoverable(const Error& e);
// Whether the failure passes by itself once the server answers again (network failures, 5xx,
// 429, a refresh that could not reach the server): such a request is retried until it goes.
bool transient(const Error& e);
Error invalid(std::string message);
Error invalid_content();
Error no_encryptor();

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
  base::json::Value source;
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
  // Bumped by SendQueue::retry_now: every back-off under way ends at once.
  base::watch::Sender<std::uint64_t> wake = base::watch::channel<std::uint64_t>(0).first;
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

  // The task of running `fn` on the store; made in a statement of its own and then awaited
  // (see "Coroutines and GCC 12" in docs/conventions.md).
  template <class F>
  auto on_store(F fn) {
    auto s = store;
    auto job = [s, fn = std::move(fn)]() mutable { return fn(*s); };
    return blocking_job(std::move(job));
  }
  auto store_update(QueuedRequest req) {
    return on_store([req = std::move(req)](store::SendQueueStore& s) { return s.update(req); });
  }

  // Under `ops`: reads the stored requests once.
  base::Task<std::expected<void, Error>> ensure_loaded();

  base::Task<std::expected<SendHandle, Error>> enqueue(QueuedRequest req,
                                                       std::optional<std::string> bytes);

  // Whether the room is encrypted, asking the server the first time.
  base::Task<std::expected<bool, Error>> encryption_of(const std::string& room_id);

  std::shared_ptr<RoomEventEncryptor> current_encryptor() {
    std::lock_guard lock(mu);
    return encryptor;
  }

  // After a failed attempt: how long to wait before the next, or none to give up.
  std::optional<std::chrono::milliseconds> retry_delay(const Error& e, bool is_recoverable,
                                                       int attempt) const;
  // Waits `delay` on the queue's clock, or less when the queue is told to retry now.
  base::Task<void> back_off(std::chrono::milliseconds delay);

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

}  // namespace mxc::detail
