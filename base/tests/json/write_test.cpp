/*
 * Checks the JSON writers for strings, integers and doubles against exact expected text. Each
 * writer appends to a string the caller owns, so a test can begin with text already in it or put
 * several values into one buffer. Strings are compared with a fixed table and with a simple
 * byte-by-byte model, numbers with fixed texts at the ends of their ranges and where their
 * notation changes.
 */
#include "base/json/write.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/json/value.hpp"

namespace base::json {
namespace {

TEST(JsonWrite, StringEscaping) {
  struct Case {
    std::string in, out;
  };
  // Only the quote, the backslash and bytes below 0x20 are escaped; the slash, 0x7f and UTF-8
  // sequences pass through unchanged. The zero byte is built with a length because a plain literal
  // would end at it.
  for (const Case& c : {
           Case{"plain", "\"plain\""},
           Case{"a\"b\\c", "\"a\\\"b\\\\c\""},
           Case{"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
           Case{"\x1f", "\"\\u001f\""},
           Case{"\x1b", "\"\\u001b\""},
           Case{std::string(1, '\0'), "\"\\u0000\""},
           Case{"/\x7f", "\"/\x7f\""},
           Case{"\xc3\xa9\xf0\x9f\x98\x80", "\"\xc3\xa9\xf0\x9f\x98\x80\""},
           Case{"", "\"\""},
       }) {
    std::string out;
    write_string(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

// Every length up to 40 with one byte to escape at every position (and none): the word-wide
// copies, their overlapping tails and the cut at the escape give what escaping byte by byte does.
TEST(JsonWrite, StringEscapingAtEveryLengthAndPosition) {
  auto reference = [](const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
      if (c == '"') out += "\\\"";
      else if (c == '\\') out += "\\\\";
      else if (c == '\n') out += "\\n";
      else if (static_cast<unsigned char>(c) < 0x20) out += "\\u001f";
      else out += c;
    }
    return out + "\"";
  };
  for (std::size_t n = 0; n <= 40; ++n) {
    for (std::size_t at = 0; at <= n; ++at) {
      for (char special : {'"', '\\', '\n', '\x1f'}) {
        std::string s;
        for (std::size_t k = 0; k < n; ++k) s += static_cast<char>('a' + k % 26);
        if (at < n) s[at] = special;
        std::string out = "prefix";
        write_string(out, s);
        EXPECT_EQ(out, "prefix" + reference(s)) << n << " " << at;
      }
    }
  }
}

TEST(JsonWrite, IntegersAtTheEdges) {
  std::string out;
  write_u64(out, std::numeric_limits<std::uint64_t>::max());
  out += ' ';
  write_i64(out, std::numeric_limits<std::int64_t>::min());
  out += ' ';
  write_i64(out, 0);
  EXPECT_EQ(out, "18446744073709551615 -9223372036854775808 0");
}

TEST(JsonWrite, FloatsInShortestForm) {
  struct Case {
    double v;
    std::string out;
  };
  // The notation changes between 1e15, written out with ".0", and 1e16, and between 0.00001 and
  // 1e-6. NaN and infinity have no JSON number and become null.
  for (const Case& c : {
           Case{1.0, "1.0"},
           Case{-1.5, "-1.5"},
           Case{0.0, "0.0"},
           Case{-0.0, "-0.0"},
           Case{0.1, "0.1"},
           Case{123456.789, "123456.789"},
           Case{1e15, "1000000000000000.0"},
           Case{1e16, "1e16"},
           Case{1.5e16, "1.5e16"},
           Case{1e20, "1e20"},
           Case{0.001, "0.001"},
           Case{0.0001, "0.0001"},
           Case{0.00001, "0.00001"},
           Case{0.000001, "1e-6"},
           Case{1.5e-7, "1.5e-7"},
           Case{5e-324, "5e-324"},
           Case{1.7976931348623157e308, "1.7976931348623157e308"},
           Case{std::nan(""), "null"},
           Case{std::numeric_limits<double>::infinity(), "null"},
       }) {
    std::string out;
    write_f64(out, c.v);
    EXPECT_EQ(out, c.out) << c.v;
  }
}

}  // namespace
}  // namespace base::json
