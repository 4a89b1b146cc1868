// The encryption step of the state store: values are sealed with AES-256-GCM under a key given
// raw or derived from a passphrase, and lookup keys are replaced by keyed hashes, so that the
// database file shows neither room ids nor contents. A plain cipher serves throw-away in-memory
// stores. Kept behind this small seam so that the store does not depend on how keys are made.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mxc::store::detail {

using Blob = std::vector<std::uint8_t>;

class ValueCipher {
 public:
  // No encryption: keys are stored as their text, values as their bytes.
  static ValueCipher plain();
  static ValueCipher from_key(std::span<const std::uint8_t, 32> key);
  // PBKDF2-HMAC-SHA256 over the passphrase and salt.
  static std::array<std::uint8_t, 32> derive_key(std::string_view passphrase,
                                                 std::span<const std::uint8_t> salt,
                                                 unsigned iterations);

  bool encrypts() const { return encrypts_; }
  // The stored form of a lookup key of `table`; equal inputs give equal outputs.
  Blob hash_key(std::string_view table, std::string_view key) const;
  Blob seal(std::string_view plaintext) const;
  // Fails with a text when the value was not sealed with this key.
  std::expected<std::string, std::string> open(std::span<const std::uint8_t> sealed) const;

 private:
  bool encrypts_ = false;
  std::array<std::uint8_t, 32> enc_key_{};
  std::array<std::uint8_t, 32> mac_key_{};
};

}  // namespace mxc::store::detail
