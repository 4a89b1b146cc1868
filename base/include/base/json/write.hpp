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
// Bytes appended as they are, with one capacity check and no call: the short fixed pieces.
[[gnu::always_inline, gnu::flatten]] inline void write_raw(std::string& out, const char* p,
                                                           std::size_t n) {
  const std::size_t len = out.size();
  out.resize_and_overwrite(len + n, [&](char* base, std::size_t) {
    std::memcpy(base + len, p, n);
    return len + n;
  });
}
// Bytes a `put_` function may store past what it writes (whole words at a time).
inline constexpr std::size_t kPutSlack = 16;
// Strings up to this length are written in place; a longer one goes through write_entry_string,
// in its steps, so that the room asked for ahead stays small.
inline constexpr std::size_t kPutStringMax = 2048;
// The string's spare capacity, written through a pointer rather than a call per piece: `open`
// counts all of it as part of the string (its bytes not set yet) and `close` cuts the string back
// to what was written. Between the two nothing else may use the string; a writer that needs the
// string itself closes first and opens again after.
struct Room {
  explicit Room(std::string& s) : out(s) { open(); }
  void open();
  void close() { out.erase(static_cast<std::size_t>(d - out.data())); }
  std::size_t left() const { return static_cast<std::size_t>(end - d); }
  // At least `n` bytes of room, the string grown as appending would grow it when they are not
  // there.
  void ensure(std::size_t n) {
    if (left() < n) [[unlikely]] grow(n);
  }
  void grow(std::size_t n);
  // `n` bytes of a key entry from `entry + skip` on (see ensure: room for `n`), the cursor moved
  // by `n - skip`: a copy of a fixed size, whose last byte the next piece overwrites.
  void put_key(const char* entry, std::size_t n, std::size_t skip) {
    std::memcpy(d, entry + skip, n);
    d += n - skip;
  }
  // One byte.
  void put(char c) {
    ensure(1);
    *d++ = c;
  }
  // `prefix` and a string longer than kPutStringMax, through the string.
  void put_long_entry(std::string_view prefix, std::string_view s);
  std::string& out;
  char* d;
  char* end;
};
// Written at `d`, which has room for 6 bytes per input byte (the size of \u00xx) plus the two
// quotes and kPutSlack; returns the end of what was written.
char* put_string(char* d, std::string_view s);
// Decimal at `d`, which has room for 20 bytes; returns the end.
char* put_u64(char* d, std::uint64_t v);
char* put_i64(char* d, std::int64_t v);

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
