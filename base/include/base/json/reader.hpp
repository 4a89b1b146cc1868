// The pull reader over JSON bytes that every reader of JSON text is built on: it hands out one
// token at a time, decodes strings and numbers, skips unknown values without recursion and keeps
// the first error together with the position where reading stopped. Record readers walk it
// straight into their structs, so no intermediate value is built.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/error.hpp"
#include "base/json/value.hpp"

namespace base::json {

enum class Syntax : std::uint8_t {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
};

std::string_view syntax_text(Syntax s);

namespace detail {

// Equal bytes, for the short texts of keys: a few overlapping word loads instead of a call.
[[gnu::always_inline]] inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  if (n >= 8) {
    if (n > 16) {
      if (n > 32) return std::memcmp(a, b, n) == 0;
      // Four words: the first 16 bytes and the last 16, overlapping.
      std::uint64_t a0, a1, a2, a3, b0, b1, b2, b3;
      std::memcpy(&a0, a, 8);
      std::memcpy(&b0, b, 8);
      std::memcpy(&a1, a + 8, 8);
      std::memcpy(&b1, b + 8, 8);
      std::memcpy(&a2, a + n - 16, 8);
      std::memcpy(&b2, b + n - 16, 8);
      std::memcpy(&a3, a + n - 8, 8);
      std::memcpy(&b3, b + n - 8, 8);
      return ((a0 ^ b0) | (a1 ^ b1) | (a2 ^ b2) | (a3 ^ b3)) == 0;
    }
    std::uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a, 8);
    std::memcpy(&b0, b, 8);
    std::memcpy(&a1, a + n - 8, 8);
    std::memcpy(&b1, b + n - 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  if (n >= 4) {
    std::uint32_t a0, a1, b0, b1;
    std::memcpy(&a0, a, 4);
    std::memcpy(&b0, b, 4);
    std::memcpy(&a1, a + n - 4, 4);
    std::memcpy(&b1, b + n - 4, 4);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (a[k] != b[k]) return false;
  }
  return true;
}

// Copies n bytes between buffers that do not overlap; short ones without a call.
[[gnu::always_inline]] inline void copy_bytes(char* to, const char* from, std::size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// A buffer of many megabytes that is about to be filled (a list of large records reserved
// whole) is a fresh mapping of the allocator: asking for huge pages for it saves a page fault
// for every 4 KiB of it. A hint only; smaller buffers are left alone.
void prefer_huge_pages(void* buffer, std::size_t bytes);
}  // namespace detail

// A number as read from text.
struct Number {
  Kind kind = Kind::U64;  // U64, I64 or F64
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  Unexpected unexpected() const;
};

class Reader {
 public:
  explicit Reader(std::string_view text, ReadOptions options = {})
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()),
        depth_left_(options.max_depth < ReadOptions::depth_cap ? options.max_depth
                                                               : ReadOptions::depth_cap),
        counted_(text.data()) {}

  // Skips whitespace; the next byte, or -1 at the end.
  [[gnu::always_inline]] int peek_ws() {
    // Compact text, the usual case: no whitespace at all.
    if (p_ < end_ && static_cast<unsigned char>(*p_) > ' ') return static_cast<unsigned char>(*p_);
    return skip_ws();
  }
  void eat() { ++p_; }
  bool at_end() const { return p_ >= end_; }

  // --- errors: every failing call returns false and keeps the first error ---

  // Error caused by a byte already consumed: positioned at the current index.
  bool fail(Syntax s);
  // Error caused by the byte not yet consumed: positioned one byte further.
  bool fail_peek(Syntax s);
  // A data error (invalid type, missing field, ...): gets the current position unless it has one.
  bool fail(Error e);
  bool failed() const { return error_.has_value(); }
  Error take_error() { return std::move(*error_); }

  // --- tokens ---

  // After the opening quote: the string, borrowed from the input when it has no escapes,
  // otherwise decoded into an internal buffer; valid until the next string is read.
  bool read_str(std::string_view& out);
  bool read_string(std::string& out) {
    std::string_view v;
    if (!read_str(v)) return false;
    // Not through assign(), whose general replace costs more than the copy itself. Bytes of
    // `out` itself (a text read into the string that holds it) are copied out first, as
    // growing `out` would free them.
    const char* src = v.data();
    if (std::less_equal<>()(out.data(), src) &&
        std::less_equal<>()(src, out.data() + out.capacity())) {
      out = std::string(v);
      return true;
    }
    // The size is taken from here, not from the call: GCC 12's library hands the operation
    // the grown capacity in place of the size asked for.
    const std::size_t n = v.size();
    out.resize_and_overwrite(n, [src, n](char* p, std::size_t) {
      detail::copy_bytes(p, src, n);
      return n;
    });
    return true;
  }
  // After the first letter of null, true or false: the rest of it.
  bool read_ident(std::string_view rest);
  // At the first letter of null, true or false: the whole word.
  [[gnu::always_inline]] bool read_word(const char (&word)[5]) { return read_literal(word, 4); }
  [[gnu::always_inline]] bool read_word(const char (&word)[6]) { return read_literal(word, 5); }
  // At '-' or a digit.
  bool read_number(Number& out);
  // At a digit: a plain unsigned integer of up to 18 digits, followed by a byte that ends it,
  // read as read_number would read it; false, moving nothing, for any other number (read it
  // with read_number then).
  [[gnu::always_inline]] bool take_small_u64(std::uint64_t& out) {
    const char* p = p_;
    const char* stop = end_ - p > 18 ? p + 18 : end_;
    std::uint64_t v = 0;
    // Eight digits at a time while they last (at most two steps: 18 digits fit).
    while (stop - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull, kZeros = 0x3030303030303030ull;
      if ((w & kHigh) != kZeros || ((w + 0x0606060606060606ull) & kHigh) != kZeros) break;
      w = (w & 0x0F0F0F0F0F0F0F0Full) * 2561 >> 8;
      w = (w & 0x00FF00FF00FF00FFull) * 6553601 >> 16;
      w = (w & 0x0000FFFF0000FFFFull) * 42949672960001ull >> 32;
      v = v * 100000000 + w;
      p += 8;
    }
    while (p < stop && static_cast<unsigned>(*p - '0') <= 9) {
      v = v * 10 + static_cast<unsigned>(*p++ - '0');
    }
    // At least one digit, no leading zero, and a byte that no number goes on with.
    if (p == p_ || p >= end_ || (*p_ == '0' && p - p_ > 1)) return false;
    char c = *p;
    if (static_cast<unsigned>(c - '0') <= 9 || c == '.' || c == 'e' || c == 'E') return false;
    out = v;
    p_ = p;
    return true;
  }
  // One whole value of any kind, without recursion and without a depth limit.
  bool skip_value();
  // The value of a key a record does not know: skipped, or under tree rules read (and dropped)
  // as a buffered value would be, so that it fails exactly where buffering it would.
  bool skip_unknown();
  // One whole value into a parsed value (depth limited). Of a key an object holds more than
  // once the value keeps the last; the reader counts such values (`duplicate_keys`).
  bool read_value(Value& out);
  // How many of the values read_value read held an object with a repeated key: a caller that
  // must refuse those compares the count before and after its read.
  std::size_t duplicate_keys() const { return duplicate_keys_; }
  void note_duplicate_key() { ++duplicate_keys_; }
  // Describes the value that stands at the current position for an "invalid type" error, reading
  // past it; fails with that error (or a syntax error met on the way).
  bool fail_invalid_type(std::string_view expected);

  // --- structure (the caller has checked the opening byte) ---

  // Counts one more level of nesting before the opening bracket is eaten.
  bool enter() {
    if (--depth_left_ < 0) {
      ++depth_left_;
      return fail_peek(Syntax::RecursionLimitExceeded);
    }
    return true;
  }
  void leave() { ++depth_left_; }

  // Inside an object: moves to the next key. Returns 1 with the key read, 0 at the closing
  // brace (not eaten), -1 on error. A record reader passes the key it expects next (a plain
  // key of its table): 2 when that is the key, found by comparing the bytes alone.
  int next_key(bool& first, std::string_view& key, std::string_view expected = {});
  // Inside an object, after a key: the colon.
  [[gnu::always_inline]] bool colon() {
    if (p_ < end_ && *p_ == ':') {
      ++p_;
      return true;
    }
    return colon_slow();
  }
  // Inside an object, in compact text: when the next n bytes are `piece` (a plain key with its
  // quotes and colon, after the comma that comes before it unless it is the first key), eats
  // them and returns true; otherwise moves nothing. What next_key and colon() would read, with
  // the same result, in one comparison.
  [[gnu::always_inline]] bool take_piece(const char* piece, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n || !detail::same_bytes(p_, piece, n)) return false;
    p_ += n;
    return true;
  }
  // Inside an array: 1 when another element follows (positioned at it), 0 at the closing bracket
  // (not eaten), -1 on error.
  int next_element(bool& first);
  // Inside an array whose opening bracket was just eaten: how many elements it appears to hold,
  // from a quick scan that checks nothing (0 when the scan finds no closing bracket). Only a
  // capacity hint for readers of large elements. An array that goes on past `window` bytes is
  // assumed to fill the rest of the text as densely as it filled the window.
  std::size_t count_elements(std::size_t window = SIZE_MAX) const;
  // Whether a string handed out by read_str lies in the text itself (and so stays valid).
  bool in_text(std::string_view s) const {
    return std::less_equal<>()(begin_, s.data()) && std::less_equal<>()(s.data(), end_);
  }
  // Bytes not read yet.
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
  // After the last key or element: the closing bracket.
  bool end_map();
  bool end_seq();
  // After an error inside a container: moves as far as finishing it would, so that an error
  // without a position gets the same one a full reader would give.
  void settle_map();
  void settle_seq();
  // After the top-level value: only whitespace may follow.
  bool finish() {
    if (peek_ws() >= 0) return fail_peek(Syntax::TrailingCharacters);
    return true;
  }

  void position(const char* at, std::size_t& line, std::size_t& column) const;

  // --- reading again ---

  // A position to come back to: a reader that tries a fast way first returns here (dropping the
  // error it met) and reads the value again the slow way.
  struct Mark {
    const char* at;
    int depth_left;
  };
  Mark mark() const { return Mark{p_, depth_left_}; }
  void rewind(Mark m) {
    p_ = m.at;
    depth_left_ = m.depth_left;
    error_.reset();
  }
  // Tree rules: while set, reading straight from the text accepts exactly what buffering the
  // value and reading the tree would accept (unknown values and lenient fields are read as
  // buffered values); what the two ways would reject differently is read again buffered.
  bool tree_rules() const { return tree_rules_ > 0; }
  void begin_tree_rules() { ++tree_rules_; }
  void end_tree_rules() { --tree_rules_; }

 private:
  [[gnu::always_inline]] bool read_literal(const char* word, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) >= n && std::memcmp(p_, word, n) == 0) {
      p_ += n;
      return true;
    }
    return read_literal_slow(word, n);
  }
  bool read_literal_slow(const char* word, std::size_t n);
  int skip_ws();
  bool colon_slow();
  bool fail_at(Syntax s, const char* at);
  bool read_escape(std::string& out);
  bool decode_hex(std::uint16_t& out);
  bool skip_str();
  bool skip_number();

  const char* begin_;
  const char* p_;
  const char* end_;
  int depth_left_;
  int tree_rules_ = 0;
  std::size_t duplicate_keys_ = 0;
  std::string scratch_;
  std::optional<Error> error_;
  // The last position whose line and column were worked out: a reader that goes on past values
  // it refused meets one error after another further on, and counts each from the one before,
  // not from the start of the text.
  mutable const char* counted_;
  mutable std::size_t counted_line_ = 1;
  mutable std::size_t counted_column_ = 0;
};

}  // namespace base::json
