#pragma once
// UUIDs (RFC 4122): random version 4 ones made here, and any version read from text.
//
// parse accepts, in upper or lower case:
//   hyphenated  67e55044-10b1-426f-9247-bb680e5fe0c8
//   simple      67e5504410b1426f9247bb680e5fe0c8
//   braced      {67e55044-10b1-426f-9247-bb680e5fe0c8}
//   URN         urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8
// and writes the hyphenated lower-case form by default.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "base/crypto/bytes.hpp"

namespace base::crypto {

class Uuid {
 public:
  // The nil UUID, all zeros.
  constexpr Uuid() = default;
  constexpr explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  // A random version 4 UUID; fails only when the random generator does.
  static std::expected<Uuid, CryptoError> generate();
  static std::expected<Uuid, CryptoError> parse(std::string_view text);

  // xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx, lower case.
  std::string to_string() const;
  // 32 lower-case hexadecimal digits.
  std::string to_simple() const;

  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  // The version field (4 for random UUIDs).
  int version() const { return bytes_[6] >> 4; }
  // Whether the variant bits are those of RFC 4122 (binary 10).
  bool is_rfc4122_variant() const { return (bytes_[8] & 0xC0) == 0x80; }
  bool is_nil() const { return *this == Uuid(); }

  friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace base::crypto

template <>
struct std::hash<base::crypto::Uuid> {
  std::size_t operator()(const base::crypto::Uuid& uuid) const noexcept;
};
