#pragma once
// Base64 of RFC 4648 in its standard ("+/") and URL-safe ("-_") alphabets, with or without "="
// padding.
//
// Decoding is strict, so that one value has exactly one text:
// - only the chosen alphabet's 64 characters are accepted (no whitespace, no line breaks, no
//   characters of the other alphabet);
// - kPadded requires a length that is a multiple of 4 with one or two "=" only where they are
//   due; kUnpadded refuses "=" anywhere and a length of 4n+1;
// - the unused low bits of the last character must be zero ("QR==" is refused, "QQ==" is "A").
// base64_decode_any_padding accepts both padded and unpadded text (still strict otherwise), for
// peers that are allowed to send either.

#include <expected>
#include <string>
#include <string_view>

#include "base/crypto/bytes.hpp"

namespace base::crypto {

enum class Base64Alphabet { kStandard, kUrlSafe };
enum class Base64Padding { kPadded, kUnpadded };

std::string base64_encode(ByteView bytes, Base64Alphabet alphabet = Base64Alphabet::kStandard,
                          Base64Padding padding = Base64Padding::kPadded);

std::expected<Bytes, CryptoError> base64_decode(std::string_view text,
                                                Base64Alphabet alphabet = Base64Alphabet::kStandard,
                                                Base64Padding padding = Base64Padding::kPadded);

std::expected<Bytes, CryptoError> base64_decode_any_padding(
    std::string_view text, Base64Alphabet alphabet = Base64Alphabet::kStandard);

}  // namespace base::crypto
