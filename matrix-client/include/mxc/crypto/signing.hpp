// Canonical JSON and Ed25519 signatures of JSON objects, as devices sign their keys and as the
// server signs its own: the bytes signed are the canonical form of the object without its
// `signatures` and `unsigned` members, and signatures are unpadded base64 under
// signatures.<entity>.<algorithm>:<key id>.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/crypto/bytes.hpp"
#include "base/json/value.hpp"

namespace mxc::crypto {

struct CryptoError {
  std::string message;
};

// Unpadded standard base64, the encoding of every key and signature on the wire.
std::string encode_base64(base::crypto::ByteView bytes);
// Accepts padded and unpadded input.
std::expected<base::crypto::Bytes, CryptoError> decode_base64(std::string_view text);

// The shortest UTF-8 form with keys in code point order. Numbers must be integers within
// +-(2^53 - 1); an integral double (1e10, -0) is written as the integer it is.
std::expected<std::string, CryptoError> canonical_json(const base::json::Value& value);
// What a signature of `object` covers.
std::expected<std::string, CryptoError> signing_bytes(const base::json::Value& object);

// An Ed25519 signing key held in memory (the device's own key lives inside its Olm account).
class Ed25519SigningKey {
 public:
  static std::expected<Ed25519SigningKey, CryptoError> from_seed(base::crypto::ByteView seed);
  std::string public_key() const;  // unpadded base64
  std::expected<std::string, CryptoError> sign(base::crypto::ByteView message) const;
  ~Ed25519SigningKey();
  Ed25519SigningKey(const Ed25519SigningKey&) = default;
  Ed25519SigningKey& operator=(const Ed25519SigningKey&) = default;

 private:
  Ed25519SigningKey() = default;
  std::array<std::uint8_t, 32> seed_{};
  std::array<std::uint8_t, 32> public_{};
};

// Adds the signature of `object` by `entity` with `key_id` ("ed25519:1"), keeping the
// signatures already there.
std::expected<void, CryptoError> sign_json(base::json::Value& object, std::string_view entity,
                                           std::string_view key_id, const Ed25519SigningKey& key);
// The same with a signature made elsewhere (by an Olm account) over signing_bytes(object).
void add_signature(base::json::Value& object, std::string_view entity, std::string_view key_id,
                   std::string signature);

// Checks the signature of `entity` under `key_id` against the Ed25519 public key (unpadded
// base64). Fails when it is missing, malformed or wrong.
std::expected<void, CryptoError> verify_json(const base::json::Value& object,
                                             std::string_view entity, std::string_view key_id,
                                             std::string_view ed25519_public_key);
std::expected<void, CryptoError> verify_ed25519(std::string_view public_key_b64,
                                                base::crypto::ByteView message,
                                                std::string_view signature_b64);

}  // namespace mxc::crypto
