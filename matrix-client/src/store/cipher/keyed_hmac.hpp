#pragma once
// HMAC-SHA256 under one key, for many messages in a row: the SHA-256 states after the padded key
// (key ^ ipad and key ^ opad, one block each) are computed once, and each message starts from
// copies of them, so that a short message costs two or three compressions and no allocation.
// The output is HMAC-SHA256's, byte for byte. Not for use by two threads at once.

#include <openssl/sha.h>

#include <array>
#include <cstdint>

#include "base/crypto/bytes.hpp"

namespace mxc {

class KeyedHmacSha256 {
 public:
  explicit KeyedHmacSha256(base::crypto::ByteView key);
  KeyedHmacSha256(const KeyedHmacSha256&) = delete;
  KeyedHmacSha256& operator=(const KeyedHmacSha256&) = delete;
  ~KeyedHmacSha256();

  std::array<std::uint8_t, 32> mac(base::crypto::ByteView message) const;

 private:
  // What the states hold is as secret as the key.
  SHA256_CTX inner_{};
  SHA256_CTX outer_{};
};

}  // namespace mxc
