#pragma once
// Unicode text helpers over UTF-8 (ICU 72): White_Space trimming, blank checks, NFC, full
// lower-casing, scalar counts and validation.
//
// Invalid UTF-8 (overlong forms, surrogates, values above U+10FFFF, truncated sequences):
// - to_nfc and to_lower refuse it with a TextError naming the first bad byte, since both would
//   otherwise have to invent characters;
// - trimming treats a bad byte as a non-space character: it stops there, so the result is
//   always a substring of the input that starts and ends on the input's own boundaries;
// - scalar_count counts each maximal ill-formed subsequence as one, as a decoder that writes
//   U+FFFD for it would (see to_valid_utf8).

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace base::text {

struct TextError {
  std::string message;
  std::size_t offset = 0;  // byte offset of the first invalid byte
};

// Removes leading and trailing characters with the Unicode White_Space property (ASCII spaces
// and controls \t\n\v\f\r, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000). U+FEFF and U+200B are not White_Space and stay.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
// Empty or only White_Space.
bool is_blank(std::string_view text);

std::expected<std::string, TextError> to_nfc(std::string_view text);
// Full Unicode lower-casing without locale rules: "İ" becomes "i̇" (i + U+0307), "ẞ" becomes
// "ß", a final "Σ" becomes "ς".
std::expected<std::string, TextError> to_lower(std::string_view text);

// Number of Unicode scalar values (code points); see above for invalid input.
std::size_t scalar_count(std::string_view text);
bool is_valid_utf8(std::string_view text);
// The offset of the first invalid byte, if any.
std::expected<void, TextError> validate_utf8(std::string_view text);
// The text with each maximal ill-formed subsequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);
// At most `max_bytes` of `text`, cut before a character rather than inside one (the whole text
// when it fits).
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);
// The first `max_characters` user-perceived characters of `text` (extended grapheme clusters: a
// base with its combining marks, an emoji with its modifiers and joined parts, a flag); the whole
// text when it has no more. Takes time in proportion to the prefix, not to the text. Invalid
// UTF-8 counts a character per bad byte, as a decoder writing U+FFFD for it would.
std::string_view grapheme_prefix(std::string_view text, std::size_t max_characters);

// The text between double quotes, as a log or an error shows a value it did not make: backslash
// escapes for the double quote, the backslash, \t \r \n \0, and "\u{hex}" for every character
// that cannot be printed (controls, format characters such as U+202E, separators other than the
// space, unassigned, private-use and surrogate code points); printable characters, non-ASCII ones
// included, stay as they are. A byte that is not UTF-8 shows as "\x{hex}".
std::string debug_quoted(std::string_view text);

}  // namespace base::text
