// One-off syncs, the sync loop, filters and sync listeners.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <iterator>
#include <mutex>

#include "base/log/log.hpp"
#include "base/log/targets.hpp"
#include "client/client_support.hpp"
#include "client/event_cache_feed.hpp"
#include "client_crypto.hpp"
#include "mxc/client/client.hpp"
#include "runtime/blocking_job.hpp"
#include "runtime/parallel_parts.hpp"

namespace mxc {
namespace {

using api::query;
using api::segment;
using base::json::Value;
using client_support::kLog;
using client_support::kV3;

// Slack on top of the long-poll time-out before the request itself is given up.
constexpr std::chrono::milliseconds kSyncSlack{30'000};
// Longer long polls are cut to this (servers cap them far lower).
constexpr std::chrono::milliseconds kMaxSyncTimeout{std::chrono::hours(1)};
// Threads that share the rooms' listeners of one response (the syncing one among them).
constexpr std::size_t kRoomListenerThreads = 4;
// Cached encrypted events opened after one sync, when keys arrive; a larger backlog goes on
// with the syncs that follow.
constexpr std::size_t kCachedPerSync = 1000;

using RoomListeners = std::map<std::string, std::vector<Client::RoomSyncListener>, std::less<>>;

// The listeners of the rooms that `response` carries.
RoomListeners carried_rooms(RoomListeners listening, const SyncResponse& response) {
  const auto& rooms = response.rooms;
  std::erase_if(listening, [&](const auto& entry) {
    const std::string& room = entry.first;
    return !rooms.join.contains(room) && !rooms.leave.contains(room) &&
           !rooms.invite.contains(room) && !rooms.knock.contains(room);
  });
  return listening;
}

// Runs the listeners of each room, room by room on a few threads at once; returns when all ran.
// A listener that throws is logged and costs nothing else: the room's other listeners and the
// other rooms' run, and the response is stored all the same (failing the sync for it would bring
// the same response, and the same throw, back on every retry).
void notify_rooms(const RoomListeners& rooms, const SyncResponse& response) {
  std::vector<const std::vector<Client::RoomSyncListener>*> work;
  work.reserve(rooms.size());
  for (const auto& [room, listeners] : rooms) work.push_back(&listeners);
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < work.size();) {
      for (const auto& l : *work[i]) {
        try {
          l(response);
        } catch (const std::exception& e) {
          base::log::warn(kLog, std::string("sync: a room listener failed: ") + e.what());
        } catch (...) {
          base::log::warn(kLog, "sync: a room listener failed");
        }
      }
    }
  };
  // Each part takes rooms from the shared counter until none is left, so that one room with slow
  // listeners holds up no other; a part whose thread cannot be started runs here, and those
  // after it find the rooms taken.
  PartThreads threads(std::min(kRoomListenerThreads, work.size()), 1, [&](std::size_t) { run(); });
  threads.join();
}

}  // namespace

base::Task<std::expected<SyncResult, Error>> Client::sync_once(SyncSettings settings) {
  auto base_client = state();
  if (!base_client) co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "not logged in"));
  std::vector<std::pair<std::string, std::string>> q;
  std::optional<std::string> since;
  {
    std::lock_guard lock(mu_);
    since = settings.since ? settings.since : since_;
  }
  if (since && !since->empty()) q.emplace_back("since", *since);
  if (settings.filter_id) {
    q.emplace_back("filter", *settings.filter_id);
  } else if (settings.filter) {
    q.emplace_back("filter", settings.filter->to_string());
  }
  q.emplace_back("timeout", std::to_string(settings.timeout.count()));
  if (settings.full_state) q.emplace_back("full_state", "true");
  q.emplace_back("set_presence", settings.set_presence);
  // The server takes a request's `since` as word that the response it came with is kept: it
  // drops that response's to-device messages (room keys among them) and never sends them again.
  // A response still being written, or held back by a failed write (a full disk), is not kept
  // yet: the request waits until it is, and while it cannot be written none goes; the caller
  // tries again later. A process killed at any moment then syncs again from its stored token,
  // and the server still has everything after it.
  if (base_client->store().writes_pending()) {
    auto written = blocking_job([base_client] { return base_client->store().flush(); });
    if (auto flushed = co_await std::move(written); !flushed) {
      co_return std::unexpected(std::move(flushed.error()));
    }
  }
  api::RequestOptions opts;
  opts.timeout = std::min(settings.timeout, kMaxSyncTimeout) + kSyncSlack;
  opts.max_body_size = api::limits::kSyncBody;
  auto request = api_->send("GET", std::string(kV3) + "/sync" + query(q), std::nullopt, opts);
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  std::string body = std::move(r->body);
  auto crypto_state = crypto();
  // Room listeners added while the response is applied hear it after it was.
  std::uint64_t added_later = 0;
  {
    std::lock_guard lock(mu_);
    added_later = next_sync_listener_;
  }
  auto job3 = [base_client, crypto_state, cache = event_cache_,
               listening = room_listeners(0, added_later), body = std::move(body)]()
      -> std::expected<SyncResult, Error> {
    // A response whose write failed (a full disk) is written again first: this one comes after
    // it. While it still cannot be written, nothing of this one is applied (the crypto state and
    // the token stay where that one left them), and the same request is made again.
    if (auto held = base_client->store().flush(); !held) return std::unexpected(held.error());
    auto resp = parse_sync_response(body);
    if (!resp) return std::unexpected(api::Api::bad_answer(body, resp.error()));
    // The token is sent back with the next request: one that cannot be is refused before
    // anything of its response is applied, and the stored token stays.
    if (!api::is_sendable_token(resp->next_batch, api::limits::kSyncToken)) {
      return std::unexpected(Error::wrap(
          ErrorKind::Deserialization, "the server's answer could not be read",
          Error::make(ErrorKind::Deserialization,
                      fmt::format("next_batch is empty, longer than {} bytes or not printable",
                                  api::limits::kSyncToken))));
    }
    // What could not be used costs only itself: the rest of the response is applied.
    if (const SyncDropped& d = resp->dropped; !d.empty()) {
      for (const auto& note : d.notes) base::log::warn(kLog, "sync: left out " + note);
      base::log::warn(kLog, fmt::format("sync: left out {} events, {} rooms and {} fields that "
                                        "could not be used; the first: {}",
                                        d.events, d.rooms, d.fields, d.first_reason.value_or("")));
    }
    // Decryption changes the response and the crypto store; both commit with its token.
    std::unique_lock<std::mutex> crypto_lock;
    ClientCrypto::SyncStep step;
    if (crypto_state) {
      crypto_lock = crypto_state->sync_lock();
      step = crypto_state->receive_sync(*resp, *base_client);
    }
    // The rooms' listeners (the timelines) get the response while it is stored: the cache on a
    // thread of its own, the state store here. The token's transaction waits for both, and for
    // the listeners. Cached (decrypted) before the token is stored: a response applied twice is
    // deduplicated there.
    const RoomListeners rooms = carried_rooms(listening, *resp);
    auto fed = std::async(std::launch::async, [&] { notify_rooms(rooms, *resp); });
    auto cached = std::async(std::launch::async, [&] {
      return cache_sync_timelines(*cache, *base_client, *resp);
    });
    std::expected<SyncChanges, Error> changes;
    try {
      changes = base_client->receive_sync_response(
          *resp, std::move(step.writer), [&]() -> std::expected<void, Error> {
            fed.wait();
            return cached.get();
          });
    } catch (...) {
      // Nothing of the response is stored: the crypto state goes back to what its store holds,
      // and the exception goes to the caller once the listeners and the cache are done.
      if (fed.valid()) fed.wait();
      if (cached.valid()) cached.wait();
      if (crypto_state) crypto_state->finish_sync(false);
      throw;
    }
    if (fed.valid()) fed.wait();
    if (cached.valid()) cached.wait();
    if (crypto_state) crypto_state->finish_sync(changes.has_value());
    if (!changes) return std::unexpected(changes.error());
    // Events read before this response that its keys opened: the cache keeps them opened too.
    cache_late_decryptions(*cache, step.late);
    // What the cache holds encrypted with these keys (from this run or an earlier one) is
    // opened once the response is applied.
    if (crypto_state) crypto_state->queue_cached(step.keys);
    return SyncResult{std::move(*resp), std::move(*changes), std::move(step.to_device),
                      std::move(step.decryption), std::move(step.late)};
  };
  auto job3_task = blocking_job(std::move(job3));
  auto applied = co_await std::move(job3_task);
  if (!applied) co_return std::unexpected(std::move(applied.error()));
  std::vector<SyncListener> listeners;
  {
    std::lock_guard lock(mu_);
    since_ = applied->response.next_batch;
    for (const auto& [id, l] : sync_listeners_) listeners.push_back(l);
  }
  auto crypto_done = after_sync_crypto(*applied);
  co_await std::move(crypto_done);
  notify_late_decryptions(applied->late_decryptions);
  for (const auto& l : listeners) l(*applied);
  notify_rooms(carried_rooms(room_listeners(added_later), applied->response), applied->response);
  // A bounded share per sync, so that a large backlog does not hold the next sync back.
  auto cached = open_cached_sealed(kCachedPerSync);
  auto opened = co_await std::move(cached);
  applied->late_decryptions.insert(applied->late_decryptions.end(),
                                   std::make_move_iterator(opened.begin()),
                                   std::make_move_iterator(opened.end()));
  co_return std::move(*applied);
}

std::uint64_t Client::add_sync_listener(SyncListener listener) {
  std::lock_guard lock(mu_);
  sync_listeners_.emplace(next_sync_listener_, std::move(listener));
  return next_sync_listener_++;
}

std::map<std::string, std::vector<Client::RoomSyncListener>, std::less<>>
Client::room_listeners(std::uint64_t from, std::uint64_t below) const {
  std::map<std::string, std::vector<RoomSyncListener>, std::less<>> out;
  std::lock_guard lock(mu_);
  for (auto it = room_sync_listeners_.lower_bound(from);
       it != room_sync_listeners_.end() && it->first < below; ++it) {
    out[it->second.first].push_back(it->second.second);
  }
  return out;
}

std::uint64_t Client::add_room_sync_listener(std::string room_id, RoomSyncListener listener) {
  std::lock_guard lock(mu_);
  room_sync_listeners_.emplace(next_sync_listener_,
                               std::pair(std::move(room_id), std::move(listener)));
  return next_sync_listener_++;
}

void Client::remove_sync_listener(std::uint64_t id) {
  std::lock_guard lock(mu_);
  sync_listeners_.erase(id);
  room_sync_listeners_.erase(id);
}

std::uint64_t Client::add_late_decryption_listener(LateDecryptionListener listener) {
  std::lock_guard lock(mu_);
  late_decryption_listeners_.emplace(next_late_decryption_listener_, std::move(listener));
  return next_late_decryption_listener_++;
}

void Client::remove_late_decryption_listener(std::uint64_t id) {
  std::lock_guard lock(mu_);
  late_decryption_listeners_.erase(id);
}

void Client::notify_late_decryptions(const std::vector<LateDecryption>& late) {
  if (late.empty()) return;
  std::vector<LateDecryptionListener> listeners;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, l] : late_decryption_listeners_) listeners.push_back(l);
  }
  for (const auto& l : listeners) l(late);
}

base::Task<std::expected<std::string, Error>> Client::upload_filter(Value filter) {
  auto user = user_id();
  if (!user) co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "not logged in"));
  // Filter ids belong to the user who uploaded them.
  std::string key = *user + "\n" + filter.to_string();
  {
    std::lock_guard lock(mu_);
    if (auto it = filter_ids_.find(key); it != filter_ids_.end()) co_return it->second;
  }
  // Uploaded twice, a filter gets a second id that means the same: the upload may go again when
  // its connection dies unanswered.
  api::RequestOptions options;
  options.idempotent = true;
  std::string path = std::string(kV3) + "/user/" + api::segment(*user) + "/filter";
  auto request =
      api_->call<api::FilterResponse>("POST", std::move(path), std::move(filter), options);
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  // An id that looks like JSON would be read back as an inline filter.
  if (r->filter_id.empty() || r->filter_id.front() == '{') {
    co_return std::unexpected(
        Error::make(ErrorKind::Deserialization, "the server's filter answer has no usable id"));
  }
  std::lock_guard lock(mu_);
  filter_ids_[key] = r->filter_id;
  co_return r->filter_id;
}

base::Task<std::expected<SyncResult, Error>> Client::sync_with_uploaded_filter(
    SyncSettings settings) {
  if (settings.filter && !settings.filter_id) {
    auto id = co_await upload_filter(*settings.filter);
    if (!id) co_return std::unexpected(std::move(id.error()));
    settings.filter_id = std::move(*id);
  }
  auto request = sync_once(std::move(settings));
  co_return co_await std::move(request);
}

base::Task<void> Client::sync(
    SyncSettings settings,
    std::function<base::Task<LoopControl>(const std::expected<SyncResult, Error>&)> callback) {
  SyncSettings each = settings;
  for (;;) {
    auto request = sync_with_uploaded_filter(each);
    auto r = co_await std::move(request);
    // The override applies to the first request only; later ones follow the stored token.
    each.since.reset();
    // After a failure the next request does not wait for news: its answer says at once that
    // the server is back, where a long poll would hold that back for its whole time-out.
    each.timeout = r ? settings.timeout : std::chrono::milliseconds(0);
    if (!r) {
      base::log::debug(kLog, "sync request failed");
    } else {
      NotificationHandler handler;
      {
        std::lock_guard lock(mu_);
        handler = notification_handler_;
      }
      if (handler) {
        for (const auto& n : r->changes.notifications) {
          auto handled = handler(n);
          co_await std::move(handled);
        }
      }
    }
    auto next = callback(r);
    if (co_await std::move(next) == LoopControl::Stop) co_return;
  }
}

void Client::set_notification_handler(NotificationHandler handler) {
  std::lock_guard lock(mu_);
  notification_handler_ = std::move(handler);
}

}  // namespace mxc
