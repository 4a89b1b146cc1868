#pragma once
// SHA-256 and HMAC-SHA256 (OpenSSL 3), and a comparison of secrets whose running time does not
// depend on where they differ.
//
// These cannot fail on valid input; an internal OpenSSL failure (only out of memory) aborts the
// process rather than hand out a digest that is not one.

#include <array>
#include <cstdint>
#include <string>

#include "base/crypto/bytes.hpp"

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace base::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(ByteView bytes);
// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(ByteView bytes);

// Hashes data given in pieces, e.g. a file read in blocks.
class Sha256 {
 public:
  Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();

  Sha256& update(ByteView bytes);
  // The digest of everything given since construction or the previous finish(); the hasher then
  // starts over.
  Sha256Digest finish();

 private:
  EVP_MD_CTX* ctx_ = nullptr;
};

Sha256Digest hmac_sha256(ByteView key, ByteView message);

// Whether a and b hold the same bytes, in time that depends only on their lengths. Use it for
// comparing MACs, tokens and other secrets.
bool constant_time_equal(ByteView a, ByteView b);

}  // namespace base::crypto
