// Encrypted attachments: AES-256-CTR under a fresh key and IV, with the SHA-256 of the
// ciphertext, described by an EncryptedFile object (`file` in a message's content, with a
// JsonWebKey). Decryption checks the hash before it gives out a single byte.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/json/value.hpp"
#include "mxc/crypto/signing.hpp"

namespace mxc::crypto {

struct EncryptedAttachment {
  std::string ciphertext;
  // The EncryptedFile object without its `url`, which the upload gives.
  base::json::Value file;
};

std::expected<EncryptedAttachment, CryptoError> encrypt_attachment(std::string_view plaintext);
// `file` is an EncryptedFile object as a message carries it.
std::expected<std::string, CryptoError> decrypt_attachment(std::string_view ciphertext,
                                                           const base::json::Value& file);

}  // namespace mxc::crypto
