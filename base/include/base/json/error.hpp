// The reading error of the JSON codec: one message text, and for errors found in JSON text the
// line and column (both from 1) where reading stopped. The texts are fixed because callers pass
// them on to the front end and to logs unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base::json {

struct Error {
  // The full text: for an error from JSON text "{reason} at line {line} column {column}".
  std::string message;
  // Both 0 when the error carries no position (reading from a parsed or buffered value).
  std::size_t line = 0;
  std::size_t column = 0;

  // The message without the position part.
  std::string_view reason() const;
  bool has_position() const { return line != 0; }

  friend bool operator==(const Error&, const Error&) = default;
};

// What a reader found where it wanted something else; formats the first part of the
// "invalid type" and "invalid value" errors ("integer `5`", "string \"x\"", "map", ...).
struct Unexpected {
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Seq, Map, Other };
  Kind kind = Kind::Null;
  bool b = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string_view text;  // String: the found string; Other: the description itself

  static Unexpected make(Kind k) {
    Unexpected u;
    u.kind = k;
    return u;
  }
  static Unexpected null() { return {}; }
  static Unexpected boolean(bool v) { auto u = make(Kind::Bool); u.b = v; return u; }
  static Unexpected unsigned_int(std::uint64_t v) { auto u = make(Kind::Unsigned); u.u = v; return u; }
  static Unexpected signed_int(std::int64_t v) { auto u = make(Kind::Signed); u.i = v; return u; }
  static Unexpected floating(double v) { auto u = make(Kind::Float); u.f = v; return u; }
  static Unexpected string(std::string_view v) { auto u = make(Kind::String); u.text = v; return u; }
  static Unexpected seq() { return make(Kind::Seq); }
  static Unexpected map() { return make(Kind::Map); }
  static Unexpected other(std::string_view what) { auto u = make(Kind::Other); u.text = what; return u; }

  std::string to_string() const;
};

// Error constructors with the fixed texts; all without position.
Error custom_error(std::string message);
Error invalid_type(const Unexpected& found, std::string_view expected);
Error invalid_value(const Unexpected& found, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
Error unknown_field(std::string_view key, std::string_view expected);
Error unknown_variant(std::string_view text, std::string_view expected);

// "one of `a`, `b`, `c`" / "`a` or `b`" / "`a`" / "there are no variants", the tail of the
// unknown-variant and unknown-field errors.
std::string one_of(const std::string_view* names, std::size_t count);

// Rust's plain decimal text of a double as shown inside error messages ("1.5", "1", "1e20" is
// "100000000000000000000"), and the writer's text of it ("1.0", "1e20"); both shortest
// round-trip digits.
std::string float_display(double v);

}  // namespace base::json
