// The secret a store is opened with.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

namespace mxc::store {

// The secret that unlocks the store's cipher (`mxc::StoreCipher`, its wrapped key kept in the
// store's kv row 'cipher'): a raw 32-byte key, or a passphrase the wrapping key is derived from.
struct RawKey {
  std::array<std::uint8_t, 32> bytes{};
};
struct Passphrase {
  std::string text;
};
// Without a secret the store is kept in the clear (in-memory, throw-away clients).
struct NoSecret {};
using StoreSecret = std::variant<NoSecret, RawKey, Passphrase>;

}  // namespace mxc::store
