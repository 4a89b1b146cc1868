// The crypto store: the crypto machine's state (Olm account, Olm and Megolm sessions, device
// lists, replay records, backup state) as items in the state store's file, sealed with its
// cipher and found by hashed keys. Writes that a sync response caused go into that response's
// state store transaction (`writer`), so that a key the server handed out is stored with the
// token that acknowledges it, or neither is. Every method blocks.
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
  explicit CryptoStore(std::shared_ptr<StateStore> state) : state_(std::move(state)) {}

  std::expected<std::vector<crypto::StoredItem>, Error> load_all();
  // The key libolm's pickles are made with, random and kept in the store (which also seals the
  // pickles with its own cipher).
  std::expected<std::string, Error> pickle_key();
  // The "user id\ndevice id" whose account the store holds; none when it holds no account.
  std::expected<std::optional<std::string>, Error> account_owner();
  // Writes in a transaction of their own.
  std::expected<void, Error> save(const crypto::StoreChanges& changes);
  // The same writes for a state store transaction (StateChanges::also).
  static ConnectionAccess writer(crypto::StoreChanges changes);

  const std::shared_ptr<StateStore>& state() const { return state_; }

 private:
  std::shared_ptr<StateStore> state_;
};

}  // namespace mxc::store
