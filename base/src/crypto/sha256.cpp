/*
 * Computes SHA-256 digests, in one call or piece by piece, and HMAC-SHA256 through OpenSSL, with
 * helpers for hex text and for comparing bytes. A failing OpenSSL digest call aborts the process
 * instead of returning an error, so callers have no failure to handle. The incremental hasher owns
 * its context, gives it up when moved from and gets a new one on its next use.
 */
#include "base/crypto/sha256.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace base::crypto {
namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "fatal: %s failed inside OpenSSL\n", what);
  std::abort();
}

}  // namespace

std::string to_hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // High half first: 0x4F becomes "4f".
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

Sha256Digest sha256(ByteView bytes) {
  Sha256Digest digest;
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
      size != digest.size()) {
    die("SHA-256");
  }
  return digest;
}

std::string sha256_hex(ByteView bytes) {
  return to_hex(sha256(bytes));
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) die("SHA-256");
}

// Leaves other with a null context, which its destructor may pass to EVP_MD_CTX_free() without
// effect.
Sha256::Sha256(Sha256&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  if (this != &other) {
    // The context held so far must be freed before the pointer is overwritten, or it would leak.
    EVP_MD_CTX_free(ctx_);
    ctx_ = std::exchange(other.ctx_, nullptr);
  }
  return *this;
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(ctx_);
}

Sha256& Sha256::update(ByteView bytes) {
  // A moved-from hasher starts afresh instead of crashing.
  if (ctx_ == nullptr) *this = Sha256();
  if (EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) != 1) die("SHA-256");
  return *this;
}

// With no update() before it, this gives the digest of the empty message.
Sha256Digest Sha256::finish() {
  if (ctx_ == nullptr) *this = Sha256();
  Sha256Digest digest;
  unsigned int size = 0;
  // Finalising ends the context, so it is initialised again at once and the next update() begins a
  // new message.
  if (EVP_DigestFinal_ex(ctx_, digest.data(), &size) != 1 || size != digest.size() ||
      EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
    die("SHA-256");
  }
  return digest;
}

Sha256Digest hmac_sha256(ByteView key, ByteView message) {
  Sha256Digest mac;
  unsigned int size = 0;
  // HMAC() takes a null key pointer as "no key"; an empty key must still be a valid pointer.
  static const unsigned char kEmpty = 0;
  const unsigned char* key_data = key.empty() ? &kEmpty : key.data();
  if (HMAC(EVP_sha256(), key_data, static_cast<int>(key.size()), message.data(), message.size(),
           mac.data(), &size) == nullptr ||
      size != mac.size()) {
    die("HMAC-SHA256");
  }
  return mac;
}

// CRYPTO_memcmp takes the same time wherever the bytes differ; the lengths are compared first and
// openly.
bool constant_time_equal(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace base::crypto
