// The store cipher that encrypts the values of the client's SQLite stores. A random 32-byte store
// key is kept in the store itself, wrapped (encrypted) under either a raw 32-byte key or a key
// derived from a passphrase with scrypt, so that changing the secret re-wraps 32 bytes instead of
// re-encrypting the store. From the store key come two keys: one for ChaCha20-Poly1305 encryption
// of values, one for keyed hashes of table keys, so that lookups work on encrypted tables.
//
// Wrapped form (the exported BLOB), all integers big-endian:
//   version 0x01 | kdf (0x00 raw key, 0x01 scrypt)
//   [scrypt only: log2(N) u8 | r u32 | p u32 | salt 16 bytes]
//   nonce 12 bytes | ChaCha20-Poly1305 ciphertext of the store key (32) | tag 16
// The bytes before the nonce are authenticated as associated data.
// Encrypted value: version 0x01 | nonce 12 | ciphertext | tag 16.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto/bytes.hpp"

namespace base::sqlite {
class Database;
}

namespace mxc {

using Key32 = std::array<std::uint8_t, 32>;

struct CipherError {
  std::string message;
};

// scrypt cost. The default (N = 2^17, r = 8, p = 1: 128 MiB, a fraction of a second) follows
// current guidance for interactive use; imports accept at most N = 2^20 and 1 GiB of memory.
struct ScryptParams {
  std::uint8_t log2_n = 17;
  std::uint32_t r = 8;
  std::uint32_t p = 1;
};

class StoreCipher {
 public:
  static std::expected<StoreCipher, CipherError> generate();

  static std::expected<StoreCipher, CipherError> import_with_key(base::crypto::ByteView wrapped,
                                                                 const Key32& key);
  static std::expected<StoreCipher, CipherError> import_with_passphrase(
      base::crypto::ByteView wrapped, std::string_view passphrase);

  std::expected<std::vector<std::uint8_t>, CipherError> export_with_key(const Key32& key) const;
  std::expected<std::vector<std::uint8_t>, CipherError> export_with_passphrase(
      std::string_view passphrase, ScryptParams params = {}) const;

  std::expected<std::vector<std::uint8_t>, CipherError> encrypt_value(
      base::crypto::ByteView plaintext) const;
  std::expected<std::vector<std::uint8_t>, CipherError> decrypt_value(
      base::crypto::ByteView ciphertext) const;

  // HMAC-SHA256 of `key` under a key derived for `table`: equal inputs give equal outputs, and
  // nothing about the key can be read from it without the store key.
  std::array<std::uint8_t, 32> hash_key(std::string_view table, base::crypto::ByteView key) const;

  StoreCipher(const StoreCipher&) = default;
  StoreCipher& operator=(const StoreCipher&) = default;
  StoreCipher(StoreCipher&&) noexcept = default;
  StoreCipher& operator=(StoreCipher&&) noexcept = default;
  ~StoreCipher();

 private:
  friend class StoreCipherSession;
  explicit StoreCipher(const Key32& store_key);

  Key32 store_key_{};
  Key32 encryption_key_{};
  Key32 mac_key_{};
};

// The same operations as a StoreCipher's, for a store that seals, opens and hashes many values
// in a row: the cipher and MAC contexts are made once and only re-initialised per value, and the
// per-table hash keys are derived once, so that a value costs no algorithm look-up, key setup or
// context allocation of its own. The bytes are those the StoreCipher reads and writes. Holds a
// copy of the cipher's keys. One user at a time: a store keeps one next to its connection.
class StoreCipherSession {
 public:
  static std::expected<std::unique_ptr<StoreCipherSession>, CipherError> create(
      const StoreCipher& cipher);
  StoreCipherSession(const StoreCipherSession&) = delete;
  StoreCipherSession& operator=(const StoreCipherSession&) = delete;
  ~StoreCipherSession();

  // Appends the encrypted value (as StoreCipher::encrypt_value gives it) to `out`.
  std::expected<void, CipherError> encrypt_value(base::crypto::ByteView plaintext,
                                                 std::vector<std::uint8_t>& out);
  // Replaces `out` with the plaintext of an encrypted value.
  std::expected<void, CipherError> decrypt_value(base::crypto::ByteView ciphertext,
                                                 std::string& out);
  // StoreCipher::hash_key.
  std::array<std::uint8_t, 32> hash_key(std::string_view table, base::crypto::ByteView key);

 private:
  struct Impl;
  explicit StoreCipherSession(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The secret that unwraps a store cipher: a raw key or a passphrase. (The state store is opened
// with store::StoreSecret, which may also be none, for stores kept in the clear.)
struct CipherSecret {
  enum class Kind { kRawKey, kPassphrase } kind = Kind::kRawKey;
  Key32 key{};
  std::string passphrase;

  static CipherSecret raw_key(const Key32& key) { return {Kind::kRawKey, key, {}}; }
  static CipherSecret from_passphrase(std::string passphrase) {
    return {Kind::kPassphrase, {}, std::move(passphrase)};
  }
};

// The cipher of a store database: the row 'cipher' of table kv (key TEXT, value BLOB), created
// with a new cipher wrapped under `secret` when the store has none yet.
std::expected<StoreCipher, CipherError> open_store_cipher(base::sqlite::Database& db,
                                                          const CipherSecret& secret);

}  // namespace mxc
