/*
 * Converts bytes to base64 text and back, for the standard and the URL-safe alphabet. Both public
 * decoders go through one internal function and differ only in the padding rule they pass. It
 * looks characters up in tables built at compile time, gathers their six-bit values in an
 * accumulator and checks the shape of the text afterwards. Failures come back as a CryptoError
 * that names the cause. No state is kept between calls.
 */
#include "base/crypto/base64.hpp"

#include <array>
#include <cstdio>

namespace base::crypto {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Real table values run from 0 to 63, so 0xFF cannot clash with one.
constexpr std::uint8_t kInvalid = 0xFF;

// Inverts an alphabet: the entry for a character is its index, so 'A' gives 0. Indexing by
// unsigned char keeps bytes from 0x80 up inside the 256 entries.
constexpr std::array<std::uint8_t, 256> decode_table(const char* alphabet) {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
  return table;
}

constexpr auto kStandardTable = decode_table(kStandard);
constexpr auto kUrlSafeTable = decode_table(kUrlSafe);

CryptoError error_at(std::string_view cause, std::size_t position) {
  return CryptoError{"decoding base64: " + std::string(cause) + " at position " +
                     std::to_string(position)};
}

// Printable ASCII is shown in quotes, anything else, space included, as hex: a newline reads 0x0A
// and cannot break up the message.
CryptoError bad_character(char c, std::size_t position) {
  auto u = static_cast<unsigned char>(c);
  char shown[16];
  if (u >= 0x21 && u < 0x7F) {
    std::snprintf(shown, sizeof shown, "'%c'", c);
  } else {
    std::snprintf(shown, sizeof shown, "0x%02X", u);
  }
  return error_at(std::string("invalid character ") + shown, position);
}

enum class PadRule { kRequired, kForbidden, kOptional };

std::expected<Bytes, CryptoError> decode(std::string_view text, Base64Alphabet alphabet,
                                         PadRule rule) {
  const auto& table = alphabet == Base64Alphabet::kStandard ? kStandardTable : kUrlSafeTable;
  // Split the text into data characters and trailing "=".
  std::size_t data_size = text.size();
  while (data_size > 0 && text[data_size - 1] == '=') --data_size;
  std::size_t pad = text.size() - data_size;
  Bytes out;
  // A full group of four gives three bytes, a partial one at most two: 7 characters reserve 7 / 4
  // * 3 + 2 = 5 bytes.
  out.reserve(data_size / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data_size; ++i) {
    std::uint8_t v = table[static_cast<unsigned char>(text[i])];
    if (v == kInvalid) {
      // Trailing "=" were cut off above, so one met here stands before a data character, as in
      // "QQ=A".
      if (text[i] == '=') return std::unexpected(error_at("unexpected padding", i));
      return std::unexpected(bad_character(text[i], i));
    }
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      // Keeps just the bits not yet written. For "TW" acc is 19 * 64 + 22 = 1238; 1238 >> 4 gives
      // the byte 77 and 6 stays behind.
      acc &= (1u << bits) - 1;
    }
  }
  // Characters first, then the shape, so that a stray character is named where it is.
  if (pad > 0 && rule == PadRule::kForbidden) {
    return std::unexpected(error_at("unexpected padding", data_size));
  }
  // Under kOptional, text without "=" skips these checks: "QQ" and "QQ==" both decode, but "QQ="
  // fails.
  if (pad > 0 || rule == PadRule::kRequired) {
    if (text.size() % 4 != 0) {
      return std::unexpected(CryptoError{"decoding base64: the length " +
                                         std::to_string(text.size()) +
                                         " of padded text is not a multiple of 4"});
    }
    // Padding fills the last group only: at most two "=", and none for a full group.
    if (pad > 2 || (pad > 0 && data_size % 4 == 0)) {
      return std::unexpected(error_at("unexpected padding", data_size));
    }
  }
  // A lone character carries six bits, too few for a byte.
  if (data_size % 4 == 1) {
    return std::unexpected(CryptoError{"decoding base64: the length " + std::to_string(data_size) +
                                       " leaves a lone character in the last group"});
  }
  // Leftover bits must be zero, so that each byte string has one spelling: "QQ" gives 0x41, while
  // "QR" would give it too but leaves a 1 behind.
  if (acc != 0) return std::unexpected(error_at("non-zero trailing bits", data_size - 1));
  return out;
}

}  // namespace

std::string base64_encode(ByteView bytes, Base64Alphabet alphabet, Base64Padding padding) {
  const char* digits = alphabet == Base64Alphabet::kStandard ? kStandard : kUrlSafe;
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += digits[n >> 18];
    out += digits[(n >> 12) & 63];
    out += digits[(n >> 6) & 63];
    out += digits[n & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One leftover byte gives two digits and two give three. The missing low bits stay zero, as
    // decode() demands, and "=" fills the group: 0x41 becomes "QQ==".
    std::uint32_t n = bytes[i] << 16;
    if (rest == 2) n |= bytes[i + 1] << 8;
    out += digits[n >> 18];
    out += digits[(n >> 12) & 63];
    if (rest == 2) out += digits[(n >> 6) & 63];
    if (padding == Base64Padding::kPadded) out.append(3 - rest, '=');
  }
  return out;
}

std::expected<Bytes, CryptoError> base64_decode(std::string_view text, Base64Alphabet alphabet,
                                                Base64Padding padding) {
  return decode(text, alphabet,
                padding == Base64Padding::kPadded ? PadRule::kRequired : PadRule::kForbidden);
}

std::expected<Bytes, CryptoError> base64_decode_any_padding(std::string_view text,
                                                            Base64Alphabet alphabet) {
  return decode(text, alphabet, PadRule::kOptional);
}

}  // namespace base::crypto
