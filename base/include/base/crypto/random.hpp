#pragma once
// Cryptographically secure random bytes from OpenSSL's generator. A generator that cannot give
// them (not seeded, no entropy) is reported as an error, never papered over.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "base/crypto/bytes.hpp"

namespace base::crypto {

std::expected<Bytes, CryptoError> random_bytes(std::size_t count);
std::expected<void, CryptoError> fill_random(std::span<std::uint8_t> out);

}  // namespace base::crypto
