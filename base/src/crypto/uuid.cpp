/*
 * Makes random version 4 UUIDs, reads UUID text in several forms and writes it in lowercase, with
 * or without hyphens. Parsing first settles the outer form by prefix, brace and length, then hands
 * the bare 32 or 36 characters to one digit reader, which reports positions in the caller's whole
 * text. The 16 bytes stay in text order throughout, and the hash for unordered containers is taken
 * from them.
 */
#include "base/crypto/uuid.hpp"

#include <cstring>

#include "base/crypto/random.hpp"

namespace base::crypto {
namespace {

// Returns -1 for anything but a hexadecimal digit, a value no digit can have.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Folds only text, so prefix must be given in lowercase. Only ASCII letters are folded, whatever
// the locale.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

CryptoError parse_error(std::string_view cause) {
  return CryptoError{"invalid UUID: " + std::string(cause)};
}

constexpr std::string_view kForms =
    "expected 32 hexadecimal digits, optionally grouped 8-4-4-4-12 with hyphens, in braces or "
    "after \"urn:uuid:\"";

// Reads 32 digits from text; hyphens are required at the 8-4-4-4-12 boundaries when `hyphens`.
// `offset` is where text starts in the caller's input, for positions in messages.
std::expected<Uuid, CryptoError> parse_digits(std::string_view text, bool hyphens,
                                              std::size_t offset) {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t digit = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Each hyphen shifts the next boundary by one: 8, then 8 + 1 + 4 = 13, 18 and 23.
    bool hyphen_due = hyphens && (i == 8 || i == 13 || i == 18 || i == 23);
    if (hyphen_due) {
      if (c != '-') {
        return std::unexpected(
            parse_error("expected '-' at position " + std::to_string(offset + i)));
      }
      continue;
    }
    int v = hex_value(c);
    if (v < 0) {
      std::string shown;
      if (static_cast<unsigned char>(c) >= 0x21 && static_cast<unsigned char>(c) < 0x7F) {
        shown.append(1, '\'').append(1, c).append(1, '\'');
      } else {
        shown = "a non-ASCII or control character";
      }
      return std::unexpected(
          parse_error("unexpected " + shown + " at position " + std::to_string(offset + i)));
    }
    // Even digits fill the high half of a byte and odd ones the low half: "4f" sets 0x40, then
    // adds 0x0F. At most 32 digits fit, which parse() ensures by checking the length first.
    bytes[digit / 2] = static_cast<std::uint8_t>(bytes[digit / 2] | (v << (digit % 2 ? 0 : 4)));
    ++digit;
  }
  return Uuid(bytes);
}

}  // namespace

std::expected<Uuid, CryptoError> Uuid::generate() {
  std::array<std::uint8_t, 16> bytes;
  if (auto filled = fill_random(bytes); !filled) return std::unexpected(filled.error());
  // Keeps the low four random bits: 0xAB becomes 0x4B.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  // Sets the top two bits to 10: 0xFF becomes 0xBF. With the version, 6 bits are fixed and 122
  // stay random.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return Uuid(bytes);
}

std::expected<Uuid, CryptoError> Uuid::parse(std::string_view text) {
  if (text.empty()) return std::unexpected(parse_error("the text is empty"));
  std::size_t offset = 0;
  std::string_view body = text;
  if (starts_with_ignoring_case(text, "urn:uuid:")) {
    offset = 9;
    body = text.substr(9);
    // After the prefix only the hyphenated form is accepted, not 32 bare digits.
    if (body.size() != 36) return std::unexpected(parse_error(kForms));
  } else if (text.front() == '{') {
    // 38 is the hyphenated 36 plus two braces.
    if (text.size() != 38 || text.back() != '}') return std::unexpected(parse_error(kForms));
    offset = 1;
    body = text.substr(1, 36);
  } else if (text.size() != 32 && text.size() != 36) {
    return std::unexpected(parse_error(kForms));
  }
  // The body is 32 or 36 characters long here, so its length alone tells whether hyphens are due.
  return parse_digits(body, body.size() == 36, offset);
}

std::string Uuid::to_simple() const {
  return to_hex(bytes_);
}

std::string Uuid::to_string() const {
  std::string simple = to_simple();
  std::string out;
  out.reserve(36);
  out.append(simple, 0, 8).append(1, '-');
  out.append(simple, 8, 4).append(1, '-');
  out.append(simple, 12, 4).append(1, '-');
  out.append(simple, 16, 4).append(1, '-');
  out.append(simple, 20, 12);
  return out;
}

}  // namespace base::crypto

std::size_t std::hash<base::crypto::Uuid>::operator()(
    const base::crypto::Uuid& uuid) const noexcept {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  // Copying avoids any need for the bytes to be aligned. The result depends on the machine's byte
  // order, so it suits tables in memory, not storage.
  std::memcpy(&a, uuid.bytes().data(), 8);
  std::memcpy(&b, uuid.bytes().data() + 8, 8);
  // Multiplying b first keeps the halves from cancelling: a plain a ^ b would be 0 for any UUID
  // with two equal halves.
  return std::hash<std::uint64_t>()(a ^ (b * 0x9E3779B97F4A7C15ull));
}
