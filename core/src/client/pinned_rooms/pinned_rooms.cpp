/*
 * Reads and writes the account's pinned rooms list, kept as global account data on the homeserver.
 * Both entry points take the active client, then that account's lock, and hold it until their last
 * request is answered. Lists pass through normalize_pinned_rooms before they are written or
 * returned, and a read that finds content needing the order migration writes the normalized form
 * back under the same lock.
 */
#include "matrix_core/client/pinned_rooms/pinned_rooms.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/json/codec.hpp"
#include "base/log/log.hpp"
#include "base/runtime/semaphore.hpp"
#include "matrix_core/client/account_data/account_data.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/error.hpp"

namespace matrix_core::client {
namespace {

constexpr std::string_view kLog = "matrix_core::client::room_message_facade";

// Reading the account's list and writing it back (the order migration) and storing a new list
// run one at a time per account, so that a migration never writes an older list over a newer one.
std::shared_ptr<base::AsyncMutex> pinned_rooms_lock(const mxc::Client& client) {
  static std::mutex guard;
  // Weak entries let a lock die with its last user. The expired ones are swept on each call, so
  // the map does not grow with accounts no longer in use.
  static std::map<std::string, std::weak_ptr<base::AsyncMutex>> locks;
  // Guards the map alone and is released on return, so no thread mutex is held across a co_await.
  std::lock_guard hold(guard);
  std::erase_if(locks, [](const auto& entry) { return entry.second.expired(); });
  auto& slot = locks[client.user_id().value_or("")];
  auto lock = slot.lock();
  if (!lock) {
    lock = std::make_shared<base::AsyncMutex>();
    slot = lock;
  }
  return lock;
}

// Takes no lock itself: callers already hold the account's lock, as get_pinned_rooms does when it
// migrates in the middle of a read.
base::Task<CoreResult<void>> write_pinned_rooms(std::shared_ptr<mxc::Client> client,
                                                PinnedRoomsContent content) {
  auto normalized = normalize_pinned_rooms(std::move(content));
  auto request = client->set_global_account_data(std::string(kPinnedRoomsType),
                                                 base::json::to_value(normalized));
  auto written = co_await std::move(request);
  if (!written) co_return std::unexpected(from_mxc("set pinned rooms", written.error()));
  co_return CoreResult<void>{};
}

}  // namespace

base::Task<CoreResult<void>> store_pinned_rooms(MatrixCore core, PinnedRoomsContent content) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  // Declared before `held` so that it is destroyed after it: the map has only a weak reference,
  // and the mutex must outlive its guard.
  auto lock = pinned_rooms_lock(*active->client);
  auto locking = lock->lock();
  auto held = co_await std::move(locking);
  auto write = write_pinned_rooms(active->client, std::move(content));
  co_return co_await std::move(write);
}

base::Task<CoreResult<PinnedRoomsContent>> get_pinned_rooms(MatrixCore core) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto lock = pinned_rooms_lock(*active->client);
  auto locking = lock->lock();
  auto held = co_await std::move(locking);
  auto fetch = active->client->global_account_data(std::string(kPinnedRoomsType));
  auto stored = co_await std::move(fetch);
  if (!stored) {
    // An answer that is no JSON is the stored event that cannot be read.
    if (stored.error().kind == mxc::ErrorKind::Deserialization) {
      co_return std::unexpected(CoreError::matrix("parse pinned rooms: " + stored.error().message));
    }
    co_return std::unexpected(from_mxc("get pinned rooms", stored.error()));
  }
  // An account that never stored a list has no event, which is an empty list and not an error.
  if (!*stored) co_return PinnedRoomsContent{};
  // Decided on the raw stored JSON, before decoding and normalizing change its shape.
  const bool migrate = pinned_rooms_need_order_migration(**stored);
  auto content = base::json::from_value<PinnedRoomsContent>(**stored);
  if (!content) {
    co_return std::unexpected(
        CoreError::matrix("parse pinned rooms content: " + content.error().message));
  }
  auto normalized = normalize_pinned_rooms(std::move(*content));
  if (migrate) {
    auto write = write_pinned_rooms(active->client, normalized);
    // A failed write back does not fail the read: the caller still gets the normalized list, and
    // the next read checks the stored content again.
    if (auto written = co_await std::move(write); !written) {
      base::log::warn(kLog, "failed to persist pinned rooms order migration",
                      {{"error", written.error().display()}});
    }
  }
  co_return normalized;
}

}  // namespace matrix_core::client
