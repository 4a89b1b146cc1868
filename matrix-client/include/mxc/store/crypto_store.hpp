// The crypto store: the crypto machine's state (Olm account, Olm and Megolm sessions, device
// lists, replay records, backup state) as items in the state store's file, sealed with its
// cipher and found by hashed keys. Writes that a sync response caused go into that response's
// state store transaction (`writer`), so that a key the server handed out is stored with the
// token that acknowledges it, or neither is. Every method blocks.
//
// Replay records (crypto::kReplayRecordKind) that a save carries alone are written by a thread
// of the store's own, in one transaction for all that are waiting, and `save` returns without
// waiting for them: decrypting an event then costs no commit of its own. A crash can thus lose
// the records of the events decrypted just before it (those not written yet: at most
// kMaxWaitingRecords waiting and one batch being written), and nothing else: every other item
// is stored before `save` returns (or, while the state store holds sync responses back on a full
// disk, held behind them in memory, to be written after them: see StateStore::save_in_order and
// StateStore::flush), and when a save that carries one returns, so is every record handed over
// before it. A lost record is harmless: the event it was for records itself again
// when it is next decrypted, and until then its index is as open to a replay as it was before
// the event first arrived.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "mxc/crypto/machine.hpp"
#include "mxc/store/state_store.hpp"

namespace mxc::store {

class CryptoStore {
 public:
  // Replay records waiting for the store's thread at most; a save that would leave more waiting
  // writes them itself.
  static constexpr std::size_t kMaxWaitingRecords = 1000;

  explicit CryptoStore(std::shared_ptr<StateStore> state);
  // Writes the replay records still waiting.
  ~CryptoStore();
  CryptoStore(CryptoStore&&) noexcept;
  CryptoStore& operator=(CryptoStore&&) = delete;

  // Every stored item, the replay records handed to `save` included.
  std::expected<std::vector<crypto::StoredItem>, Error> load_all();
  // The key libolm's pickles are made with, random and kept in the store (which also seals the
  // pickles with its own cipher).
  std::expected<std::string, Error> pickle_key();
  // The "user id\ndevice id" whose account the store holds; none when it holds no account.
  std::expected<std::optional<std::string>, Error> account_owner();
  // Writes in a transaction of their own, with the replay records still waiting; changes that
  // are replay records only are handed to the store's thread instead. An earlier write of that
  // thread that failed is reported here: the records it held are written again, by this call.
  std::expected<void, Error> save(const crypto::StoreChanges& changes);
  // Waits until the replay records handed over so far are stored (before the state store is
  // paused or its file goes).
  std::expected<void, Error> flush();
  // The same writes for a state store transaction (StateChanges::also).
  static ConnectionAccess writer(crypto::StoreChanges changes);

  const std::shared_ptr<StateStore>& state() const { return state_; }

 private:
  // The replay records waiting and the thread that writes them.
  struct Records;

  std::shared_ptr<StateStore> state_;
  std::unique_ptr<Records> records_;
};

}  // namespace mxc::store
