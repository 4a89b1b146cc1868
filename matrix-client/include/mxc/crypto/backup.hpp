// Server-side key backup of the m.megolm_backup.v1.curve25519-aes-sha2 kind: the recovery key
// (the backup's Curve25519 private key as text), and the encryption of one session's data to
// the backup's public key (X25519 with an ephemeral key, HKDF-SHA-256, AES-256-CBC, HMAC-SHA-256
// cut to 8 bytes).
//
// The MAC that current clients write and check is the HMAC of an empty input, not of the
// ciphertext; data is written that way and read either way.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/json/value.hpp"
#include "mxc/crypto/signing.hpp"

namespace mxc::crypto {

inline constexpr std::string_view kBackupAlgorithm = "m.megolm_backup.v1.curve25519-aes-sha2";

class BackupKey {
 public:
  static std::expected<BackupKey, CryptoError> generate();
  static std::expected<BackupKey, CryptoError> from_private_key(base::crypto::ByteView key);
  // Reads a recovery key: base58 of 0x8B 0x01, the 32-byte key and a parity byte; spaces and
  // line breaks are ignored.
  static std::expected<BackupKey, CryptoError> from_recovery_key(std::string_view text);

  // The recovery key as it is shown: base58, in groups of four characters.
  std::string recovery_key() const;
  const std::array<std::uint8_t, 32>& private_key() const { return private_; }
  // Unpadded base64 of the Curve25519 public key (auth_data.public_key).
  std::string public_key() const;

  // Decrypts a session_data object {ephemeral, ciphertext, mac}.
  std::expected<std::string, CryptoError> decrypt(const base::json::Value& session_data) const;

  ~BackupKey();
  BackupKey(const BackupKey&) = default;
  BackupKey& operator=(const BackupKey&) = default;

 private:
  BackupKey() = default;
  std::array<std::uint8_t, 32> private_{};
  std::array<std::uint8_t, 32> public_{};
};

// Encrypts session data to the backup's public key (unpadded base64): {ephemeral, ciphertext,
// mac}.
std::expected<base::json::Value, CryptoError> encrypt_for_backup(std::string_view public_key,
                                                                 std::string_view plaintext);

}  // namespace mxc::crypto
