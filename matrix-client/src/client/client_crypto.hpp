#pragma once
// The client's end-to-end encryption state: the crypto machine with its store, the events that
// could not be decrypted yet (retried when their key arrives), and the locks that keep machine
// changes and their store writes in order. Blocking methods run on the blocking pool.

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/runtime/semaphore.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/crypto/machine.hpp"
#include "mxc/store/crypto_store.hpp"
#include "mxc/store/event_cache.hpp"

namespace mxc {

class ClientCrypto {
 public:
  // Loads the device's crypto state. A store without an account makes a new one only when
  // `may_create_account`; otherwise the answer is a CryptoStateLost error, as a device must never
  // change its identity keys.
  static std::expected<std::shared_ptr<ClientCrypto>, Error> open(
      std::shared_ptr<store::StateStore> store, const std::string& user_id,
      const std::string& device_id, bool may_create_account);

  // Runs `fn` on the machine, then saves what it changed, under the machine lock. Blocks.
  template <class F>
  auto run(F&& fn) -> std::expected<std::invoke_result_t<F&, crypto::OlmMachine&>, Error>;
  std::shared_ptr<crypto::OlmMachine> machine() const;
  // Stores the replay records the store still holds back. Blocks.
  std::expected<void, Error> flush_store() { return store_.flush(); }
  // Waits until every change saved so far is in the store file: saves held back behind sync
  // responses that a full disk keeps in memory are written with them first; their failure while
  // they still cannot be. For what is about to leave the device (keys published, events and
  // messages encrypted), which must outlive a crash. Blocks.
  std::expected<void, Error> written() { return store_.state()->flush(); }

  struct SyncStep {
    std::vector<crypto::ToDeviceEvent> to_device;
    std::vector<RoomEventDecryption> decryption;
    std::vector<LateDecryption> late;
    std::vector<crypto::RoomKeyInfo> keys;
    store::ConnectionAccess writer;
  };
  // Decrypts the response in place and returns the store writes it caused; call with the
  // sync lock held, and `finish_sync` after the response is stored (or failed to be).
  SyncStep receive_sync(SyncResponse& response, const BaseClient& base);
  void finish_sync(bool committed);
  std::unique_lock<std::mutex> sync_lock() { return std::unique_lock(mu_); }

  // Events waiting for these keys, decrypted now.
  std::vector<LateDecryption> retry(const std::vector<crypto::RoomKeyInfo>& keys);
  // Remembers an event that could not be decrypted (a bounded number of them).
  void remember_undecryptable(const std::string& room_id, const std::string& session_id,
                              const Event& event);

  // A key whose events the event cache may hold encrypted (stored in this run or an earlier
  // one), and how far the cache has been read for it: pages from `before` on are still to read.
  struct CachedWait {
    std::string room_id, session_id;
    std::optional<store::SealedCursor> before;
  };
  // Keys whose cached events are still to open, taken a few at a time by the client.
  void queue_cached(const std::vector<crypto::RoomKeyInfo>& keys);
  std::vector<CachedWait> take_cached(std::size_t at_most);
  // Puts back, first in line, what a batch did not finish.
  void return_cached(std::vector<CachedWait> waits);

  // Serialises key uploads, and room key sharing, across coroutines.
  base::AsyncMutex upload_mutex;
  base::AsyncMutex share_mutex;

 private:
  ClientCrypto(store::CryptoStore store, std::string user_id, std::string device_id,
               std::string pickle_key, std::shared_ptr<crypto::OlmMachine> machine)
      : store_(std::move(store)),
        user_id_(std::move(user_id)),
        device_id_(std::move(device_id)),
        pickle_key_(std::move(pickle_key)),
        machine_(std::move(machine)) {}
  std::expected<void, Error> reload();

  store::CryptoStore store_;
  std::string user_id_, device_id_, pickle_key_;
  std::mutex mu_;  // machine changes and their writes
  mutable std::mutex ptr_mu_;
  std::shared_ptr<crypto::OlmMachine> machine_;
  std::mutex utd_mu_;
  std::map<std::pair<std::string, std::string>, std::vector<Event>> undecryptable_;
  std::size_t undecryptable_count_ = 0;
  std::deque<CachedWait> cached_waits_;
};

inline Error crypto_error(std::string what, const crypto::CryptoError& e) {
  return Error::wrap(ErrorKind::Crypto, std::move(what), Error::make(ErrorKind::Crypto, e.message));
}

template <class F>
auto ClientCrypto::run(F&& fn)
    -> std::expected<std::invoke_result_t<F&, crypto::OlmMachine&>, Error> {
  using R = std::invoke_result_t<F&, crypto::OlmMachine&>;
  std::lock_guard lock(mu_);
  auto m = machine();
  std::optional<std::conditional_t<std::is_void_v<R>, int, R>> out;
  if constexpr (std::is_void_v<R>) {
    fn(*m);
  } else {
    out.emplace(fn(*m));
  }
  if (auto s = store_.save(m->take_changes()); !s) {
    // What is not stored must not be used: the machine goes back to the stored state.
    (void)reload();
    return std::unexpected(s.error());
  }
  if constexpr (std::is_void_v<R>) {
    return {};
  } else {
    return std::move(*out);
  }
}

// Small helpers of client_crypto.cpp and client_crypto_backup.cpp.
namespace crypto_detail {

inline constexpr std::string_view kV3 = "/_matrix/client/v3";

inline std::string str(const base::json::Value& v, std::string_view key) {
  const base::json::Value* m = v.find(key);
  return m && m->is_string() ? m->as_string()->str() : std::string();
}

inline Error not_logged_in() { return Error::make(ErrorKind::NotLoggedIn, "not logged in"); }

// user id -> device id -> content, for /sendToDevice.
using DeviceMessages = std::map<std::string, std::map<std::string, base::json::Value>>;
// The messages cut into requests of at most a hundred devices each, so that a large room's key
// sharing stays within the request sizes servers take.
std::vector<DeviceMessages> batches(DeviceMessages messages);

}  // namespace crypto_detail

}  // namespace mxc
