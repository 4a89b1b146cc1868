/*
 * Builds the messages of JSON errors and renders the values they mention. The builders leave the
 * position unset; Reader::fail later appends " at line L column C" and stores both numbers, and
 * Error::reason cuts that ending off again. Type and value errors describe what was found through
 * Unexpected::to_string, which quotes strings and lays out doubles with float_display.
 */
#include "base/json/error.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "base/json/write.hpp"

namespace base::json {
namespace {

// How a string appears inside an error: quoted, with quotes, backslashes and control characters
// escaped the way Rust's debug form of a string escapes them.
void append_debug_string(std::string& out, std::string_view s) {
  out.push_back('"');
  // Unsigned, so that bytes from 0x80 up do not count as below 0x20: UTF-8 sequences pass through
  // unchanged.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

}  // namespace

std::string_view Error::reason() const {
  std::string_view m = message;
  if (!has_position()) return m;
  // Searches from the back, as the message proper may hold the same words, for instance in a
  // quoted key; the position is the last match.
  auto at = m.rfind(" at line ");
  return at == std::string_view::npos ? m : m.substr(0, at);
}

std::string float_display(double v) {
  // NaN and infinity are answered first, since they have no digits or exponent to lay out.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // Shortest digits and exponent, then laid out without an exponent.
  char buf[64];
  // The shortest scientific form of a double takes at most 24 characters, so the buffer cannot run
  // out.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  // to_chars writes no terminating NUL, which atoi needs, hence the temporary string. atoi accepts
  // the sign, so "+02" gives 2.
  int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The sign is already written, so negative zero comes out as "-0".
  if (digits == "0") {
    out += "0";
    return out;
  }
  // 123.45 arrives as 1.2345e+02: digits "12345", exponent 2, so the point goes after the third
  // digit.
  int point = exp + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    // For 1.5e-07 the point is -6: six zeros and then "15" give 0.00000015.
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    // Zeros fill up to the point: 1e+21 has one digit and point 22, so 21 zeros follow.
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string Unexpected::to_string() const {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return fmt::format("boolean `{}`", b);
    case Kind::Unsigned: return fmt::format("integer `{}`", u);
    case Kind::Signed: return fmt::format("integer `{}`", i);
    case Kind::Float: return fmt::format("floating point `{}`", float_display(f));
    case Kind::String: {
      std::string out = "string ";
      append_debug_string(out, text);
      return out;
    }
    case Kind::Seq: return "sequence";
    case Kind::Map: return "map";
    // Free text stands as it is, without the quotes and escapes of the String case.
    case Kind::Other: return std::string(text);
  }
  return {};
}

Error custom_error(std::string message) { return Error{std::move(message)}; }

Error invalid_type(const Unexpected& found, std::string_view expected) {
  return Error{fmt::format("invalid type: {}, expected {}", found.to_string(), expected)};
}

Error invalid_value(const Unexpected& found, std::string_view expected) {
  return Error{fmt::format("invalid value: {}, expected {}", found.to_string(), expected)};
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return Error{fmt::format("invalid length {}, expected {}", length, expected)};
}

Error missing_field(std::string_view key) {
  return Error{fmt::format("missing field `{}`", key)};
}

Error duplicate_field(std::string_view key) {
  return Error{fmt::format("duplicate field `{}`", key)};
}

Error unknown_field(std::string_view key, std::string_view expected) {
  return Error{fmt::format("unknown field `{}`, expected {}", key, expected)};
}

Error unknown_variant(std::string_view text, std::string_view expected) {
  return Error{fmt::format("unknown variant `{}`, expected {}", text, expected)};
}

// Words the list by its length: two names give "`a` or `b`", three give "one of `a`, `b`, `c`".
// With a count of 0 the names are not read.
std::string one_of(const std::string_view* names, std::size_t count) {
  if (count == 0) return "there are no variants";
  if (count == 1) return fmt::format("`{}`", names[0]);
  if (count == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t k = 0; k < count; ++k) {
    if (k) out += ", ";
    out += fmt::format("`{}`", names[k]);
  }
  return out;
}

}  // namespace base::json
