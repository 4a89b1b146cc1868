// The desktop store key: the raw 32-byte key with which the core opens an account's encrypted
// Matrix client stores, derived from the account's store passphrase, and the one-time re-wrap of
// a store cipher that is still wrapped under the passphrase so that it is wrapped under that key.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "matrix_core/error/core_error.hpp"
#include "mxc/store/cipher/store_cipher.hpp"

namespace matrix_core::desktop_store {

// Names the key's purpose; changing it would make every existing store unreadable.
inline constexpr std::string_view kDomainLabel = "tovra:desktop-store-key:sha256:version:1";
static_assert(kDomainLabel.size() == 40);

// SHA-256 of the label, a zero byte and the passphrase. An empty passphrase is refused.
CoreResult<mxc::Key32> derive_desktop_store_key(std::string_view passphrase);

// What the re-wrap found in a store file.
enum class StoreFileState : std::uint8_t {
  Usable,   // re-wrapped, or left as it was (no cipher, or already under the key)
  Damaged,  // not a database, or a malformed one: left untouched for the caller to set aside
};

// Re-wraps the cipher row of one store database under `key` when it is still wrapped under the
// passphrase; a store without a cipher, or already under the key, is left untouched. Blocking:
// run it on the blocking pool.
CoreResult<StoreFileState> rewrap_store_cipher(const std::filesystem::path& database,
                                               std::string_view passphrase, const mxc::Key32& key);

}  // namespace matrix_core::desktop_store
