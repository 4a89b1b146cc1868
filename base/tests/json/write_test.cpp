#include "base/json/write.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"

namespace base::json {
namespace {

TEST(JsonWrite, StringEscaping) {
  struct Case {
    std::string in, out;
  };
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

// The escapes one byte at a time, as the table above spells them.
std::string escaped_slowly(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

// The writer copies whole words and takes long strings in steps: an escape at every position
// of short strings, around word edges and around a step's edge (2048 bytes), every byte value,
// and a buffer that grows in the middle of a string, all against the byte-wise form.
TEST(JsonWrite, EscapesAtEveryPositionAndLength) {
  std::vector<std::string> inputs;
  for (std::size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40}) {
    inputs.push_back(std::string(n, 'a'));
    for (std::size_t at = 0; at < n; ++at) {
      for (char e : {'"', '\\', '\n', '\x01', '\x1f'}) {
        std::string s(n, 'a');
        s[at] = e;
        inputs.push_back(s);
      }
    }
  }
  for (std::size_t n : {2047, 2048, 2049, 4096, 5000}) {
    std::string plain(n, 'x');
    inputs.push_back(plain);
    for (std::size_t at : {std::size_t{0}, n / 2, std::size_t{2046}, std::size_t{2047},
                           std::size_t{2048}, n - 1}) {
      if (at >= n) continue;
      std::string s = plain;
      s[at] = '"';
      inputs.push_back(s);
    }
    inputs.push_back(std::string(n, '\x02'));  // every byte grows to six
  }
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  inputs.push_back(all + all);
  for (const std::string& in : inputs) {
    std::string out = "[";
    out.shrink_to_fit();
    write_string(out, in);
    ASSERT_EQ(out, "[" + escaped_slowly(in)) << "length " << in.size();
    std::string entry;
    write_entry_string(entry, ",\"key\":", in);
    ASSERT_EQ(entry, ",\"key\":" + escaped_slowly(in)) << "length " << in.size();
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
