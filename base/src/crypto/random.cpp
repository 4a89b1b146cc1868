/*
 * Fills buffers with random bytes from OpenSSL and turns a failure into a CryptoError that carries
 * OpenSSL's reason.
 */
#include "base/crypto/random.hpp"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>
#include <string>

namespace base::crypto {

// An empty span succeeds without a call to OpenSSL. After an error, earlier chunks may already be
// filled.
std::expected<void, CryptoError> fill_random(std::span<std::uint8_t> out) {
  // RAND_bytes takes an int count; fill larger buffers in pieces.
  while (!out.empty()) {
    std::size_t chunk = std::min<std::size_t>(out.size(), INT_MAX);
    if (RAND_bytes(out.data(), static_cast<int>(chunk)) != 1) {
      char reason[256] = "no reason given";
      if (unsigned long code = ERR_get_error(); code != 0) {
        ERR_error_string_n(code, reason, sizeof reason);
      }
      // Drops what is left in this thread's error queue, so that a later OpenSSL call does not
      // report this failure as its own.
      ERR_clear_error();
      return std::unexpected(CryptoError{std::string("generating random bytes: ") + reason});
    }
    out = out.subspan(chunk);
  }
  return {};
}

std::expected<Bytes, CryptoError> random_bytes(std::size_t count) {
  Bytes bytes(count);
  if (auto filled = fill_random(bytes); !filled) return std::unexpected(filled.error());
  return bytes;
}

}  // namespace base::crypto
