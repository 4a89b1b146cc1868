/*
 * Trims, cuts, checks, repairs, normalises and quotes UTF-8 text. decode_at is the base for
 * trimming, validation, counting and repair, which therefore agree on where an ill-formed sequence
 * ends. to_nfc and to_lower hand the text to ICU only after check_for_icu has accepted it, while
 * the other functions also take ill-formed input. Functions that return a string_view point into
 * the caller's bytes, which must outlive the result.
 */
#include "base/text/text.hpp"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

namespace base::text {
namespace {

struct Decoded {
  std::int32_t scalar;  // -1 for an ill-formed subsequence
  std::size_t length;   // bytes taken; at least 1
};

// Decodes the character at text[i]. An ill-formed sequence is taken as far as it is a valid
// prefix (its "maximal subpart"), so that decoding then resumes at the first byte that could not
// belong to it.
Decoded decode_at(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  std::uint8_t lead = byte(i);
  if (lead < 0x80) return {lead, 1};
  std::size_t need;
  // These bounds apply to the next continuation byte. The lead may narrow them for the first one,
  // and the loop then restores 0x80 to 0xBF.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  std::int32_t scalar;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    scalar = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    scalar = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    scalar = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    // 0x80 to 0xBF cannot start a character, 0xC0 and 0xC1 would start overlong forms, and 0xF5
    // upwards would exceed U+10FFFF.
    return {-1, 1};
  }
  std::size_t k = 1;
  // For E2 82 AC the scalar goes from 0x2 to 0x82 to 0x20AC, and k ends at 3, the length. If the
  // text stops after E2 82, the result is {-1, 2}; for E2 41 it is {-1, 1}, so decoding resumes at
  // the 41.
  for (; k <= need; ++k) {
    if (i + k >= text.size()) return {-1, k};
    std::uint8_t b = byte(i + k);
    if (b < low || b > high) return {-1, k};
    low = 0x80;
    high = 0xBF;
    scalar = (scalar << 6) | (b & 0x3F);
  }
  return {scalar, k};
}

bool is_white_space(std::int32_t scalar) {
  // An ill-formed sequence has scalar -1 and is not white space, so trimming stops at it.
  return scalar >= 0 && u_hasBinaryProperty(scalar, UCHAR_WHITE_SPACE);
}

TextError invalid_at(std::size_t offset) {
  return TextError{"invalid UTF-8 at byte " + std::to_string(offset), offset};
}

// ICU takes lengths as int32_t.
std::expected<void, TextError> check_for_icu(std::string_view text) {
  // Validation comes first, so its error carries the offset of the bad byte. The length error
  // below uses 0, which marks no position.
  if (auto valid = validate_utf8(text); !valid) return valid;
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::unexpected(TextError{"text too long for Unicode processing", 0});
  }
  return {};
}

}  // namespace

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    Decoded d = decode_at(text, i);
    if (!is_white_space(d.scalar)) break;
    i += d.length;
  }
  return text.substr(i);
}

// Cuts to at most max_bytes without splitting a character. For "a" followed by E2 82 AC and a
// limit of 3, end steps back over AC and 82 to the lead at 1, and "a" is left.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string_view grapheme_prefix(std::string_view text, std::size_t max_characters) {
  // Each character takes at least one byte: a text no longer than the count is whole.
  if (text.size() <= max_characters) return text;
  if (max_characters == 0) return text.substr(0, 0);
  UErrorCode status = U_ZERO_ERROR;
  // The rules are loaded once a thread; the UTF-8 text is read in place, a chunk at a time, as
  // the iterator moves on.
  thread_local std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without break rules the cut falls between code points, at the count in bytes.
  if (!it) return utf8_prefix(text, max_characters);
  // ICU functions do nothing when status already holds a failure, so it is cleared of whatever
  // creating the iterator left there.
  status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
  // The iterator makes its own shallow clone of ut, so ut can be closed below. The thread's
  // iterator still refers to the caller's bytes after the return, so every use must begin with
  // setText.
  it->setText(ut, status);
  // Stays in force if ICU fails to open or set the text.
  std::size_t end = utf8_prefix(text, max_characters).size();
  if (U_SUCCESS(status)) {
    std::int32_t at = it->first();
    // Each next() moves to the end of one more character, as a byte offset. With "e", U+0301 and
    // "x" and a count of 1, at becomes 3, so the accent stays with its letter. DONE means the text
    // ran out first and is returned whole.
    for (std::size_t n = 0; n < max_characters && at != icu::BreakIterator::DONE; ++n) {
      at = it->next();
    }
    end = at == icu::BreakIterator::DONE ? text.size() : static_cast<std::size_t>(at);
  }
  utext_close(ut);
  return text.substr(0, end);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // The last character starts at most three continuation bytes before the end.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    Decoded d = decode_at(text, start);
    // The decoded character must end exactly at end. In a space followed by a stray 0x80, the
    // search backs up to the space, whose length 1 does not reach 2, so both bytes are kept.
    if (start + d.length != end || !is_white_space(d.scalar)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
  return trim_end(trim_start(text));
}

// Empty text is blank; text with an ill-formed sequence is not.
bool is_blank(std::string_view text) {
  return trim_start(text).empty();
}

std::expected<void, TextError> validate_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    Decoded d = decode_at(text, i);
    // The offset is where the sequence starts, not the byte that broke it: "ab" followed by E2 82
    // reports 2.
    if (d.scalar < 0) return std::unexpected(invalid_at(i));
    i += d.length;
  }
  return {};
}

bool is_valid_utf8(std::string_view text) {
  return validate_utf8(text).has_value();
}

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  // An ill-formed sequence counts as one, so the result equals the number of characters in
  // to_valid_utf8(text).
  for (std::size_t i = 0; i < text.size(); ++count) i += decode_at(text, i).length;
  return count;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    Decoded d = decode_at(text, i);
    if (d.scalar < 0) {
      // This is U+FFFD, written once for each ill-formed sequence: E2 82 41 becomes U+FFFD and
      // "A". A single bad byte grows to three, so out may outgrow its reserve.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(i, d.length));
    }
    i += d.length;
  }
  return out;
}

std::expected<std::string, TextError> to_nfc(std::string_view text) {
  if (auto ok = check_for_icu(text); !ok) return std::unexpected(ok.error());
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) {
    return std::unexpected(
        TextError{std::string("loading the NFC data: ") + u_errorName(status), 0});
  }
  icu::StringPiece piece(text.data(), static_cast<std::int32_t>(text.size()));
  // Text already in NFC is copied as it is. If the check itself fails, status is cleared and the
  // full normalisation decides.
  if (nfc->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(text);
  status = U_ZERO_ERROR;
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  nfc->normalizeUTF8(0, piece, sink, nullptr, status);
  if (U_FAILURE(status)) {
    return std::unexpected(TextError{std::string("normalising to NFC: ") + u_errorName(status), 0});
  }
  return out;
}

std::expected<std::string, TextError> to_lower(std::string_view text) {
  if (auto ok = check_for_icu(text); !ok) return std::unexpected(ok.error());
  UErrorCode status = U_ZERO_ERROR;
  std::string out;
  // Only an estimate, as lower-casing can change the length: U+0130 takes two bytes and becomes
  // "i" with U+0307, which takes three.
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  // "" is the root locale: no Turkish or Lithuanian rules, whatever the process's locale is.
  icu::CaseMap::utf8ToLower("", 0,
                            icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())),
                            sink, nullptr, status);
  if (U_FAILURE(status)) {
    return std::unexpected(TextError{std::string("lower-casing: ") + u_errorName(status), 0});
  }
  return out;
}

namespace {

bool printable(UChar32 c) {
  // The plain space is let through first because its category, U_SPACE_SEPARATOR, is refused
  // below; U+00A0 is thus escaped.
  if (c == ' ') return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    default:
      return true;
  }
}

void append_hex_escape(std::string& out, char kind, std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Eight digits hold any 32-bit value. They are produced lowest first and written in reverse, so
  // 0xa0 gives {a0}; the do loop makes 0 give one digit.
  char digits[8];
  int n = 0;
  do {
    digits[n++] = kDigits[value & 0xf];
    value >>= 4;
  } while (value != 0);
  out += '\\';
  out += kind;
  out += '{';
  while (n > 0) out += digits[--n];
  out += '}';
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // U8_NEXT works with int32_t offsets, so no more than INT32_MAX bytes are read.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      for (std::int32_t b = start; b < i; ++b) append_hex_escape(out, 'x', bytes[b]);
      continue;
    }
    switch (c) {
      // The continue statements in this switch go on with the while loop, so an escaped character
      // is not written a second time below.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (printable(c)) {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    } else {
      append_hex_escape(out, 'u', static_cast<std::uint32_t>(c));
    }
  }
  return out + "\"";
}

}  // namespace base::text
