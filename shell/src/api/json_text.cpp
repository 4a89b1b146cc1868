/*
 * Reads and writes JSON directly as text, without building a tree. A scanner checks the grammar
 * and steps over one element at a time; the splitting functions use it to cut an object or array
 * into raw slices, and the `as_*` functions decode such a slice. The `*_member` functions join the
 * two steps. Bad input gives an empty result and never an exception of its own.
 */
#include "shell/api/json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace shell::json {
namespace {

// Bounds the recursion, so deeply nested input cannot exhaust the stack. The outermost value has
// depth 0, so 257 nested arrays pass and 258 fail.
constexpr int kMaxDepth = 256;

// A validating scanner over one text; each parse_* advances `pos` past one element.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void skip_ws() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool at_end() const { return pos_ >= text_.size(); }
  std::size_t pos() const { return pos_; }
  // The end reads as a NUL, which no rule accepts, so callers can compare without a bounds check.
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  // Moves just on a match, so a failed try can be followed by another.
  bool consume(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }

  // On success `pos_` is right behind the element, with trailing whitespace left to the caller.
  // After a failure the position means nothing. Empty text lands in `number`, which refuses it.
  bool value(int depth = 0) {
    if (depth > kMaxDepth) return false;
    skip_ws();
    switch (peek()) {
      case '{':
        return object(depth);
      case '[':
        return array(depth);
      case '"':
        return string(nullptr);
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  // Expects `pos_` on the opening brace. After a comma a key must follow, so {"a":1,} is refused.
  bool object(int depth) {
    ++pos_;
    skip_ws();
    if (consume('}')) return true;
    for (;;) {
      skip_ws();
      if (!string(nullptr)) return false;
      skip_ws();
      if (!consume(':')) return false;
      if (!value(depth + 1)) return false;
      skip_ws();
      if (consume('}')) return true;
      if (!consume(',')) return false;
    }
  }

  // Expects `pos_` on the opening bracket; [1,] fails because a value is due after the comma.
  bool array(int depth) {
    ++pos_;
    skip_ws();
    if (consume(']')) return true;
    for (;;) {
      if (!value(depth + 1)) return false;
      skip_ws();
      if (consume(']')) return true;
      if (!consume(',')) return false;
    }
  }

  // Scans a string literal; decodes it into `out` when given.
  bool string(std::string* out) {
    if (!consume('"')) return false;
    while (!at_end()) {
      // Unsigned, so that bytes from 0x80 up are not taken for negative numbers and refused as
      // control characters. They are copied as they stand.
      unsigned char c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') {
        if (out) out->push_back(static_cast<char>(c));
        continue;
      }
      // A text that ends in a backslash has no escape letter left to read.
      if (at_end()) return false;
      char e = text_[pos_++];
      char plain = 0;
      switch (e) {
        case '"':
          plain = '"';
          break;
        case '\\':
          plain = '\\';
          break;
        case '/':
          plain = '/';
          break;
        case 'b':
          plain = '\b';
          break;
        case 'f':
          plain = '\f';
          break;
        case 'n':
          plain = '\n';
          break;
        case 'r':
          plain = '\r';
          break;
        case 't':
          plain = '\t';
          break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            std::size_t save = pos_;
            if (consume('\\') && consume('u') && hex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos_ = save;
              cp = 0xFFFD;  // a lone surrogate cannot be written as UTF-8
            }
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
          }
          if (out) append_utf8(*out, cp);
          continue;
        }
        default:
          return false;
      }
      if (out) out->push_back(plain);
    }
    return false;
  }

  // Follows the JSON grammar, with no leading zeros or bare dot. For "01" it stops after the 0 and
  // reports success; the caller then fails on the leftover digit.
  bool number() {
    std::size_t start = pos_;
    consume('-');
    if (consume('0')) {
    } else if (peek() >= '1' && peek() <= '9') {
      while (peek() >= '0' && peek() <= '9') ++pos_;
    } else {
      return false;
    }
    if (consume('.')) {
      if (!(peek() >= '0' && peek() <= '9')) return false;
      while (peek() >= '0' && peek() <= '9') ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!(peek() >= '0' && peek() <= '9')) return false;
      while (peek() >= '0' && peek() <= '9') ++pos_;
    }
    return pos_ > start;
  }

 private:
  // Checks the word alone: in "truex" the x is left for the caller to refuse.
  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  bool hex4(std::uint32_t& out) {
    // Makes sure four characters remain, as the loop reads without checking.
    if (pos_ + 4 > text_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      char h = text_[pos_++];
      out <<= 4;
      if (h >= '0' && h <= '9')
        out |= static_cast<std::uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f')
        out |= static_cast<std::uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        out |= static_cast<std::uint32_t>(h - 'A' + 10);
      else
        return false;
    }
    return true;
  }
  // The ranges pick one to four bytes, with six bits in each continuation byte. 0x20AC becomes E2
  // 82 AC.
  static void append_utf8(std::string& out, std::uint32_t cp) {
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

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Strips the same four characters that `skip_ws` passes over.
std::string_view trim(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : text) {
    // Unsigned, so that a byte of a UTF-8 sequence is not mistaken for a control character; such
    // bytes are copied unchanged.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

std::string quote(std::string_view text) {
  std::string out;
  // Room for the text and its two quotes; escapes may make it grow further.
  out.reserve(text.size() + 2);
  append_quoted(out, text);
  return out;
}

// The whole text must be one value: "1 2" fails because the 2 remains.
bool is_valid(std::string_view text) {
  Scanner s(text);
  if (!s.value()) return false;
  s.skip_ws();
  return s.at_end();
}

// Keys are decoded, values stay raw JSON text. Duplicate keys are all kept, in the order written.
std::optional<std::vector<std::pair<std::string, std::string>>> object_members(
    std::string_view text) {
  Scanner s(text);
  s.skip_ws();
  if (!s.consume('{')) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> members;
  s.skip_ws();
  if (!s.consume('}')) {
    for (;;) {
      s.skip_ws();
      std::string key;
      if (!s.string(&key)) return std::nullopt;
      s.skip_ws();
      if (!s.consume(':')) return std::nullopt;
      s.skip_ws();
      // Taken after the whitespace, so the slice is the value alone: {"a": [1, 2] } yields the
      // pair a and [1, 2].
      std::size_t start = s.pos();
      // Starts at depth 1 because the enclosing object, read by hand here, counts as depth 0.
      if (!s.value(1)) return std::nullopt;
      members.emplace_back(std::move(key), std::string(text.substr(start, s.pos() - start)));
      s.skip_ws();
      if (s.consume('}')) break;
      if (!s.consume(',')) return std::nullopt;
    }
  }
  s.skip_ws();
  if (!s.at_end()) return std::nullopt;
  return members;
}

// Each element is returned as raw text, so strings keep their quotes and escapes until `as_string`
// decodes them.
std::optional<std::vector<std::string>> array_elements(std::string_view text) {
  Scanner s(text);
  s.skip_ws();
  if (!s.consume('[')) return std::nullopt;
  std::vector<std::string> out;
  s.skip_ws();
  if (!s.consume(']')) {
    for (;;) {
      s.skip_ws();
      std::size_t start = s.pos();
      if (!s.value(1)) return std::nullopt;
      out.emplace_back(text.substr(start, s.pos() - start));
      s.skip_ws();
      if (s.consume(']')) break;
      if (!s.consume(',')) return std::nullopt;
    }
  }
  s.skip_ws();
  if (!s.at_end()) return std::nullopt;
  return out;
}

// The first of several equal keys wins: {"a":1,"a":2} gives 1. Each call scans the whole object,
// so for many keys a single `object_members` call is cheaper.
std::optional<std::string> member(std::string_view object_text, std::string_view key) {
  auto members = object_members(object_text);
  if (!members) return std::nullopt;
  for (auto& [k, v] : *members) {
    if (k == key) return std::move(v);
  }
  return std::nullopt;
}

std::optional<std::string> as_string(std::string_view raw) {
  raw = trim(raw);
  Scanner s(raw);
  std::string out;
  if (!s.string(&out) || !s.at_end()) return std::nullopt;
  return out;
}

std::optional<double> as_number(std::string_view raw) {
  raw = trim(raw);
  Scanner s(raw);
  // The grammar is checked first because strtod also takes forms JSON lacks, such as hexadecimal
  // and "inf".
  if (!s.number() || !s.at_end()) return std::nullopt;
  // strtod needs a terminating NUL, which a view does not promise.
  std::string copy(raw);
  char* end = nullptr;
  double v = std::strtod(copy.c_str(), &end);
  // An overflow such as 1e999 becomes infinity and is refused.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::int64_t> as_integer(std::string_view raw) {
  raw = trim(raw);
  std::int64_t v = 0;
  // Tried first because it is exact over the full 64 bits, while a double rounds beyond 2^53.
  auto [ptr, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), v);
  if (ec == std::errc() && ptr == raw.data() + raw.size() && !raw.empty()) return v;
  auto d = as_number(raw);
  // Accepts whole numbers in other spellings: 1e3 gives 1000, 1.5 gives nothing. The bounds keep
  // the cast inside the 64-bit range, outside which it is undefined.
  if (d && *d == std::floor(*d) && *d >= -9.2e18 && *d <= 9.2e18) {
    return static_cast<std::int64_t>(*d);
  }
  return std::nullopt;
}

std::optional<bool> as_bool(std::string_view raw) {
  raw = trim(raw);
  if (raw == "true") return true;
  if (raw == "false") return false;
  return std::nullopt;
}

bool is_null(std::string_view raw) {
  return trim(raw) == "null";
}

// An absent key, a malformed object and a value of another type all give the same empty result,
// here and in the two functions below.
std::optional<std::string> string_member(std::string_view object_text, std::string_view key) {
  auto raw = member(object_text, key);
  return raw ? as_string(*raw) : std::nullopt;
}
std::optional<bool> bool_member(std::string_view object_text, std::string_view key) {
  auto raw = member(object_text, key);
  return raw ? as_bool(*raw) : std::nullopt;
}
std::optional<double> number_member(std::string_view object_text, std::string_view key) {
  auto raw = member(object_text, key);
  return raw ? as_number(*raw) : std::nullopt;
}

}  // namespace shell::json
