// The store cipher's secret for a store opened with `secret`; none for a store kept in the clear.
// Shared by the stores that open their own SQLite file (state, event cache, send queue).
#pragma once

#include <optional>
#include <variant>

#include "mxc/store/cipher/store_cipher.hpp"
#include "mxc/store/state_store.hpp"

namespace mxc::store {

inline std::optional<CipherSecret> cipher_secret(const StoreSecret& secret) {
  if (auto* raw = std::get_if<RawKey>(&secret)) return CipherSecret::raw_key(raw->bytes);
  if (auto* pass = std::get_if<Passphrase>(&secret)) {
    return CipherSecret::from_passphrase(pass->text);
  }
  return std::nullopt;
}

}  // namespace mxc::store
