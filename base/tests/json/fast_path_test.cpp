// The fast ways through the codec (block-wise string scanning, the tag-first read of tagged
// enumerations, the element count before reading a list of large records, the one-piece null
// entries of the writer) must read and write exactly what the plain ways do.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/json/codec.hpp"
#include "escaped.hpp"

namespace fast {

struct Note {
  std::string body;
  std::optional<std::string> title;
  std::optional<std::uint32_t> level;
};
struct Photo {
  std::string url;
  std::optional<base::json::Value> extra;
  std::uint32_t size = 0;
};
struct Other {
  std::string tag;
};
struct Lead {
  std::optional<std::string> a;
  std::string b;
};
using Item = std::variant<Note, Photo, Other>;

// Keys whose pieces (comma, quotes, key, colon) are 4 and 5, 7, 8, 16, 17, 32 and 33 bytes long:
// each length the comparison treats apart.
struct Keyed {
  std::string a;
  std::optional<std::string> bcd;
  bool efgh = false;
  std::uint32_t twelve = 0;
  std::optional<std::int64_t> thirteen;
  std::vector<std::string> k28;
  std::optional<std::string> k29;
};
struct Nums {
  std::uint64_t u = 0;
  std::uint8_t small = 0;
  std::int64_t i = 0;
};

// Large enough for the element count before reading a list of them.
struct Big {
  std::string id;
  std::optional<Item> item;
  std::array<char, 512> pad{};
};

}  // namespace fast

namespace bj = base::json;

template <>
struct bj::Codec<fast::Note> : bj::Record<fast::Note> {
  static constexpr std::string_view name = "Note";
  static constexpr auto fields =
      std::tuple{field("body", &fast::Note::body), field("title", &fast::Note::title),
                 field("level", &fast::Note::level, lenient)};
};
template <>
struct bj::Codec<fast::Photo> : bj::Record<fast::Photo> {
  static constexpr std::string_view name = "Photo";
  static constexpr auto fields =
      std::tuple{field("url", &fast::Photo::url), field("extra", &fast::Photo::extra),
                 field("size", &fast::Photo::size, defaulted)};
};
template <>
struct bj::Codec<fast::Other> : bj::Record<fast::Other> {
  static constexpr std::string_view name = "Other";
  static constexpr auto fields = std::tuple{};
};
template <>
struct bj::Codec<fast::Lead> : bj::Record<fast::Lead> {
  static constexpr std::string_view name = "Lead";
  static constexpr auto fields = std::tuple{field("a", &fast::Lead::a), field("b", &fast::Lead::b)};
};
template <>
struct bj::Codec<fast::Item> : bj::TaggedEnum<fast::Item> {
  static constexpr std::string_view name = "Item";
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 2> texts = {"note", "photo"};
  static constexpr bool catch_all = true;
};
template <>
struct bj::Codec<fast::Keyed> : bj::Record<fast::Keyed> {
  using R = fast::Keyed;
  static constexpr std::string_view name = "Keyed";
  static constexpr auto fields = Fields{
      field("a", &R::a),
      field("bcd", &R::bcd),
      field("efgh", &R::efgh, defaulted),
      field("ijklmnopqrst", &R::twelve, defaulted),
      field("uvwxyzabcdefg", &R::thirteen),
      field("hijklmnopqrstuvwxyzabcdefghi", &R::k28, omit_when_empty | defaulted),
      field("jklmnopqrstuvwxyzabcdefghijkl", &R::k29, alias("z")),
  };
};
template <>
struct bj::Codec<fast::Nums> : bj::Record<fast::Nums> {
  using R = fast::Nums;
  static constexpr std::string_view name = "Nums";
  static constexpr auto fields = Fields{field("u", &R::u, defaulted),
                                        field("small", &R::small, defaulted),
                                        field("i", &R::i, defaulted)};
};
template <>
struct bj::Codec<fast::Big> : bj::Record<fast::Big> {
  static constexpr std::string_view name = "Big";
  static constexpr auto fields =
      std::tuple{field("id", &fast::Big::id), field("item", &fast::Big::item)};
};

namespace base::json {
namespace {

using test_support::escaped;

constexpr std::size_t kLengths[] = {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65};

TEST(JsonFastPath, StringsWithASpecialByteAtEachPosition) {
  for (std::size_t n : kLengths) {
    for (std::size_t at = 0; at < n; ++at) {
      std::string plain(n, 'a');
      SCOPED_TRACE("length " + std::to_string(n) + " at " + std::to_string(at));

      // An escape: written and read back.
      std::string with_escape = plain;
      with_escape[at] = '\n';
      std::string text;
      write_string(text, with_escape);
      EXPECT_EQ(text, escaped(with_escape));
      EXPECT_EQ(read<std::string>(text).value(), with_escape);

      // A quote and a control character below 0x20 other than the short escapes.
      std::string odd = plain;
      odd[at] = '"';
      odd[n - 1 - at] = '\x01';
      text.clear();
      write_string(text, odd);
      EXPECT_EQ(text, escaped(odd));
      EXPECT_EQ(read<std::string>(text).value(), odd);

      // Two-byte UTF-8 in place of two bytes: copied unchanged, read back.
      if (at + 1 < n) {
        std::string utf8 = plain;
        utf8[at] = '\xC3';
        utf8[at + 1] = '\xA9';
        text.clear();
        write_string(text, utf8);
        EXPECT_EQ(text, "\"" + utf8 + "\"");
        EXPECT_EQ(read<std::string>(text).value(), utf8);
      }

      // A byte that is no UTF-8: fails after the closing quote.
      std::string bad = "\"" + plain + "\"";
      bad[1 + at] = '\xFF';
      auto e = read<std::string>(bad);
      ASSERT_FALSE(e.has_value());
      EXPECT_EQ(e.error().reason(), "invalid unicode code point");
      EXPECT_EQ(e.error().column, n + 2);

      // A raw control character: fails at it.
      std::string control = "\"" + plain + "\"";
      control[1 + at] = '\x02';
      e = read<std::string>(control);
      ASSERT_FALSE(e.has_value());
      EXPECT_EQ(e.error().reason(),
                "control character (\\u0000-\\u001F) found while parsing a string");
      EXPECT_EQ(e.error().column, at + 2);

      // Cut short: the end of input inside the string.
      e = read<std::string>("\"" + plain);
      ASSERT_FALSE(e.has_value());
      EXPECT_EQ(e.error().reason(), "EOF while parsing a string");
    }
  }
}

// Long strings are written in steps of 2048 bytes, each with room for six bytes per input byte:
// escapes on a step's edge, strings of nothing but escapes, every byte value, and a buffer that
// must grow in the middle; and a record's key written in front, at each length of key the copy
// treats apart.
TEST(JsonFastPath, LongStringsAndKeyedStrings) {
  std::vector<std::string> inputs;
  for (std::size_t n : {2047, 2048, 2049, 4096, 5000}) {
    std::string plain(n, 'x');
    inputs.push_back(plain);
    for (std::size_t at :
         {std::size_t{0}, std::size_t{2046}, std::size_t{2047}, std::size_t{2048}, n - 1}) {
      if (at >= n) continue;
      std::string s = plain;
      s[at] = '"';
      inputs.push_back(s);
    }
    inputs.push_back(std::string(n, '\x02'));
  }
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  inputs.push_back(all + all + all);
  inputs.push_back("");
  for (const std::string& in : inputs) {
    SCOPED_TRACE("length " + std::to_string(in.size()));
    std::string out = "[";
    out.shrink_to_fit();
    write_string(out, in);
    EXPECT_EQ(out, "[" + escaped(in));
    for (std::size_t key : {0, 5, 8, 16, 17, 32, 40}) {
      std::string prefix = ",\"" + std::string(key, 'k') + "\":";
      out.clear();
      write_entry_string(out, prefix, in);
      EXPECT_EQ(out, prefix + escaped(in));
    }
  }
}

TEST(JsonFastPath, InvalidUtf8AfterAnEscapeOrLaterInTheString) {
  for (std::size_t n : kLengths) {
    // Non-ASCII early, an invalid sequence late: the whole rest is checked.
    std::string s = "\"\xC3\xA9" + std::string(n, 'b') + "\xE0\x80\x80\"";
    EXPECT_EQ(read<std::string>(s).error().reason(), "invalid unicode code point") << n;
    s = "\"\\n" + std::string(n, 'b') + "\xC3\"";
    EXPECT_EQ(read<std::string>(s).error().reason(), "invalid unicode code point") << n;
    s = "\"" + std::string(n, 'b') + "\\u00e9\xC3\xA9\"";
    EXPECT_EQ(read<std::string>(s).value(), std::string(n, 'b') + "\xC3\xA9\xC3\xA9") << n;
  }
}

// Keys in table order are matched as whole pieces, with their comma, quotes and colon; whatever
// else stands there (a key left out, out of order, unknown, repeated, escaped, a near miss by one
// byte, a missing colon or comma, whitespace, the end of the text) reads key by key. Both ways
// give the same records and the same errors at the same positions (the table was taken from
// the key-by-key reader alone).
TEST(JsonFastPath, KeyPiecesReadAsKeyByKey) {
  // Long keys stand as @12, @13, @28, @29; @P is @29 less its last byte, @X @29 and one more.
  auto keys = [](std::string s) {
    for (auto [token, key] : std::initializer_list<std::pair<std::string, std::string>>{
             {"@12", "ijklmnopqrst"},
             {"@13", "uvwxyzabcdefg"},
             {"@28", "hijklmnopqrstuvwxyzabcdefghi"},
             {"@29", "jklmnopqrstuvwxyzabcdefghijkl"},
             {"@P", "jklmnopqrstuvwxyzabcdefghijk"},
             {"@X", "jklmnopqrstuvwxyzabcdefghijklm"}}) {
      for (auto at = s.find(token); at != std::string::npos; at = s.find(token, at)) {
        s.replace(at, token.size(), key);
      }
    }
    return s;
  };
  struct Case {
    std::string text;
    std::string expect;  // the record written back, or the error
  };
  for (const Case& c : std::initializer_list<Case>{
      {R"({"a":"x","bcd":"y","efgh":true,"@12":7,"@13":-3,"@28":["p"],"@29":"q"})",
       R"({"a":"x","bcd":"y","efgh":true,"@12":7,"@13":-3,"@28":["p"],"@29":"q"})"},
      {R"({"a":"x","bcd":null,"@13":null,"@29":null})",
       R"({"a":"x","bcd":null,"efgh":false,"@12":0,"@13":null,"@29":null})"},
      {R"({"a":"x","@13":1,"bcd":"y"})",
       R"({"a":"x","bcd":"y","efgh":false,"@12":0,"@13":1,"@29":null})"},
      {R"({"@29":"q","a":"x"})",
       R"({"a":"x","bcd":null,"efgh":false,"@12":0,"@13":null,"@29":"q"})"},
      {R"({"zz":1,"a":"x","bcd":"y"})",
       R"({"a":"x","bcd":"y","efgh":false,"@12":0,"@13":null,"@29":null})"},
      {R"({"a":"x","zz":[1,{"b":2}],"bcd":"y","efgh":false})",
       R"({"a":"x","bcd":"y","efgh":false,"@12":0,"@13":null,"@29":null})"},
      {R"({"a":"x","bcd":"y","zz":1})",
       R"({"a":"x","bcd":"y","efgh":false,"@12":0,"@13":null,"@29":null})"},
      {R"({"a":"x","a":"y"})", R"(duplicate field `a` at line 1 column 12)"},
      {R"({"a":"x","bcd":"y","efgh":true,"bcd":"z"})",
       R"(duplicate field `bcd` at line 1 column 36)"},
      {R"({"a":"x","bc":"y"})",
       R"({"a":"x","bcd":null,"efgh":false,"@12":0,"@13":null,"@29":null})"},
      {R"({"a":"x","bcdx":"y"})",
       R"({"a":"x","bcd":null,"efgh":false,"@12":0,"@13":null,"@29":null})"},
      {R"({"a":"x","b\u0063d":"y"})",
       R"({"a":"x","bcd":"y","efgh":false,"@12":0,"@13":null,"@29":null})"},
      {R"({"\u0061":"x"})", R"({"a":"x","bcd":null,"efgh":false,"@12":0,"@13":null,"@29":null})"},
      {R"({"a":"x","z":"q"})", R"({"a":"x","bcd":null,"efgh":false,"@12":0,"@13":null,"@29":"q"})"},
      {R"({"a":"x","z":"q","@29":"r"})", R"(duplicate field `@29` at line 1 column 48)"},
      {R"({"a":)", R"(EOF while parsing a value at line 1 column 5)"},
      {R"({"a")", R"(EOF while parsing an object at line 1 column 4)"},
      {R"({"a":"x","bcd")", R"(EOF while parsing an object at line 1 column 14)"},
      {R"({"a":"x","bcd":)", R"(EOF while parsing a value at line 1 column 15)"},
      {R"({"a":"x",)", R"(EOF while parsing a value at line 1 column 9)"},
      {R"({"a" "x"})", R"(expected `:` at line 1 column 6)"},
      {R"({"a":"x""bcd":"y"})", R"(expected `,` or `}` at line 1 column 9)"},
      {R"({"a":"x",})", R"(trailing comma at line 1 column 10)"},
      {R"({,"a":"x"})", R"(key must be a string at line 1 column 2)"},
      {R"({ "a" : "x" , "bcd" : "y" })",
       R"({"a":"x","bcd":"y","efgh":false,"@12":0,"@13":null,"@29":null})"},
      {"{\n\"a\":\"x\",\n\"bcd\":1}",
       R"(invalid type: integer `1`, expected a string at line 3 column 7)"},
      {R"({})", R"(missing field `a` at line 1 column 2)"},
      {R"({"bcd":"y"})", R"(missing field `a` at line 1 column 11)"},
      {R"({"a":1})", R"(invalid type: integer `1`, expected a string at line 1 column 6)"},
      {R"({"a":"x","@12":-1})", R"(invalid value: integer `-1`, expected u32 at line 1 column 26)"},
      {R"({"a":"x","efgh":tru})", R"(expected ident at line 1 column 20)"},
      {R"({"a":"x","efgh":nul})", R"(expected ident at line 1 column 20)"},
      {R"({"a":"x","bcd":nul})", R"(expected ident at line 1 column 19)"},
      {R"({"a":"x","bcd":"y"} x)", R"(trailing characters at line 1 column 21)"},
      {R"(["x","y",true,5])",
       R"(invalid length 4, expected struct Keyed with 7 elements at line 1 column 16)"},
      {R"({"a":"x","bcd":"y","efgh":true,"@12":7,"@13":-3,"@28":[],"@29":"q","a":"z"})",
       R"(duplicate field `a` at line 1 column 140)"},
      {R"({"a":"x","bcd":"y","efgh":true,"@12":7,"@13":-3,"@28":[],"@29":"q"})",
       R"({"a":"x","bcd":"y","efgh":true,"@12":7,"@13":-3,"@29":"q"})"},
      {R"({"a":"x","@P":"q"})",
       R"({"a":"x","bcd":null,"efgh":false,"@12":0,"@13":null,"@29":null})"},
      {R"({"a":"x","@X":"q"})",
       R"({"a":"x","bcd":null,"efgh":false,"@12":0,"@13":null,"@29":null})"},
      {R"({"a":"x","ijklmnopqrsu":7})",
       R"({"a":"x","bcd":null,"efgh":false,"@12":0,"@13":null,"@29":null})"},
       }) {
    std::string text = keys(c.text);
    SCOPED_TRACE(text);
    auto got = read<fast::Keyed>(text);
    EXPECT_EQ(got ? to_json(*got) : got.error().message, keys(c.expect));
    // Inside a list, after a first element read whole: the same record.
    std::string first = keys(R"({"a":"0","bcd":"1","efgh":true,"@12":2,"@13":3,"@29":"4"})");
    auto list = read<std::vector<fast::Keyed>>("[" + first + "," + text + "]");
    EXPECT_EQ(list.has_value(), got.has_value());
    if (got && list) {
      EXPECT_EQ(to_json(list->at(1)), to_json(*got));
    }
  }
}

// Plain integers of up to 18 digits are read apart from the general number reader (eight digits
// at a time); every other number, and a number at the very end of the text, goes the general
// way. Values, errors and positions are those of the general reader (taken from it alone).
TEST(JsonFastPath, PlainIntegersReadAsNumbers) {
  struct Case {
    std::string number;
    std::string as_u8_field;  // {"small":N}
    std::string as_u64;       // N alone
  };
  for (const Case& c : std::initializer_list<Case>{
      {"0", "{\"u\":0,\"small\":0,\"i\":0}", "0"},
      {"7", "{\"u\":0,\"small\":7,\"i\":0}", "7"},
      {"00", "invalid number at line 1 column 11", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 11", "invalid number at line 1 column 2"},
      {"-0",
       "invalid type: floating point `-0`, expected u8 at line 1 column 11",
       "invalid type: floating point `-0`, expected u64 at line 1 column 2"},
      {"-5",
       "invalid value: integer `-5`, expected u8 at line 1 column 11",
       "invalid value: integer `-5`, expected u64 at line 1 column 2"},
      {"12345678",
       "invalid value: integer `12345678`, expected u8 at line 1 column 17",
       "12345678"},
      {"123456789",
       "invalid value: integer `123456789`, expected u8 at line 1 column 18",
       "123456789"},
      {"1234567890123456",
       "invalid value: integer `1234567890123456`, expected u8 at line 1 column 25",
       "1234567890123456"},
      {"12345678901234567",
       "invalid value: integer `12345678901234567`, expected u8 at line 1 column 26",
       "12345678901234567"},
      {"123456789012345678",
       "invalid value: integer `123456789012345678`, expected u8 at line 1 column 27",
       "123456789012345678"},
      {"1234567890123456789",
       "invalid value: integer `1234567890123456789`, expected u8 at line 1 column 28",
       "1234567890123456789"},
      {"18446744073709551615",
       "invalid value: integer `18446744073709551615`, expected u8 at line 1 column 29",
       "18446744073709551615"},
      {"18446744073709551616",
       "invalid type: floating point `18446744073709552000`, expected u8 at line 1 column 29",
       "invalid type: floating point `18446744073709552000`, expected u64 at line 1 column 20"},
      {"99999999999999999999999",
       "invalid type: floating point `100000000000000000000000`, expected u8 at line 1 column 32",
       "invalid type: floating point `100000000000000000000000`, expected u64 at line 1 column 23"},
      {"1.5",
       "invalid type: floating point `1.5`, expected u8 at line 1 column 12",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 3"},
      {"1e3",
       "invalid type: floating point `1000`, expected u8 at line 1 column 12",
       "invalid type: floating point `1000`, expected u64 at line 1 column 3"},
      {"1E3",
       "invalid type: floating point `1000`, expected u8 at line 1 column 12",
       "invalid type: floating point `1000`, expected u64 at line 1 column 3"},
      {"12345678.5",
       "invalid type: floating point `12345678.5`, expected u8 at line 1 column 19",
       "invalid type: floating point `12345678.5`, expected u64 at line 1 column 10"},
      {"123456789e1",
       "invalid type: floating point `1234567890`, expected u8 at line 1 column 20",
       "invalid type: floating point `1234567890`, expected u64 at line 1 column 11"},
      {"0.0",
       "invalid type: floating point `0`, expected u8 at line 1 column 12",
       "invalid type: floating point `0`, expected u64 at line 1 column 3"},
      {"5 ", "{\"u\":0,\"small\":5,\"i\":0}", "5"},
      {"5x", "expected `,` or `}` at line 1 column 11", "trailing characters at line 1 column 2"},
      {"1234567a",
       "invalid value: integer `1234567`, expected u8 at line 1 column 16",
       "trailing characters at line 1 column 8"},
      {"12345678a",
       "invalid value: integer `12345678`, expected u8 at line 1 column 17",
       "trailing characters at line 1 column 9"},
      {"1234567890123456a",
       "invalid value: integer `1234567890123456`, expected u8 at line 1 column 25",
       "trailing characters at line 1 column 17"},
      {"255", "{\"u\":0,\"small\":255,\"i\":0}", "255"},
      {"256", "invalid value: integer `256`, expected u8 at line 1 column 12", "256"},
      {"300", "invalid value: integer `300`, expected u8 at line 1 column 12", "300"},
      {"-129",
       "invalid value: integer `-129`, expected u8 at line 1 column 13",
       "invalid value: integer `-129`, expected u64 at line 1 column 4"},
      {"9223372036854775807",
       "invalid value: integer `9223372036854775807`, expected u8 at line 1 column 28",
       "9223372036854775807"},
      {"9223372036854775808",
       "invalid value: integer `9223372036854775808`, expected u8 at line 1 column 28",
       "9223372036854775808"},
      {"-9223372036854775808",
       "invalid value: integer `-9223372036854775808`, expected u8 at line 1 column 29",
       "invalid value: integer `-9223372036854775808`, expected u64 at line 1 column 20"},
      {"-9223372036854775809",
       "invalid type: floating point `-9223372036854776000`, expected u8 at line 1 column 29",
       "invalid type: floating point `-9223372036854776000`, expected u64 at line 1 column 20"},
       }) {
    SCOPED_TRACE(c.number);
    auto field = read<fast::Nums>("{\"small\":" + c.number + "}");
    EXPECT_EQ(field ? to_json(*field) : field.error().message, c.as_u8_field);
    auto alone = read<std::uint64_t>(c.number);
    EXPECT_EQ(alone ? std::to_string(*alone) : alone.error().message, c.as_u64);
  }
  // Every length up to 20 digits, alone and followed by each byte that ends a number.
  for (std::size_t n = 1; n <= 20; ++n) {
    std::string digits;
    for (std::size_t k = 0; k < n; ++k) digits += static_cast<char>('1' + k % 9);
    for (std::string after : {"}", ",\"i\":1}", " }", "\n}"}) {
      auto got = read<fast::Nums>("{\"u\":" + digits + after);
      ASSERT_TRUE(got.has_value()) << n << got.error().message;
      EXPECT_EQ(std::to_string(got->u), digits);
    }
  }
}

// A string is copied into its field whatever the field held: nothing, a short string (in place),
// a long one (room enough or not), or the very text being read.
TEST(JsonFastPath, StringTargetsOfEveryCapacity) {
  for (std::size_t n = 0; n <= 40; ++n) {
    std::string value;
    for (std::size_t k = 0; k < n; ++k) value += static_cast<char>('a' + k % 26);
    std::string text = "\"" + value + "\"";
    for (std::size_t before : {0, 3, 15, 16, 39, 100}) {
      std::string target(before, 'z');
      Reader r(text);
      ASSERT_TRUE(Codec<std::string>::read(r, target));
      EXPECT_EQ(target, value) << n << " into " << before;
    }
    // Read out of the string that is being filled.
    std::string self = text;
    Reader r(self);
    ASSERT_TRUE(Codec<std::string>::read(r, self));
    EXPECT_EQ(self, value) << n;
  }
}

// The same text read as it stands (tag first: the direct read) and with a key put before the tag
// (the buffered read): the same outcome, and an error of the direct read is positioned at the
// end of the value, where the buffered read puts it.
TEST(JsonFastPath, TagFirstReadsAsBuffered) {
  struct Case {
    std::string members;  // after {"kind":...
    std::string error;    // "" when it reads
  };
  for (const Case& c : {
           Case{R"("note","body":"x"})", ""},
           Case{R"("note","body":"x","zz":[1,{"a":"\u00e9"}]})", ""},
           Case{R"("photo","url":"u","extra":{"b":1,"a":2,"a":3}})", ""},
           Case{R"("poll","q":[1,2]})", ""},
           Case{R"("note","body":"x","kind":"note"})", "duplicate field `kind`"},
           Case{R"("note","body":"x","body":"y"})", "duplicate field `body`"},
           Case{R"("note"})", "missing field `body`"},
           Case{R"("note","body":1})", "invalid type: integer `1`, expected a string"},
           Case{R"("photo","url":"u","size":-1})",
                "invalid value: integer `-1`, expected u32"},
           Case{std::string(R"("note","body":"x","zz":")") + "\xFF\"}", "invalid unicode code point"},
           Case{R"("note","body":"x","level":"high"})", ""},
           Case{R"("note","body":"x","level":{"a":1,"a":2}})", ""},
       }) {
    std::string direct = R"({"kind":)" + c.members;
    std::string buffered = R"({"zz":0,"kind":)" + c.members;
    SCOPED_TRACE(direct);
    auto a = read<fast::Item>(direct);
    auto b = read<fast::Item>(buffered);
    if (c.error.empty()) {
      ASSERT_TRUE(a.has_value()) << a.error().message;
      ASSERT_TRUE(b.has_value()) << b.error().message;
      EXPECT_EQ(to_json(*a), to_json(*b));
    } else {
      ASSERT_FALSE(a.has_value());
      ASSERT_FALSE(b.has_value());
      EXPECT_EQ(a.error().reason(), c.error);
      EXPECT_EQ(b.error().reason(), c.error);
      if (c.error != "invalid unicode code point") {
        EXPECT_EQ(a.error().column, direct.size());
      }
    }
  }
  // Too deep inside an unknown value of the direct read: failed as buffering it fails.
  std::string deep = R"({"kind":"note","body":"x","zz":)" + std::string(128, '[') +
                     std::string(128, ']') + "}";
  auto e = read<fast::Item>(deep);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().reason(), "recursion limit exceeded");
  // Inside a list of records: the failing value is read again buffered, its error positioned at
  // its end.
  auto nested = read<std::vector<fast::Big>>(
      R"([{"id":"a","item":{"kind":"note","body":"x"}},{"id":"b","item":{"kind":"note"}}])");
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error().message, "missing field `body` at line 1 column 78");
}

TEST(JsonFastPath, ElementCountSeesOnlyTheArraysOwnCommas) {
  struct Case {
    std::string after_open;
    std::size_t count;
  };
  std::string pad(70, 'x');
  for (const Case& c : {
           Case{"]", 0},
           Case{"  ]", 0},
           Case{"1]", 1},
           Case{"1,2,3]", 3},
           Case{R"([1,2],{"a":[3,4]},"5,6"])", 3},
           Case{R"("]",",","\"],["])", 3},
           Case{R"("\\",1])", 2},
           Case{"\"" + pad + ",\\\"" + pad + "\",{\"" + pad + "\":\"]\"}," + pad.substr(0, 3) + "]",
                3},
           Case{"[" + pad + ",\"" + pad + "\\\\\"," + pad + "],2]", 2},
           Case{"1,2", 0},
           Case{"\"abc", 0},
       }) {
    Reader r(c.after_open);
    EXPECT_EQ(r.count_elements(), c.count) << c.after_open;
  }
  // At each offset across a 64-byte block: a string holding brackets, commas and an escaped
  // quote.
  for (std::size_t lead = 0; lead < 70; ++lead) {
    std::string text = std::string(lead, ' ') + "\"" + std::string(lead, 'y') +
                       "],\\\"{,[\"," + std::string(lead % 7, ' ') + "{\"k\":[1,2]},3]";
    Reader r(text);
    EXPECT_EQ(r.count_elements(), 3u) << lead;
  }
  // Runs of backslashes at each offset across a block boundary: an escaped backslash escapes
  // nothing, the one after it escapes the quote.
  for (std::size_t lead = 0; lead < 70; ++lead) {
    for (const std::string run : {"\\\\", "\\\\\\\"", "\\\\\\\\\\\\"}) {
      std::string text = "\"" + std::string(lead, 'y') + run + "],\\\",[\",{\"k\":\"\\\\\"},3]";
      Reader r(text);
      EXPECT_EQ(r.count_elements(), 3u) << lead << " " << run;
    }
  }
}

TEST(JsonFastPath, ElementCountPastItsWindowScalesUp) {
  // 100 elements of 10 bytes: a window of 200 bytes sees 20 of them and scales up to the text
  // left, with a quarter more; a window past the end counts exactly.
  std::string list;
  for (int k = 0; k < 100; ++k) list += std::string(k ? "," : "") + "\"" + std::string(7, 'a') + "\"";
  list += "]";
  Reader r(list);
  EXPECT_EQ(r.count_elements(), 100u);
  EXPECT_EQ(r.count_elements(list.size()), 100u);
  std::size_t estimate = r.count_elements(200);
  EXPECT_GE(estimate, 100u);
  EXPECT_LE(estimate, 130u);
  // The hint stays a hint: however far off, the list reads whole.
  std::string big = "[";
  for (int k = 0; k < 3000; ++k) {
    big += std::string(k ? "," : "") + "{\"id\":\"" + std::string(k < 100 ? 1 : 200, 'x') + "\"}";
  }
  big += "]";
  auto back = read<std::vector<fast::Big>>(big);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(back->size(), 3000u);
  EXPECT_EQ(back->back().id, std::string(200, 'x'));
}

TEST(JsonFastPath, ListsOfLargeRecordsReadWhole) {
  std::vector<fast::Big> list;
  for (int k = 0; k < 100; ++k) {
    fast::Big b;
    b.id = "id],[\"" + std::to_string(k);
    if (k % 3 == 0) b.item = fast::Item{fast::Note{"b,{" + std::to_string(k), std::nullopt, 7u}};
    list.push_back(b);
  }
  std::string text = to_json(list);
  auto back = read<std::vector<fast::Big>>(text);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  ASSERT_EQ(back->size(), list.size());
  EXPECT_EQ(to_json(*back), text);
  EXPECT_EQ(read<std::vector<fast::Big>>("[]").value().size(), 0u);
  EXPECT_EQ(read<std::vector<fast::Big>>(R"([{"id":"a"},{"id":"b"}])").value()[1].id, "b");
}

TEST(JsonFastPath, AbsentOptionalsWrittenAsKeyAndNull) {
  EXPECT_EQ(to_json(fast::Note{"b", std::nullopt, std::nullopt}),
            R"({"body":"b","title":null,"level":null})");
  EXPECT_EQ(to_json(fast::Big{"i", std::nullopt, {}}), R"({"id":"i","item":null})");
  EXPECT_EQ(to_json(fast::Photo{"u", std::nullopt, 3}), R"({"url":"u","extra":null,"size":3})");
  EXPECT_EQ(to_json(fast::Lead{std::nullopt, "b"}), R"({"a":null,"b":"b"})");
  EXPECT_EQ(to_json(fast::Lead{"a", "b"}), R"({"a":"a","b":"b"})");
}

}  // namespace
}  // namespace base::json
