/*
 * Queues room events and attachments for sending and lets callers abort, edit, retry, park or
 * resume them. SendQueue and SendHandle are thin fronts over one shared detail::SendQueueState:
 * `ops` is held through whole operations that wait on the store, while `mu` guards the entries in
 * memory and is released before each wait. A change to a stored request is written to the store
 * first, then made in memory and announced to subscribers. maybe_spawn then starts a room's worker
 * if there is work and the room is enabled.
 */
#include "mxc/send_queue/send_queue.hpp"

#include "send_queue_state.hpp"

namespace mxc {

// ---- the handle ----

namespace {

// For a handle whose reference to the state no longer locks. A running worker shares ownership of
// that state, so a handle can still lock it for a while after the SendQueue itself is destroyed.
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

// Gives true once the request is cancelled, and false if it is unknown, already cancelled or being
// sent, since an event on its way to the server cannot be called back.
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
      // During an upload the entry is only marked. It stays in the list and in the store for now,
      // and the other methods here treat a cancelled entry as absent.
      e->cancelled = true;
      self->emit(h.room_id_, CancelledLocalEvent{h.transaction_id_});
      co_return true;
    }
  }
  std::string room = h.room_id_, txn = h.transaction_id_;
  auto pending =
      self->on_store([room, txn](store::SendQueueStore& s) { return s.remove(room, txn); });
  // `ops` stays locked across this wait. run_room takes it before it picks an entry, so the
  // request cannot start sending while it is being removed.
  auto removed = co_await std::move(pending);
  if (!removed) co_return std::unexpected(std::move(removed.error()));
  std::lock_guard lock(self->mu);
  self->erase(h.room_id_, h.transaction_id_);
  self->emit(h.room_id_, CancelledLocalEvent{h.transaction_id_});
  co_return true;
}

// A request can be edited while it waits or uploads, but not once it is being sent. The new
// content replaces the old one whole; nothing is merged.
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
    // Copied so that the store can be written without holding `mu`.
    req = e->req;
  }
  req.content = content;
  auto pending = self->store_update(req);
  auto stored = co_await std::move(pending);
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  std::lock_guard lock(self->mu);
  // Looked up again, because `mu` was free during the store write and the earlier pointer may no
  // longer be valid.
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
    // Cleared in the store before memory: ensure_loaded rebuilds a failure from a stored `parked`,
    // so a request cleared only in memory would come back as failed after a restart.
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
  // Retrying one request also turns its room back on, even if set_room_enabled had switched it
  // off, because maybe_spawn does nothing for a disabled room. Other requests waiting in that room
  // may then go out as well.
  self->room(h.room_id_).enabled = true;
  self->maybe_spawn(h.room_id_);
  co_return std::expected<void, Error>{};
}

// ---- the queue ----

SendQueue::SendQueue(asio::any_io_executor executor, std::shared_ptr<store::SendQueueStore> store,
                     SendQueueTransport transport, SendQueueOptions options)
    : state_(std::make_shared<detail::SendQueueState>(std::move(executor), std::move(store),
                                                      std::move(transport), options)) {}

// Does not wait for workers. They hold the state themselves, finish the step they are in and end
// when run_room next looks for an entry and sees `closed`; enqueue and maybe_spawn refuse from
// then on.
SendQueue::~SendQueue() {
  std::lock_guard lock(state_->mu);
  state_->closed = true;
}

base::Task<std::expected<void, Error>> SendQueue::start() {
  auto self = state_;
  auto guard = co_await self->ops.lock();
  if (auto l = co_await self->ensure_loaded(); !l) co_return l;
  std::lock_guard lock(self->mu);
  // Has to be set before the loop, since maybe_spawn returns at once while the queue is not
  // started. Calling start() again is harmless: the stored requests are read once, and a room that
  // has a worker gets no second one.
  self->started = true;
  for (auto& [id, q] : self->rooms) self->maybe_spawn(id);
  co_return std::expected<void, Error>{};
}

base::Task<void> SendQueue::pause() {
  // Disabled first, so that workers pick no further entry, and only then is the store paused, on
  // the blocking pool. `ops` is not taken, so a step already running is not waited for by this
  // lock.
  set_enabled(false);
  auto s = state_->store;
  auto job = [s] { s->pause(); };
  auto job_task = blocking_job(std::move(job));
  co_await std::move(job_task);
}

void SendQueue::set_encryptor(std::shared_ptr<RoomEventEncryptor> encryptor) {
  std::lock_guard lock(state_->mu);
  state_->encryptor = std::move(encryptor);
}

// Overwrites the setting of each known room, including those made by set_room_enabled, and becomes
// the default for the others. When disabling, maybe_spawn does nothing and a running worker stops
// before its next entry.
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
  // Searched with find rather than room(), so that asking about an unknown room adds no entry for
  // it.
  return it == state_->rooms.end() ? state_->default_enabled : it->second.enabled;
}

// Success means that the request is stored and queued, not that it was sent. enqueue assigns the
// transaction id and the creation time, and refuses if the queue has been closed.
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
  // The empty last field is the media source. run_room uploads a request while it has media
  // without a source, and sends it otherwise. The size is read here because the bytes are moved
  // away just below.
  req.media = store::QueuedMedia{std::move(attachment.content_type), std::move(attachment.filename),
                                 attachment.bytes.size(), std::nullopt};
  auto queued = self->enqueue(std::move(req), std::move(attachment.bytes));
  co_return co_await std::move(queued);
}

// Sets a waiting request aside with a message; one that is uploading, being sent or cancelled is
// left alone and gives false. `resumable` is stored with it for a later resume_parked.
base::Task<std::expected<bool, Error>> SendQueue::park(RoomId room, std::string transaction_id,
                                                       std::string message, bool resumable) {
  auto self = state_;
  auto guard = co_await self->ops.lock();
  if (auto l = co_await self->ensure_loaded(); !l) co_return std::unexpected(std::move(l.error()));
  store::QueuedRequest req;
  Error error = Error::make(ErrorKind::Http, message);
  {
    std::lock_guard lock(self->mu);
    detail::Entry* e = self->find(room.str(), transaction_id);
    if (e == nullptr || e->cancelled || e->phase != detail::Entry::Phase::Waiting) co_return false;
    // The new message replaces the old one, but the status and error code of the earlier failure
    // are kept: a request that failed with 403 stays a 403 under the new text.
    if (e->failure) {
      error.status = e->failure->error.status;
      error.errcode = e->failure->error.errcode;
    }
    req = e->req;
  }
  req.parked = store::QueuedError{message, error.status, error.errcode, resumable};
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

// Clears the parked state of each recoverable request and returns how many were resumed. `ops` is
// held to the end, so workers started on the way pick their first entry only after the whole walk.
base::Task<std::expected<std::size_t, Error>> SendQueue::resume_parked() {
  auto self = state_;
  auto guard = co_await self->ops.lock();
  if (auto l = co_await self->ensure_loaded(); !l) co_return std::unexpected(std::move(l.error()));
  std::vector<store::QueuedRequest> resumable;
  {
    std::lock_guard lock(self->mu);
    if (self->closed) co_return 0;
    for (auto& [id, q] : self->rooms) {
      for (const auto& e : q.entries) {
        if (!e.cancelled && e.req.parked && e.req.parked->recoverable) resumable.push_back(e.req);
      }
    }
  }
  std::size_t resumed = 0;
  for (auto& req : resumable) {
    req.parked.reset();
    // Stored first: a request resumed only in memory would be set aside again after a restart.
    auto pending = self->store_update(req);
    auto stored = co_await std::move(pending);
    // A store failure ends the walk. Requests handled before it stay resumed, although the caller
    // gets the error instead of their count.
    if (!stored) co_return std::unexpected(std::move(stored.error()));
    std::lock_guard lock(self->mu);
    detail::Entry* e = self->find(req.room_id, req.transaction_id);
    if (e == nullptr) continue;
    e->req.parked.reset();
    if (e->failure) {
      e->failure.reset();
      self->emit(req.room_id, RetryEvent{req.transaction_id});
    }
    // Unlike retry_request, this does not enable the room, so in a disabled room the request waits
    // until the room is turned on.
    self->maybe_spawn(req.room_id);
    ++resumed;
  }
  co_return resumed;
}

// Looks only at memory, so it gives false until the stored requests have been loaded, for instance
// by start().
bool SendQueue::has_resumable() const {
  std::lock_guard lock(state_->mu);
  for (const auto& [id, q] : state_->rooms) {
    for (const auto& e : q.entries) {
      if (!e.cancelled && e.req.parked && e.req.parked->recoverable) return true;
    }
  }
  return false;
}

// Changes the watched counter, which ends the waits in back_off early. The number itself means
// nothing; only the change counts. Parked requests and disabled rooms are not touched.
void SendQueue::retry_now() {
  state_->wake.send_if_modified([](std::uint64_t& v) {
    ++v;
    return true;
  });
}

base::broadcast::Receiver<SendQueueUpdate> SendQueue::subscribe() const {
  return state_->updates.subscribe();
}

std::pair<std::vector<LocalEcho>, base::broadcast::Receiver<SendQueueUpdate>>
SendQueue::subscribe_room(const RoomId& room) const {
  // The echoes and the subscription are taken under one lock. The updates in this file are emitted
  // under `mu` too, so none of them can fall between the two. The receiver is the same as from
  // subscribe(), so it also carries updates of other rooms.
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

// Also gives nothing for a stored request that has not been loaded yet.
std::optional<SendHandle> SendQueue::handle(const RoomId& room,
                                            std::string_view transaction_id) const {
  std::lock_guard lock(state_->mu);
  detail::Entry* e = state_->find(room.str(), transaction_id);
  if (e == nullptr || e->cancelled) return std::nullopt;
  return state_->handle_of(e->req);
}

}  // namespace mxc
