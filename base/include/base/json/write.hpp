// The JSON writer: appends compact JSON text (no whitespace) to a byte buffer. Records are written
// by their codecs through these functions; they never fail.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace base::json {

class Value;

// A JSON string: quote and backslash escaped, \b \t \n \f \r, other control characters as
// \u00xx with lower-case hex digits; every other byte (slash, DEL, UTF-8) copied unchanged.
void write_string(std::string& out, std::string_view s);
// `prefix` (written as it is: a record's key with its quotes and colon) and then the string.
void write_entry_string(std::string& out, std::string_view prefix, std::string_view s);
// `prefix` (as above) and then the value, in one step: the entries of a record's plain fields.
void write_entry_bool(std::string& out, std::string_view prefix, bool v);
void write_entry_u64(std::string& out, std::string_view prefix, std::uint64_t v);
void write_entry_i64(std::string& out, std::string_view prefix, std::int64_t v);
// Bytes appended as they are, with one capacity check and no call: the short fixed pieces.
[[gnu::always_inline, gnu::flatten]] inline void write_raw(std::string& out, const char* p,
                                                           std::size_t n) {
  const std::size_t len = out.size();
  out.resize_and_overwrite(len + n, [&](char* base, std::size_t) {
    std::memcpy(base + len, p, n);
    return len + n;
  });
}
// Decimal, minus sign for negative values.
void write_u64(std::string& out, std::uint64_t v);
void write_i64(std::string& out, std::int64_t v);
// Shortest text that reads back to the same double: "1.0", "0.1", "1e20", "1.5e-7", "-0.0";
// NaN and the infinities as null.
void write_f64(std::string& out, double v);
inline void write_bool(std::string& out, bool v) {
  if (v) {
    write_raw(out, "true", 4);
  } else {
    write_raw(out, "false", 5);
  }
}
inline void write_null(std::string& out) { out += "null"; }
// A parsed value, objects in their (ascending byte) order.
void write_value(std::string& out, const Value& v);

}  // namespace base::json
