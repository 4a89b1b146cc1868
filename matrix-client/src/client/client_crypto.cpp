// The client's end-to-end encryption: the crypto machine wired into sessions, sync, sending and
// media, with the key requests it needs (/keys/*, /sendToDevice, /room_keys/*).

#include "client_crypto.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <set>

#include "base/log/log.hpp"
#include "base/log/targets.hpp"
#include "client/event_cache_feed.hpp"
#include "mxc/crypto/attachments.hpp"
#include "mxc/crypto/backup.hpp"
#include "runtime/blocking_job.hpp"

namespace mxc {
namespace {

using crypto_detail::str;

constexpr std::string_view kLog = base::log::targets::kMatrixClient;
// Undecryptable events kept for a retry when their key arrives.
constexpr std::size_t kMaxUndecryptable = 2000;
// Encrypted to-device messages per request.
constexpr std::size_t kToDeviceBatch = 100;
// Opening what the event cache holds encrypted when keys arrive: events read and decrypted per
// blocking job, and keys looked up per job.
constexpr std::size_t kCachedBatch = 100;
// Keys a job takes but does not reach within its event limit go back to the queue, so this bounds
// the work of one job and loses nothing.
constexpr std::size_t kCachedKeysPerJob = 64;

}  // namespace

namespace crypto_detail {

// Splits the messages into requests of at most kToDeviceBatch, counted per device: 250 messages
// give batches of 100, 100 and 50. One user's devices may end up in two batches. Empty input gives
// no batch.
std::vector<DeviceMessages> batches(DeviceMessages messages) {
  std::vector<DeviceMessages> out;
  // Starting at the full mark makes the first message open the first batch, so out.back() is never
  // called on an empty vector.
  std::size_t in_last = kToDeviceBatch;
  for (auto& [user, devices] : messages) {
    for (auto& [device, content] : devices) {
      if (in_last == kToDeviceBatch) {
        out.emplace_back();
        in_last = 0;
      }
      out.back()[user][device] = std::move(content);
      ++in_last;
    }
  }
  return out;
}

}  // namespace crypto_detail

// ---- ClientCrypto ----

std::expected<std::shared_ptr<ClientCrypto>, Error> ClientCrypto::open(
    std::shared_ptr<store::StateStore> state, const std::string& user_id,
    const std::string& device_id, bool may_create_account) {
  store::CryptoStore cs(std::move(state));
  auto items = cs.load_all();
  if (!items) return std::unexpected(items.error());
  // A device that should already have an account must not get a new one silently: its identity
  // keys would differ from those it published. The caller sees CryptoStateLost instead.
  if (!may_create_account && !crypto::OlmMachine::holds_account(*items)) {
    return std::unexpected(
        Error::make(ErrorKind::CryptoStateLost,
                    fmt::format("the crypto store holds no account for device {}", device_id)));
  }
  auto key = cs.pickle_key();
  if (!key) return std::unexpected(key.error());
  // A store that holds another device's account starts over for this one.
  for (const auto& it : *items) {
    // The identity item is the user id and the device id joined by a newline, the same form that
    // is saved below. A store without one, as on first use, passes.
    if (it.kind == "identity" && it.value != user_id + "\n" + device_id) {
      return std::unexpected(Error::make(
          ErrorKind::Store, "the crypto store belongs to another device; use a new store folder"));
    }
  }
  auto machine = crypto::OlmMachine::load(user_id, device_id, *key, *items);
  if (!machine)
    return std::unexpected(crypto_error("loading the crypto store failed", machine.error()));
  // The account is stored before anything of it is uploaded.
  auto changes = (*machine)->take_changes();
  // Written on every open in the same save as the machine's changes, so a stored account is tied
  // to its user and device from the start.
  changes.items[{"identity", ""}] = user_id + "\n" + device_id;
  if (auto s = cs.save(changes); !s) return std::unexpected(s.error());
  return std::shared_ptr<ClientCrypto>(
      new ClientCrypto(std::move(cs), user_id, device_id, std::move(*key), std::move(*machine)));
}

// Hands out a shared pointer copied under the lock. A caller keeps its machine alive even if
// reload() swaps in another meanwhile, so it should fetch the pointer anew instead of holding it
// for long.
std::shared_ptr<crypto::OlmMachine> ClientCrypto::machine() const {
  std::lock_guard lock(ptr_mu_);
  return machine_;
}

// Replaces the machine by one built from what the store holds, dropping state that exists only in
// memory. If loading fails, the old machine stays in place. The lock is taken only for the swap,
// not during the slow load.
std::expected<void, Error> ClientCrypto::reload() {
  auto items = store_.load_all();
  if (!items) return std::unexpected(items.error());
  auto m = crypto::OlmMachine::load(user_id_, device_id_, pickle_key_, *items);
  if (!m) return std::unexpected(crypto_error("reloading the crypto store failed", m.error()));
  std::lock_guard lock(ptr_mu_);
  machine_ = std::move(*m);
  return {};
}

void ClientCrypto::remember_undecryptable(const std::string& room_id, const std::string& session_id,
                                          const Event& event) {
  std::lock_guard lock(utd_mu_);
  // At the cap new events are turned away and older ones stay; retry() makes room again by taking
  // events out.
  if (undecryptable_count_ >= kMaxUndecryptable) return;
  auto& list = undecryptable_[{room_id, session_id}];
  for (const auto& e : list) {
    if (e.event_id() == event.event_id()) return;
  }
  list.push_back(event);
  ++undecryptable_count_;
}

// Tries the waiting events of each new key again and returns those that opened. Sessions with
// nothing waiting are skipped.
std::vector<LateDecryption> ClientCrypto::retry(const std::vector<crypto::RoomKeyInfo>& keys) {
  std::vector<LateDecryption> out;
  auto m = machine();
  for (const auto& k : keys) {
    std::vector<Event> waiting;
    {
      std::lock_guard lock(utd_mu_);
      auto it = undecryptable_.find({k.room_id, k.session_id});
      if (it == undecryptable_.end()) continue;
      // The events are taken out and the lock released before decrypting, because
      // remember_undecryptable below takes the same lock. The count is lowered here and raised
      // again for each event put back.
      waiting = std::move(it->second);
      undecryptable_count_ -= waiting.size();
      undecryptable_.erase(it);
    }
    for (const auto& e : waiting) {
      auto d = m->decrypt_room_event(k.room_id, e);
      if (d) {
        out.push_back({k.room_id, std::move(*d)});
      } else if (d.error().code == crypto::DecryptErrorCode::UnknownIndex) {
        // A later key (an earlier index) may still come.
        remember_undecryptable(k.room_id, k.session_id, e);
      }
    }
  }
  return out;
}

// Queues one entry for each pair of room and session, to be read from the event cache later by
// open_cached_sealed. Keys lacking either id cannot be looked up and are skipped.
void ClientCrypto::queue_cached(const std::vector<crypto::RoomKeyInfo>& keys) {
  std::lock_guard lock(utd_mu_);
  for (const auto& k : keys) {
    if (k.room_id.empty() || k.session_id.empty()) continue;
    auto queued = std::find_if(cached_waits_.begin(), cached_waits_.end(), [&](const auto& w) {
      return w.room_id == k.room_id && w.session_id == k.session_id;
    });
    // A key for a session already waiting (an earlier index of it) reads it again from the top.
    if (queued != cached_waits_.end()) {
      queued->before.reset();
    } else {
      // No position in "before" means that reading starts at the first page.
      cached_waits_.push_back({k.room_id, k.session_id, std::nullopt});
    }
  }
}

std::vector<ClientCrypto::CachedWait> ClientCrypto::take_cached(std::size_t at_most) {
  std::lock_guard lock(utd_mu_);
  std::vector<CachedWait> out;
  while (!cached_waits_.empty() && out.size() < at_most) {
    out.push_back(std::move(cached_waits_.front()));
    cached_waits_.pop_front();
  }
  return out;
}

// Puts entries back at the front in their old order, hence the reverse walk: returning [A, B] to a
// queue [C] gives [A, B, C]. Partly read keys are thus finished before new ones start.
void ClientCrypto::return_cached(std::vector<CachedWait> waits) {
  std::lock_guard lock(utd_mu_);
  for (auto it = waits.rbegin(); it != waits.rend(); ++it) {
    cached_waits_.push_front(std::move(*it));
  }
}

// Runs the crypto part of one sync and decrypts the response in place. The order matters:
// to-device events go first, so a room key that arrives in this sync can already open the
// timelines of the same response. The caller must commit step.writer and report the outcome
// through finish_sync.
ClientCrypto::SyncStep ClientCrypto::receive_sync(SyncResponse& response, const BaseClient& base) {
  SyncStep step;
  auto m = machine();
  step.to_device = m->receive_to_device(response.to_device.events, step.keys);
  m->receive_device_list_changes(response.device_lists.changed, response.device_lists.left);
  m->update_key_counts(response.device_one_time_keys_count,
                       response.device_unused_fallback_key_types);

  auto timeline = [&](const std::string& room_id, std::vector<Event>& events) {
    for (auto& e : events) {
      if (e.type() == "m.room.member" && e.state_key() && *e.state_key() != m->user_id()) {
        auto membership = e.content_str("membership");
        // Whoever leaves must not read what follows: the room's session ends.
        if (membership == "leave" || membership == "ban") m->discard_outbound(room_id);
      }
      // State events are not decrypted, and other event types are left as they are.
      if (e.type() != "m.room.encrypted" || e.is_state()) continue;
      RoomEventDecryption info;
      info.room_id = room_id;
      info.event_id = std::string(e.event_id().value_or(""));
      info.session_id = std::string(e.content_str("session_id").value_or(""));
      auto d = m->decrypt_room_event(room_id, e);
      if (d) {
        info.decrypted = true;
        info.sender_device = d->sender_device;
        info.authenticated = d->authenticated;
        // Overwrites the encrypted event inside the response, so whatever reads the response
        // afterwards sees the decrypted one.
        e = std::move(d->event);
      } else {
        info.error = d.error();
        if (d.error().code == crypto::DecryptErrorCode::MissingSession ||
            d.error().code == crypto::DecryptErrorCode::UnknownIndex) {
          // Only these two errors can be cured by a key that arrives later; events that failed for
          // other reasons are reported but not kept.
          remember_undecryptable(room_id, info.session_id, e);
        }
      }
      step.decryption.push_back(std::move(info));
    }
  };
  for (auto& [id, room] : response.rooms.join) {
    // State comes before the timeline, so a departure listed there ends the outbound session
    // first.
    timeline(id, room.state.events);
    timeline(id, room.timeline.events);
  }
  for (auto& [id, room] : response.rooms.leave) timeline(id, room.timeline.events);
  (void)base;
  // Opens events kept from earlier syncs with the keys this one brought.
  step.late = retry(step.keys);
  // Taken last, so that it covers the changes of all the steps above, the retries included.
  step.writer = store::CryptoStore::writer(m->take_changes());
  return step;
}

// After a failed write the machine in memory is ahead of the store, so it is loaded again from
// what was really saved. A failed reload is only logged.
void ClientCrypto::finish_sync(bool committed) {
  if (committed) return;
  if (auto r = reload(); !r) {
    base::log::warn(kLog, "the crypto store could not be reloaded after a failed sync write");
  }
}

// ---- Client ----

namespace {

// Result of one job: events to show, keys with more to read, and the number of events read, which
// counts against the caller's budget whether or not they opened.
struct CachedBatch {
  std::vector<LateDecryption> opened;
  std::vector<ClientCrypto::CachedWait> left;
  std::size_t read = 0;
};

// One batch of the cache's encrypted events for these keys: read (at most `limit`), decrypted
// with one store write, and stored opened. An event that still does not decrypt stays as it is,
// and a key whose events cannot be read costs that key only.
CachedBatch open_cached_batch(ClientCrypto& c, store::EventCache& cache,
                              std::vector<ClientCrypto::CachedWait> waits, std::size_t limit) {
  CachedBatch out;
  std::vector<std::pair<std::string, Event>> sealed;
  std::size_t k = 0;
  for (; k < waits.size() && out.read < limit; ++k) {
    auto& w = waits[k];
    // Each key may use only what the earlier ones left over: with a limit of 100 and 30 events
    // from the first key, the second is asked for at most 70.
    auto page = cache.sealed_events(w.room_id, w.session_id, w.before, limit - out.read);
    if (!page) {
      base::log::warn(kLog, "the event cache's encrypted events of a key could not be read",
                      {{"error", page.error().full_message()}, {"room_id", w.room_id}});
      continue;
    }
    out.read += page->events.size();
    for (auto& e : page->events) sealed.emplace_back(w.room_id, std::move(e));
    // More events remain for this key, so it goes back with its position moved on. A key without a
    // next page is finished and is not returned.
    if (page->next) {
      w.before = page->next;
      out.left.push_back(std::move(w));
    }
  }
  // Keys the limit kept from being read go back unchanged, behind the partly read one.
  for (; k < waits.size(); ++k) out.left.push_back(std::move(waits[k]));
  if (sealed.empty()) return out;
  using Outcome = std::expected<crypto::DecryptedRoomEvent, crypto::DecryptError>;
  // All events are decrypted within one run(), which is what keeps it to a single store write. The
  // results stay in step with "sealed", index by index, and the loop below relies on that.
  auto decrypted = c.run([&](crypto::OlmMachine& m) {
    std::vector<Outcome> results;
    results.reserve(sealed.size());
    for (const auto& [room, e] : sealed) results.push_back(m.decrypt_room_event(room, e));
    return results;
  });
  // If the run fails, none of its results are used and nothing is written to the cache; the keys
  // in out.left still go back.
  if (!decrypted) {
    base::log::warn(kLog, "opening cached events with keys that arrived could not be stored",
                    {{"error", decrypted.error().full_message()}});
    return out;
  }
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    if ((*decrypted)[i]) out.opened.push_back({sealed[i].first, std::move(*(*decrypted)[i])});
  }
  cache_late_decryptions(cache, out.opened);
  return out;
}

}  // namespace

// Works through the queued keys in batches until the queue is empty or about "budget" events were
// read. What is left stays queued for a later call. Returns everything that was opened.
base::Task<std::vector<LateDecryption>> Client::open_cached_sealed(std::size_t budget) {
  std::vector<LateDecryption> all;
  auto c = crypto();
  auto cache = event_cache_;
  if (!c || !cache) co_return all;
  std::size_t read = 0;
  while (read < budget) {
    auto waits = c->take_cached(kCachedKeysPerJob);
    if (waits.empty()) break;
    // The last batch shrinks to fit: a budget of 250 gives limits of 100, 100 and 50.
    std::size_t limit = std::min(kCachedBatch, budget - read);
    auto job = [c, cache, waits = std::move(waits), limit]() mutable {
      return open_cached_batch(*c, *cache, std::move(waits), limit);
    };
    auto job_task = blocking_job(std::move(job));
    CachedBatch batch = co_await std::move(job_task);
    // Must come before the next take_cached, so that a partly read key is picked up again first.
    c->return_cached(std::move(batch.left));
    // A batch that read nothing still took its keys off the queue: the loop ends.
    read += std::max<std::size_t>(batch.read, 1);
    // Each batch shows as soon as it is open: timelines, thread lists and previews change.
    notify_late_decryptions(batch.opened);
    all.insert(all.end(), std::make_move_iterator(batch.opened.begin()),
               std::make_move_iterator(batch.opened.end()));
  }
  co_return all;
}

std::shared_ptr<ClientCrypto> Client::crypto() const {
  std::lock_guard lock(mu_);
  return crypto_;
}

std::optional<std::pair<std::string, std::string>> Client::identity_keys() const {
  auto c = crypto();
  if (!c) return std::nullopt;
  auto m = c->machine();
  return std::pair{m->curve25519_key(), m->ed25519_key()};
}

// Follows up a sync with the key requests it calls for. Each step logs its own failure and the
// next one still runs, so a sync does not fail because of them.
base::Task<void> Client::after_sync_crypto(const SyncResult& result) {
  auto c = crypto();
  auto b = state();
  if (!c || !b) co_return;
  // Members of encrypted rooms whose membership may have changed are tracked.
  std::set<std::string> rooms;
  for (const auto& [id, room] : result.response.rooms.join) {
    auto info = b->room(id);
    if (!info || !info->is_encrypted()) continue;
    // Changed rooms, rooms that came with state and rooms with a member event in either list
    // qualify; other encrypted rooms are skipped to save reading their members.
    bool relevant = result.changes.rooms.contains(id) || !room.state.events.empty();
    for (const auto* list : {&room.state.events, &room.timeline.events}) {
      for (const auto& e : *list) relevant = relevant || e.type() == "m.room.member";
    }
    if (relevant) rooms.insert(id);
  }
  if (!rooms.empty()) {
    auto store = store_;
    auto job = [c, store, rooms]() -> std::expected<void, Error> {
      std::vector<std::string> users;
      for (const auto& r : rooms) {
        // Invited users are tracked along with joined ones. If one room's members cannot be read,
        // the job ends before track_users and nobody is tracked this time.
        auto members = store->members(r, {"join", "invite"});
        if (!members) return std::unexpected(members.error());
        for (const auto& raw : *members) {
          auto v = base::json::parse(raw);
          // In a membership event the state key is the id of the user it is about, who may differ
          // from the sender.
          if (v) users.push_back(str(*v, "state_key"));
        }
      }
      return c->run([&](crypto::OlmMachine& m) { m.track_users(users); });
    };
    auto job_task = blocking_job(std::move(job));
    if (auto t = co_await std::move(job_task); !t) {
      base::log::warn(kLog, "tracking the members of encrypted rooms failed");
    }
  }
  if (auto q = co_await query_keys(); !q) base::log::warn(kLog, "querying device keys failed");
  if (auto u = co_await upload_keys(); !u) base::log::warn(kLog, "uploading one-time keys failed");
  if (auto w = co_await mend_wedged_sessions(); !w) {
    base::log::warn(kLog, "replacing a broken Olm session failed");
  }
  // Fetched only now, because reload() may have replaced the machine during the awaits above.
  auto m = c->machine();
  // Asking for one session is enough to learn whether anything waits for backup.
  if (m->backup_info() && !m->sessions_to_back_up(1).empty()) {
    if (auto r = co_await backup_room_keys(); !r)
      base::log::warn(kLog, "backing up room keys failed");
  }
}

}  // namespace mxc
