#include "base/json/reader.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <fmt/format.h>

#include "tree_read.hpp"

namespace base::json {
namespace {

// Bytes that end a run of plain string bytes: the quote, the backslash and control characters.
constexpr auto kStringStop = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

constexpr auto kHex = [] {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<std::int8_t>(c - 'A' + 10);
  return t;
}();

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Whether the digits before the exponent of a number (from its start) hold one other than 0.
bool nonzero_digits(const char* p, const char* end) {
  for (; p < end && *p != 'e' && *p != 'E'; ++p) {
    if (*p >= '1' && *p <= '9') return true;
  }
  return false;
}

// Eight bytes at a time: the lowest byte of `w` that is a quote, a backslash or a control
// character is marked by its top bit (bytes above it may be marked too, which the caller ignores).
inline std::uint64_t string_stops(std::uint64_t w) {
  constexpr std::uint64_t k01 = 0x0101010101010101ull, k80 = 0x8080808080808080ull;
  std::uint64_t q = w ^ (k01 * '"');
  std::uint64_t b = w ^ (k01 * '\\');
  return (((q - k01) & ~q) | ((b - k01) & ~b) | ((w - k01 * 0x20) & ~w)) & k80;
}

#if defined(__SSE2__)
// One bit per byte of `x` that is a quote, a backslash or a control character.
inline unsigned string_stop_bits(__m128i x) {
  __m128i stops = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))),
      _mm_cmpeq_epi8(_mm_subs_epu8(x, _mm_set1_epi8(0x1F)), _mm_setzero_si128()));
  return static_cast<unsigned>(_mm_movemask_epi8(stops));
}
#endif

// Moves `p` to the next quote, backslash or control character (or `end`); `non_ascii` is set to
// the first byte at or above 0x80 passed, unless it is set already.
inline const char* scan_string_run(const char* p, const char* end, const char*& non_ascii) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned s = string_stop_bits(x);
    auto high = static_cast<unsigned>(_mm_movemask_epi8(x));
    if (s) {
      high &= (s & (0u - s)) - 1;  // only the bytes before the stop
      if (high && !non_ascii) non_ascii = p + __builtin_ctz(high);
      return p + __builtin_ctz(s);
    }
    if (high && !non_ascii) non_ascii = p + __builtin_ctz(high);
    p += 16;
  }
#endif
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (std::uint64_t m = string_stops(w)) {
      const char* stop = p + (__builtin_ctzll(m) >> 3);
      for (; p < stop && !non_ascii; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80) non_ascii = p;
      }
      return stop;
    }
    if ((w & 0x8080808080808080ull) && !non_ascii) {
      non_ascii = p + (__builtin_ctzll(w & 0x8080808080808080ull) >> 3);
    }
    p += 8;
  }
  while (p < end && !kStringStop[static_cast<unsigned char>(*p)]) {
    if (static_cast<unsigned char>(*p) >= 0x80 && !non_ascii) non_ascii = p;
    ++p;
  }
  return p;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool valid_utf8(std::string_view s) {
  auto p = reinterpret_cast<const unsigned char*>(s.data());
  auto end = p + s.size();
  while (p < end) {
#if defined(__SSE2__)
    // Sixteen ASCII bytes at a time.
    while (end - p >= 16) {
      auto high = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
      if (high) {
        p += __builtin_ctz(high);
        break;
      }
      p += 16;
    }
#endif
    // Eight ASCII bytes at a time.
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if (w & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p >= end) break;
    unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    auto cont = [&](std::ptrdiff_t k) { return (p[k] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) {
      if (end - p < 2 || !cont(1)) return false;
      p += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      if (end - p < 3 || !cont(1) || !cont(2)) return false;
      if (c == 0xE0 && p[1] < 0xA0) return false;
      if (c == 0xED && p[1] > 0x9F) return false;
      p += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      if (end - p < 4 || !cont(1) || !cont(2) || !cont(3)) return false;
      if (c == 0xF0 && p[1] < 0x90) return false;
      if (c == 0xF4 && p[1] > 0x8F) return false;
      p += 4;
    } else {
      return false;
    }
  }
  return true;
}

void push_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string_view syntax_text(Syntax s) {
  switch (s) {
    case Syntax::EofWhileParsingList: return "EOF while parsing a list";
    case Syntax::EofWhileParsingObject: return "EOF while parsing an object";
    case Syntax::EofWhileParsingString: return "EOF while parsing a string";
    case Syntax::EofWhileParsingValue: return "EOF while parsing a value";
    case Syntax::ExpectedColon: return "expected `:`";
    case Syntax::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case Syntax::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case Syntax::ExpectedSomeIdent: return "expected ident";
    case Syntax::ExpectedSomeValue: return "expected value";
    case Syntax::InvalidEscape: return "invalid escape";
    case Syntax::InvalidNumber: return "invalid number";
    case Syntax::NumberOutOfRange: return "number out of range";
    case Syntax::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case Syntax::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case Syntax::KeyMustBeAString: return "key must be a string";
    case Syntax::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
    case Syntax::TrailingComma: return "trailing comma";
    case Syntax::TrailingCharacters: return "trailing characters";
    case Syntax::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case Syntax::RecursionLimitExceeded: return "recursion limit exceeded";
  }
  return "";
}

Unexpected Number::unexpected() const {
  switch (kind) {
    case Kind::U64: return Unexpected::unsigned_int(u);
    case Kind::I64: return Unexpected::signed_int(i);
    default: return Unexpected::floating(f);
  }
}

void Reader::position(const char* at, std::size_t& line, std::size_t& column) const {
  const char* q = begin_;
  line = 1;
  column = 0;
  if (at >= counted_) {
    q = counted_;
    line = counted_line_;
    column = counted_column_;
  }
  for (; q < at; ++q) {
    if (*q == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  counted_ = at;
  counted_line_ = line;
  counted_column_ = column;
}

bool Reader::fail_at(Syntax s, const char* at) {
  if (error_) return false;
  Error e;
  position(at, e.line, e.column);
  e.message = fmt::format("{} at line {} column {}", syntax_text(s), e.line, e.column);
  error_ = std::move(e);
  return false;
}

int Reader::skip_ws() {
  while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r')) ++p_;
  return p_ < end_ ? static_cast<unsigned char>(*p_) : -1;
}

bool Reader::colon_slow() {
  int c = peek_ws();
  if (c == ':') {
    eat();
    return true;
  }
  return fail_peek(c < 0 ? Syntax::EofWhileParsingObject : Syntax::ExpectedColon);
}

bool Reader::fail(Syntax s) { return fail_at(s, p_); }
bool Reader::fail_peek(Syntax s) { return fail_at(s, p_ < end_ ? p_ + 1 : end_); }

bool Reader::fail(Error e) {
  if (error_) return false;
  if (!e.has_position()) {
    position(p_, e.line, e.column);
    e.message = fmt::format("{} at line {} column {}", e.message, e.line, e.column);
  }
  error_ = std::move(e);
  return false;
}

bool Reader::decode_hex(std::uint16_t& out) {
  if (end_ - p_ < 4) {
    p_ = end_;
    return fail(Syntax::EofWhileParsingString);
  }
  unsigned n = 0;
  for (int k = 0; k < 4; ++k) {
    int v = kHex[static_cast<unsigned char>(*p_++)];
    if (v < 0) return fail(Syntax::InvalidEscape);
    n = (n << 4) | static_cast<unsigned>(v);
  }
  out = static_cast<std::uint16_t>(n);
  return true;
}

bool Reader::read_escape(std::string& out) {
  if (p_ >= end_) return fail(Syntax::EofWhileParsingString);
  char c = *p_++;
  switch (c) {
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': break;
    default: return fail(Syntax::InvalidEscape);
  }
  std::uint16_t n1 = 0;
  if (!decode_hex(n1)) return false;
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail(Syntax::LoneLeadingSurrogateInHexEscape);
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    push_utf8(out, n1);
    return true;
  }
  // A leading surrogate must be followed by the escape of a trailing one.
  for (char want : {'\\', 'u'}) {
    if (p_ >= end_) return fail(Syntax::EofWhileParsingString);
    if (*p_++ != want) return fail(Syntax::UnexpectedEndOfHexEscape);
  }
  std::uint16_t n2 = 0;
  if (!decode_hex(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(Syntax::LoneLeadingSurrogateInHexEscape);
  push_utf8(out, ((static_cast<std::uint32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return true;
}

bool Reader::read_str(std::string_view& out) {
  const char* start = p_;
  const char* non_ascii = nullptr;
#if defined(__SSE2__)
  // Most strings are plain ASCII: 16 bytes at a time up to the closing quote. Anything else (an
  // escape, a control character, a byte above 0x7F, the end of the text near) goes the full way
  // from the block it stands in: the blocks before it hold plain ASCII.
  const char* p = p_;
  for (; end_ - p >= 16; p += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed, the bytes above 0x7F are below 0x20 too: one mask for every byte that ends the
    // plain run.
    __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))),
        _mm_cmplt_epi8(x, _mm_set1_epi8(0x20)));
    if (auto s = static_cast<unsigned>(_mm_movemask_epi8(stops))) {
      const char* q = p + __builtin_ctz(s);
      if (*q != '"') break;
      out = std::string_view(start, static_cast<std::size_t>(q - start));
      p_ = q + 1;
      return true;
    }
  }
  p_ = p;
#endif
  bool copied = false;
  for (;;) {
    p_ = scan_string_run(p_, end_, non_ascii);
    if (p_ >= end_) return fail(Syntax::EofWhileParsingString);
    char c = *p_;
    if (c == '"') {
      bool valid;
      if (!copied) {
        out = std::string_view(start, static_cast<std::size_t>(p_ - start));
        // Pure ASCII needs no check, and the ASCII bytes before the first other one neither.
        valid = !non_ascii || valid_utf8(std::string_view(non_ascii, p_));
      } else {
        scratch_.append(start, p_);
        out = scratch_;
        // Decoded escapes may have joined bytes of the input.
        valid = valid_utf8(out);
      }
      ++p_;
      if (!valid) return fail(Syntax::InvalidUnicodeCodePoint);
      return true;
    }
    if (c == '\\') {
      if (!copied) {
        scratch_.clear();
        copied = true;
      }
      scratch_.append(start, p_);
      ++p_;
      if (!read_escape(scratch_)) return false;
      start = p_;
      continue;
    }
    ++p_;
    return fail(Syntax::ControlCharacterWhileParsingString);
  }
}

// Skipped strings are checked for syntax only, as a full reader would skip them.
bool Reader::skip_str() {
  const char* non_ascii = nullptr;
  for (;;) {
    p_ = scan_string_run(p_, end_, non_ascii);
    if (p_ >= end_) return fail(Syntax::EofWhileParsingString);
    char c = *p_;
    if (c == '"') {
      ++p_;
      return true;
    }
    if (c != '\\') return fail(Syntax::ControlCharacterWhileParsingString);
    ++p_;
    if (p_ >= end_) return fail(Syntax::EofWhileParsingString);
    char e = *p_++;
    switch (e) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
      case 'u': {
        std::uint16_t n;
        if (!decode_hex(n)) return false;
        break;
      }
      default: return fail(Syntax::InvalidEscape);
    }
  }
}

bool Reader::read_literal_slow(const char* word, std::size_t n) {
  ++p_;
  return read_ident(std::string_view(word + 1, n - 1));
}

bool Reader::read_ident(std::string_view rest) {
  for (char want : rest) {
    if (p_ >= end_) return fail(Syntax::EofWhileParsingValue);
    if (*p_++ != want) return fail(Syntax::ExpectedSomeIdent);
  }
  return true;
}

bool Reader::read_number(Number& out) {
  const char* start = p_;
  bool positive = true;
  if (*p_ == '-') {
    positive = false;
    ++p_;
  }
  if (p_ >= end_) return fail(Syntax::EofWhileParsingValue);
  char first = *p_++;
  if (!is_digit(first)) return fail(Syntax::InvalidNumber);
  std::uint64_t sig = static_cast<std::uint64_t>(first - '0');
  bool overflow = false;
  if (first == '0') {
    if (p_ < end_ && is_digit(*p_)) return fail_peek(Syntax::InvalidNumber);
  } else {
    // Nineteen digits always fit: the first and up to eighteen more go without a range check.
    const char* unchecked = end_ - p_ > 18 ? p_ + 18 : end_;
    while (p_ < unchecked && is_digit(*p_)) sig = sig * 10 + static_cast<unsigned>(*p_++ - '0');
    while (p_ < end_ && is_digit(*p_)) {
      unsigned d = static_cast<unsigned>(*p_ - '0');
      constexpr std::uint64_t kTenth = UINT64_MAX / 10;
      if (!overflow && (sig > kTenth || (sig == kTenth && d > UINT64_MAX % 10))) overflow = true;
      if (!overflow) sig = sig * 10 + d;
      ++p_;
    }
  }
  bool is_float = overflow;
  if (p_ < end_ && *p_ == '.') {
    is_float = true;
    ++p_;
    if (p_ >= end_) return fail_peek(Syntax::EofWhileParsingValue);
    if (!is_digit(*p_)) return fail_peek(Syntax::InvalidNumber);
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    is_float = true;
    ++p_;
    bool negative_exp = false;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) negative_exp = *p_++ == '-';
    if (p_ >= end_) return fail(Syntax::EofWhileParsingValue);
    if (!is_digit(*p_)) {
      ++p_;
      return fail(Syntax::InvalidNumber);
    }
    // The exponent is summed up as a 32-bit value; the digit that takes it past that range decides
    // at once when the number cannot be anything but too large (then the error stands at that
    // digit), otherwise the number is zero.
    constexpr std::int32_t kMax = INT32_MAX;
    std::int32_t exp = 0;
    bool exp_overflow = false;
    while (p_ < end_ && is_digit(*p_)) {
      auto d = static_cast<std::int32_t>(*p_++ - '0');
      if (!exp_overflow && (exp > kMax / 10 || (exp == kMax / 10 && d > kMax % 10))) {
        exp_overflow = true;
        if (!negative_exp && nonzero_digits(start, p_)) return fail(Syntax::NumberOutOfRange);
      }
      if (!exp_overflow) exp = exp * 10 + d;
    }
  }
  if (!is_float) {
    if (positive) {
      out.kind = Kind::U64;
      out.u = sig;
    } else if (sig == 0 || sig > (std::uint64_t{1} << 63)) {
      // -0 and integers below the i64 range are held as doubles.
      out.kind = Kind::F64;
      out.f = -static_cast<double>(sig);
    } else {
      out.kind = Kind::I64;
      out.i = static_cast<std::int64_t>(0 - sig);
    }
    return true;
  }
  out.kind = Kind::F64;
  auto [ptr, ec] = std::from_chars(start, p_, out.f);
  if (ec == std::errc::result_out_of_range) {
    // Too large fails; too small is zero.
    std::string_view digits(positive ? start : start + 1, p_);
    auto epos = digits.find_first_of("eE");
    std::string_view mant = digits.substr(0, epos);
    long exp = 0;
    if (epos != std::string_view::npos) {
      std::string_view e = digits.substr(epos + 1);
      bool neg = !e.empty() && e[0] == '-';
      if (!e.empty() && (e[0] == '-' || e[0] == '+')) e.remove_prefix(1);
      for (char c : e) exp = std::min(exp * 10 + (c - '0'), 100000L);
      if (neg) exp = -exp;
    }
    // Decimal magnitude: digits before the point (after leading zeros) or minus the zeros after it.
    auto dot = mant.find('.');
    std::string_view ip = mant.substr(0, dot);
    long mag;
    if (ip != "0") {
      mag = static_cast<long>(ip.size());
    } else {
      std::string_view fp = dot == std::string_view::npos ? "" : mant.substr(dot + 1);
      auto nz = fp.find_first_not_of('0');
      mag = nz == std::string_view::npos ? -100000 : -static_cast<long>(nz);
    }
    if (mag + exp > 0) return fail(Syntax::NumberOutOfRange);
    out.f = positive ? 0.0 : -0.0;
  } else if (ec != std::errc()) {
    return fail(Syntax::InvalidNumber);
  }
  return true;
}

bool Reader::skip_number() {
  Number n;
  // The same checks as reading, except that the range is not checked.
  const char* start = p_;
  if (*p_ == '-') ++p_;
  if (p_ >= end_) return fail(Syntax::InvalidNumber);
  char first = *p_++;
  if (!is_digit(first)) return fail(Syntax::InvalidNumber);
  if (first == '0') {
    if (p_ < end_ && is_digit(*p_)) return fail_peek(Syntax::InvalidNumber);
  } else {
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (p_ >= end_ || !is_digit(*p_)) return fail_peek(Syntax::InvalidNumber);
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ >= end_) return fail(Syntax::InvalidNumber);
    if (!is_digit(*p_++)) return fail(Syntax::InvalidNumber);
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  (void)start;
  (void)n;
  return true;
}

bool Reader::skip_value() {
  // An explicit stack of open brackets: a hostile, deeply nested value costs heap, not stack.
  std::vector<char> stack;
  char enclosing = 0;
  for (;;) {
    int c = peek_ws();
    char frame = 0;
    switch (c) {
      case -1: return fail_peek(Syntax::EofWhileParsingValue);
      case 'n': eat(); if (!read_ident("ull")) return false; break;
      case 't': eat(); if (!read_ident("rue")) return false; break;
      case 'f': eat(); if (!read_ident("alse")) return false; break;
      case '"': eat(); if (!skip_str()) return false; break;
      case '[': case '{':
        if (enclosing) stack.push_back(enclosing);
        enclosing = 0;
        eat();
        frame = static_cast<char>(c);
        break;
      default:
        if (c == '-' || is_digit(c)) {
          if (!skip_number()) return false;
          break;
        }
        return fail_peek(Syntax::ExpectedSomeValue);
    }
    bool accept_comma;
    if (frame) {
      accept_comma = false;
    } else if (enclosing) {
      accept_comma = true;
      frame = enclosing;
      enclosing = 0;
    } else if (!stack.empty()) {
      accept_comma = true;
      frame = stack.back();
      stack.pop_back();
    } else {
      return true;
    }
    for (;;) {
      int d = peek_ws();
      if (d == ',' && accept_comma) {
        eat();
        break;
      }
      bool closes = (d == ']' && frame == '[') || (d == '}' && frame == '{');
      if (!closes) {
        if (d < 0) {
          return fail_peek(frame == '[' ? Syntax::EofWhileParsingList
                                        : Syntax::EofWhileParsingObject);
        }
        if (accept_comma) {
          return fail_peek(frame == '[' ? Syntax::ExpectedListCommaOrEnd
                                        : Syntax::ExpectedObjectCommaOrEnd);
        }
        break;
      }
      eat();
      if (stack.empty()) return true;
      frame = stack.back();
      stack.pop_back();
      accept_comma = true;
    }
    if (frame == '{') {
      int d = peek_ws();
      if (d < 0) return fail_peek(Syntax::EofWhileParsingObject);
      if (d != '"') return fail_peek(Syntax::KeyMustBeAString);
      eat();
      if (!skip_str()) return false;
      if (!colon()) return false;
    }
    enclosing = frame;
  }
}

bool Reader::skip_unknown() {
  if (!tree_rules()) return skip_value();
  Value dropped;
  return read_value(dropped);
}

int Reader::next_key(bool& first, std::string_view& key, std::string_view expected) {
  int c = peek_ws();
  if (c == '}') return 0;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c < 0) {
    fail_peek(Syntax::EofWhileParsingObject);
    return -1;
  } else if (first) {
    first = false;
  } else {
    fail_peek(Syntax::ExpectedObjectCommaOrEnd);
    return -1;
  }
  if (c == '"') {
    eat();
    // A plain key followed by its closing quote is exactly what reading the string would give.
    std::size_t n = expected.size();
    if (n && static_cast<std::size_t>(end_ - p_) > n && p_[n] == '"' &&
        detail::same_bytes(p_, expected.data(), n)) {
      key = std::string_view(p_, n);
      p_ += n + 1;
      return 2;
    }
    return read_str(key) ? 1 : -1;
  }
  fail_peek(c < 0 ? Syntax::EofWhileParsingValue
                  : c == '}' ? Syntax::TrailingComma : Syntax::KeyMustBeAString);
  return -1;
}

int Reader::next_element(bool& first) {
  int c = peek_ws();
  if (c == ']') return 0;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c < 0) {
    fail_peek(Syntax::EofWhileParsingList);
    return -1;
  } else if (first) {
    first = false;
  } else {
    fail_peek(Syntax::ExpectedListCommaOrEnd);
    return -1;
  }
  if (c < 0) {
    fail_peek(Syntax::EofWhileParsingValue);
    return -1;
  }
  if (c == ']') {
    fail_peek(Syntax::TrailingComma);
    return -1;
  }
  return 1;
}

namespace {

#if defined(__SSE2__)
// One bit per byte of a 64-byte block: the bytes equal to `c`.
inline std::uint64_t block_mask(const __m128i (&x)[4], char c) {
  const __m128i v = _mm_set1_epi8(c);
  std::uint64_t m = 0;
  for (int k = 0; k < 4; ++k) {
    m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x[k], v))))
         << (16 * k);
  }
  return m;
}

// The number of set bits, without relying on a popcount instruction.
inline std::size_t bit_count(std::uint64_t m) {
  m = m - ((m >> 1) & 0x5555555555555555ull);
  m = (m & 0x3333333333333333ull) + ((m >> 2) & 0x3333333333333333ull);
  m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<std::size_t>((m * 0x0101010101010101ull) >> 56);
}

// Bit i: the parity of the set bits 0..i.
inline std::uint64_t prefix_xor(std::uint64_t m) {
  m ^= m << 1;
  m ^= m << 2;
  m ^= m << 4;
  m ^= m << 8;
  m ^= m << 16;
  m ^= m << 32;
  return m;
}
#endif

}  // namespace

std::size_t Reader::count_elements(std::size_t window) const {
  const char* p = p_;
  while (p < end_ && (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r')) ++p;
  if (p >= end_ || *p == ']') return 0;
  const char* start = p;
  // Past the window: the elements seen so far, as many again for every window's worth of text
  // left, and a quarter more, for elements longer than the first ones.
  const char* stop = static_cast<std::size_t>(end_ - p) > window ? p + window : end_;
  auto scaled = [&](std::size_t seen) {
    auto scanned = static_cast<std::size_t>(p - start);
    std::size_t all = seen + seen * static_cast<std::size_t>(end_ - p) / scanned;
    return all + all / 4;
  };
  std::size_t depth = 0, commas = 0;
  bool in_string = false, escaped = false;
  // Returns true at the closing bracket of the array.
  auto byte = [&](char c) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      return false;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[': case '{': ++depth; break;
      case ']': case '}':
        if (depth == 0) return true;
        --depth;
        break;
      case ',': commas += depth == 0; break;
      default: break;
    }
    return false;
  };
#if defined(__SSE2__)
  // Sixty-four bytes at a time: the quotes that are not escaped give the string spans, and only
  // the brackets and commas outside them are looked at.
  std::uint64_t carry = 0;  // 1 when the first byte of the block is escaped
  while (end_ - p >= 64) {
    if (p >= stop) return scaled(commas + 1);
    __m128i x[4];
    for (int k = 0; k < 4; ++k) x[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // The bytes that a backslash escapes (a backslash that is escaped escapes nothing).
    std::uint64_t escaped_bits = carry;
    std::uint64_t backslashes = block_mask(x, '\\') & ~carry;
    carry = 0;
    while (backslashes) {
      int at = __builtin_ctzll(backslashes);
      if (at == 63) {
        carry = 1;
        break;
      }
      escaped_bits |= std::uint64_t{2} << at;
      backslashes &= ~(std::uint64_t{3} << at);
    }
    std::uint64_t inside = prefix_xor(block_mask(x, '"') & ~escaped_bits);
    if (in_string) inside = ~inside;
    __m128i lower[4];
    for (int k = 0; k < 4; ++k) lower[k] = _mm_or_si128(x[k], _mm_set1_epi8(0x20));
    std::uint64_t opens = block_mask(lower, '{') & ~inside;
    std::uint64_t closes = block_mask(lower, '}') & ~inside;
    std::size_t closing = bit_count(closes);
    if (depth > closing) {
      // The block cannot come back to the array's own level: only the depth changes.
      depth += bit_count(opens) - closing;
      in_string = (inside >> 63) != 0;
      p += 64;
      continue;
    }
    std::uint64_t structural = opens | closes | (block_mask(x, ',') & ~inside);
    while (structural) {
      char c = p[__builtin_ctzll(structural)];
      structural &= structural - 1;
      if (c == ',') {
        commas += depth == 0;
      } else if (c == '[' || c == '{') {
        ++depth;
      } else if (depth == 0) {
        return commas + 1;
      } else {
        --depth;
      }
    }
    in_string = (inside >> 63) != 0;
    p += 64;
  }
  escaped = carry != 0;
#endif
  for (; p < end_; ++p) {
    if (p >= stop) return scaled(commas + 1);
    if (byte(*p)) return commas + 1;
  }
  return 0;
}

bool Reader::end_map() {
  int c = peek_ws();
  if (c == '}') {
    eat();
    return true;
  }
  if (c == ',') return fail_peek(Syntax::TrailingComma);
  return fail_peek(c < 0 ? Syntax::EofWhileParsingObject : Syntax::TrailingCharacters);
}

bool Reader::end_seq() {
  int c = peek_ws();
  if (c == ']') {
    eat();
    return true;
  }
  if (c == ',') {
    eat();
    return fail_peek(peek_ws() == ']' ? Syntax::TrailingComma : Syntax::TrailingCharacters);
  }
  return fail_peek(c < 0 ? Syntax::EofWhileParsingList : Syntax::TrailingCharacters);
}

void Reader::settle_map() {
  if (peek_ws() == '}') eat();
}

void Reader::settle_seq() {
  int c = peek_ws();
  if (c == ']') {
    eat();
  } else if (c == ',') {
    eat();
    peek_ws();
  }
}

bool Reader::read_value(Value& out) { return read_value_tape(*this, out); }

bool Reader::fail_invalid_type(std::string_view expected) {
  int c = peek_ws();
  Unexpected found;
  std::string_view s;
  Number n;
  switch (c) {
    case 'n': eat(); if (!read_ident("ull")) return false; found = Unexpected::null(); break;
    case 't': eat(); if (!read_ident("rue")) return false; found = Unexpected::boolean(true); break;
    case 'f':
      eat();
      if (!read_ident("alse")) return false;
      found = Unexpected::boolean(false);
      break;
    case '"': eat(); if (!read_str(s)) return false; found = Unexpected::string(s); break;
    case '[': found = Unexpected::seq(); break;
    case '{': found = Unexpected::map(); break;
    default:
      if (c == '-' || is_digit(c)) {
        if (!read_number(n)) return false;
        found = n.unexpected();
        break;
      }
      return fail_peek(c < 0 ? Syntax::EofWhileParsingValue : Syntax::ExpectedSomeValue);
  }
  return fail(invalid_type(found, expected));
}

std::expected<Value, Error> parse(std::string_view text, ReadOptions options) {
  Reader r(text, options);
  Value v;
  if (!r.read_value(v) || !r.finish()) return std::unexpected(r.take_error());
  return v;
}

namespace detail {

void prefer_huge_pages(void* buffer, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (bytes < 4 * kHuge) return;
  auto from = (reinterpret_cast<std::uintptr_t>(buffer) + kHuge - 1) & ~(kHuge - 1);
  auto to = (reinterpret_cast<std::uintptr_t>(buffer) + bytes) & ~(kHuge - 1);
  // Only a hint: where huge pages are not to be had, nothing changes.
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)buffer;
  (void)bytes;
#endif
}

}  // namespace detail
}  // namespace base::json
