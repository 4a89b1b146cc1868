/*
 * Checks the parser and the values it gives from the outside: by error text and position, by the
 * kind of a number, and by what to_string writes. A table of bad inputs runs through one
 * parameterized test. Most tests after it compare written text, so a change in key order or number
 * form shows up here as well. The last tests build values by hand and use them for lookups, for
 * comparison and for a round trip through the parser. The tests share no state.
 */
#include "base/json/value.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/json/write.hpp"

namespace base::json {
namespace {

// The error is the whole message with its position, so a case fails when either the wording or the
// place changes. Both fields own their text because one input is put together at run time.
struct SyntaxCase {
  std::string input;
  std::string error;
};

class SyntaxErrorTest : public testing::TestWithParam<SyntaxCase> {};

// The assertion has to end the test when parsing succeeds, since reading error() of a result that
// holds a value is undefined.
TEST_P(SyntaxErrorTest, FailsWithTextAndPosition) {
  auto r = parse(GetParam().input);
  ASSERT_FALSE(r.has_value()) << GetParam().input;
  EXPECT_EQ(r.error().message, GetParam().error) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Json, SyntaxErrorTest,
    testing::Values(
        SyntaxCase{"", "EOF while parsing a value at line 1 column 0"},
        SyntaxCase{"  \n ", "EOF while parsing a value at line 2 column 1"},
        SyntaxCase{"[", "EOF while parsing a list at line 1 column 1"},
        SyntaxCase{"[1", "EOF while parsing a list at line 1 column 2"},
        SyntaxCase{"[1,", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"[1,]", "trailing comma at line 1 column 4"},
        SyntaxCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        SyntaxCase{"{", "EOF while parsing an object at line 1 column 1"},
        SyntaxCase{"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        SyntaxCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        SyntaxCase{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        SyntaxCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        SyntaxCase{"{1:2}", "key must be a string at line 1 column 2"},
        SyntaxCase{"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        SyntaxCase{"nul", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"nulx", "expected ident at line 1 column 4"},
        SyntaxCase{"tru", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"falsy", "expected ident at line 1 column 5"},
        SyntaxCase{"x", "expected value at line 1 column 1"},
        SyntaxCase{"[1,x]", "expected value at line 1 column 4"},
        SyntaxCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
        SyntaxCase{"\"\\x\"", "invalid escape at line 1 column 3"},
        SyntaxCase{"\"\\", "EOF while parsing a string at line 1 column 2"},
        SyntaxCase{"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
        SyntaxCase{"\"\\u12\"]", "invalid escape at line 1 column 6"},
        SyntaxCase{"\"\\uzzzz\"", "invalid escape at line 1 column 4"},
        SyntaxCase{"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        SyntaxCase{"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
        SyntaxCase{"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        SyntaxCase{"\"\\ud800\\u0041\"",
                   "lone leading surrogate in hex escape at line 1 column 13"},
        SyntaxCase{"\"\\ud800", "EOF while parsing a string at line 1 column 7"},
        SyntaxCase{"\"a\x01\"",
                   "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
                   "column 3"},
        SyntaxCase{"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        SyntaxCase{"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 4"},
        SyntaxCase{"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
        SyntaxCase{"01", "invalid number at line 1 column 2"},
        SyntaxCase{"-", "EOF while parsing a value at line 1 column 1"},
        SyntaxCase{"-x", "invalid number at line 1 column 2"},
        SyntaxCase{"1.", "EOF while parsing a value at line 1 column 2"},
        SyntaxCase{"1.x", "invalid number at line 1 column 3"},
        SyntaxCase{"1e", "EOF while parsing a value at line 1 column 2"},
        SyntaxCase{"1e+x", "invalid number at line 1 column 4"},
        SyntaxCase{"1e400", "number out of range at line 1 column 5"},
        SyntaxCase{"-1.5e309", "number out of range at line 1 column 8"},
        // An exponent past the 32-bit range fails at the digit that takes it there.
        SyntaxCase{"[0.4e0066999" + std::string(124, '9') + "]",
                   "number out of range at line 1 column 17"},
        SyntaxCase{"1e2147483648", "number out of range at line 1 column 12"},
        SyntaxCase{"-12e+99999999999 ", "number out of range at line 1 column 15"},
        SyntaxCase{"1e2147483647", "number out of range at line 1 column 12"},
        SyntaxCase{"{} x", "trailing characters at line 1 column 4"},
        SyntaxCase{"[]\n x", "trailing characters at line 2 column 2"},
        SyntaxCase{"1 2", "trailing characters at line 1 column 3"}));

TEST(JsonParse, AcceptsWhitespaceAroundEveryToken) {
  // All four JSON whitespace characters stand before the first token; those after the last brace
  // must not count as trailing characters.
  auto v = parse(" \t\r\n{ \"a\" : [ 1 , true , null ] } \n ");
  ASSERT_TRUE(v.has_value()) << v.error().message;
  EXPECT_EQ(v->to_string(), "{\"a\":[1,true,null]}");
}

TEST(JsonParse, RecursionLimitIsASetting) {
  // Gives n lists inside one another with the innermost empty, so n is the depth reached.
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(parse(nested(128)).has_value());
  auto deep = parse(nested(129));
  ASSERT_FALSE(deep.has_value());
  // The error points at the bracket that goes one level too deep. With 128 levels by default that
  // is the 129th bracket, which is also byte 129.
  EXPECT_EQ(deep.error().message, "recursion limit exceeded at line 1 column 129");

  // One below the default, so a limit fixed in the parser would let 128 levels through and fail
  // the test.
  ReadOptions shallow{.max_depth = 127};
  EXPECT_TRUE(parse(nested(127), shallow).has_value());
  auto r = parse(nested(128), shallow);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "recursion limit exceeded at line 1 column 128");

  // Objects count like arrays.
  std::string objects;
  // Wraps the value 1 in 129 objects. A level takes five bytes here, so the column is not the
  // depth as it was for lists, and only reason() is compared, which leaves the position out.
  for (int k = 0; k < 129; ++k) objects += "{\"a\":";
  objects += "1" + std::string(129, '}');
  EXPECT_EQ(parse(objects).error().reason(), "recursion limit exceeded");
}

TEST(JsonParse, ErrorCarriesLineAndColumn) {
  // On the second line the word starts at byte 8 after the indent, the key, the colon and a space,
  // so the x standing where an e is due is byte 11.
  auto r = parse("{\n  \"a\": trux}");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().line, 2u);
  EXPECT_EQ(r.error().column, 11u);
  EXPECT_EQ(r.error().reason(), "expected ident");
}

TEST(JsonParse, NumbersKeepTheirKind) {
  struct Case {
    std::string text;
    Kind kind;
    // What to_string must give, which need not be the input: 1E2 comes back as 100.0 and 4.9e-324
    // as the shorter 5e-324.
    std::string written;
  };
  // Integers without a sign stay U64 up to 2^64-1 and negative ones I64 down to -2^63; one step
  // past either end gives F64. The text -0 is F64 because no integer keeps the sign of zero. A
  // number too small for a double becomes a zero with its sign, unlike one too large, which is an
  // error.
  for (const Case& c : {
           Case{"0", Kind::U64, "0"},
           Case{"18446744073709551615", Kind::U64, "18446744073709551615"},
           Case{"18446744073709551616", Kind::F64, "1.8446744073709552e19"},
           Case{"-1", Kind::I64, "-1"},
           Case{"-9223372036854775808", Kind::I64, "-9223372036854775808"},
           Case{"-9223372036854775809", Kind::F64, "-9.223372036854776e18"},
           Case{"-0", Kind::F64, "-0.0"},
           Case{"1.0", Kind::F64, "1.0"},
           Case{"1E2", Kind::F64, "100.0"},
           Case{"0.1", Kind::F64, "0.1"},
           Case{"1e-400", Kind::F64, "0.0"},
           Case{"-1e-400", Kind::F64, "-0.0"},
           Case{"4.9e-324", Kind::F64, "5e-324"},
           Case{"1.7976931348623157e308", Kind::F64, "1.7976931348623157e308"},
           // A huge exponent on zero digits, or a huge negative one, is zero.
           Case{"0.000e" + std::string(130, '9'), Kind::F64, "0.0"},
           Case{"4e-" + std::string(130, '9'), Kind::F64, "0.0"},
           Case{"-4e-" + std::string(130, '9'), Kind::F64, "-0.0"},
           Case{"1e0000000000000000000002", Kind::F64, "100.0"},
       }) {
    auto v = parse(c.text);
    ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error().message;
    // The written text cannot replace this check: a zero held as U64 and one held as I64 would
    // both be written as 0.
    EXPECT_EQ(v->kind(), c.kind) << c.text;
    EXPECT_EQ(v->to_string(), c.written) << c.text;
  }
}

TEST(JsonParse, StringEscapesAndSurrogatePairs) {
  // The raw string hands the escapes to the parser as they stand, instead of letting the compiler
  // decode them.
  auto v = parse(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u4e2d", "\ud83d\ude00", "\u0000"])");
  ASSERT_TRUE(v.has_value()) << v.error().message;
  const Array& a = *v->as_array();
  EXPECT_EQ(*a[0].as_string(), "\"\\/\b\f\n\r\t");
  EXPECT_EQ(*a[1].as_string(), "\xc3\xa9\xe4\xb8\xad");
  // The pair d83d de00 stands for one code point, 0x10000 + (0x3d << 10) + 0x200 = 0x1f600, which
  // takes four bytes in UTF-8 and not two groups of three.
  EXPECT_EQ(*a[2].as_string(), "\xf0\x9f\x98\x80");
  // Built by count, as a literal "\0" would convert to an empty string.
  EXPECT_EQ(*a[3].as_string(), std::string(1, '\0'));
  EXPECT_EQ(v->to_string(), "[\"\\\"\\\\/\\b\\f\\n\\r\\t\",\"\xc3\xa9\xe4\xb8\xad\",\"\xf0\x9f\x98\x80\",\"\\u0000\"]");
}

TEST(JsonParse, ObjectKeysSortedAndLaterRepeatWins) {
  auto v = parse(R"({"b":1,"a":2,"\u00e9":3,"Z":4,"b":5})");
  ASSERT_TRUE(v.has_value());
  // Keys sort as unsigned bytes: Z is 5a, a is 61, b is 62 and the accented key starts with c3.
  // Signed bytes would put that key first.
  EXPECT_EQ(v->to_string(), "{\"Z\":4,\"a\":2,\"b\":5,\"\xc3\xa9\":3}");
  ASSERT_NE(v->find("b"), nullptr);
  EXPECT_EQ(*v->find("b")->as_u64(), 5u);
  EXPECT_EQ(v->find("c"), nullptr);
  // A lookup in something other than an object finds nothing and is no error.
  EXPECT_EQ(Value(1).find("a"), nullptr);
}

TEST(JsonParse, RepeatedKeysKeepTheLaterValue) {
  // A long run of one key holds one entry at a time, whatever the earlier values were.
  std::string run = "{";
  // The repeats follow one another directly, but the last "k" comes after "a", so it is both out
  // of order and apart from the run it must replace.
  for (int k = 0; k < 50'000; ++k) run += "\"k\":[" + std::to_string(k) + ",{\"x\":\"y\"}],";
  run += "\"a\":1,\"k\":\"last\"}";
  auto v = parse(run);
  ASSERT_TRUE(v.has_value()) << v.error().message;
  EXPECT_EQ(v->to_string(), R"({"a":1,"k":"last"})");

  struct Case {
    std::string text, written;
  };
  for (const Case& c : {
           Case{R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
           Case{R"({"a":{"a":1,"a":2},"a":[{"b":1,"b":{}}]})", R"({"a":[{"b":{}}]})"},
           Case{R"({"b":1,"a":2,"b":3,"a":4,"c":5,"b":6})", R"({"a":4,"b":6,"c":5})"},
           Case{R"({"":1,"\u0000":2,"":3})", R"({"":3,"\u0000":2})"},
           // Keys that share their first eight bytes, escaped or not.
           Case{R"({"abcdefghZ":1,"abcdefgh":2,"abcdefghA":3,"abc\u0064efghZ":4})",
                R"({"abcdefgh":2,"abcdefghA":3,"abcdefghZ":4})"},
           Case{R"({"a\u0000":1,"a":2})", R"({"a":2,"a\u0000":1})"},
       }) {
    auto p = parse(c.text);
    ASSERT_TRUE(p.has_value()) << c.text << ": " << p.error().message;
    EXPECT_EQ(p->to_string(), c.written) << c.text;
  }
  // A wide object, sorted the long way, agrees with building it member by member.
  std::string wide = "{";
  Value built = Value::empty_object();
  // As 211 is prime and does not divide 7919, the first 211 steps give 211 different keys in mixed
  // order: key0, key112, key13 and so on. The other 89 steps repeat keys from the start, so key0
  // ends with 211 and not 0.
  for (int k = 0; k < 300; ++k) {
    std::string key = "key" + std::to_string((k * 7919) % 211);
    wide += (k ? ",\"" : "\"") + key + "\":" + std::to_string(k);
    built.set(key, k);
  }
  wide += "}";
  EXPECT_EQ(parse(wide).value(), built);
}

// Lookups in objects of every size up to well past the few members searched one by one: keys of
// one length that differ in a byte, a key that is a prefix of another, the empty key and a NUL
// byte; every key present is found with its own value, and every near miss is not.
TEST(JsonValue, FindsEveryKeyAndNoNearMiss) {
  using namespace std::string_view_literals;
  // The order matters: the first n keys are put in the object and the rest serve as misses. The
  // keys must differ, or a later one would overwrite the value an earlier one is checked by.
  const std::vector<std::string> pool = {"",
                                         std::string(1, '\0'),
                                         "a",
                                         "ab",
                                         "abc",
                                         "abd",
                                         "b",
                                         "type",
                                         "tyqe",
                                         "sender",
                                         "content",
                                         "event_id",
                                         "unsigned",
                                         "origin_server_ts",
                                         "m.relates_to",
                                         "state_key",
                                         "room_id",
                                         "age",
                                         "body",
                                         "msgtype"};
  for (std::size_t n = 0; n <= pool.size(); ++n) {
    Value v = Value::empty_object();
    // The value is the key's place in the pool, so a lookup that lands on the wrong member shows.
    for (std::size_t k = 0; k < n; ++k) v.set(pool[k], static_cast<int>(k));
    for (std::size_t k = 0; k < pool.size(); ++k) {
      const Value* got = v.find(pool[k]);
      if (k < n) {
        ASSERT_NE(got, nullptr) << n << " members, key " << k;
        EXPECT_EQ(*got->as_u64(), k) << n << " members, key " << k;
      } else {
        // With n = 3 the members are the empty key, the NUL key and "a"; "ab" must then be missed
        // although "a" is there.
        EXPECT_EQ(got, nullptr) << n << " members, key " << k;
      }
    }
    // The sv suffix keeps the NUL, so the last key has eight bytes. As a C string it would end
    // after seven and be found once "content" is a member.
    for (std::string_view miss : {"abcd"sv, "ty"sv, "typ"sv, "typeX"sv, "Type"sv, "content\0"sv}) {
      EXPECT_EQ(v.find(miss), nullptr) << n << " members, " << miss;
    }
  }
}

TEST(JsonValue, BuildsAndCompares) {
  Value v = Value::object({{"name", "x"}, {"list", Value::array({1, -2, 2.5, nullptr, true})}});
  EXPECT_EQ(v.to_string(), "{\"list\":[1,-2,2.5,null,true],\"name\":\"x\"}");
  // Equality includes the number kinds, so -2 and 2.5 must come back from the text as the kinds
  // they were built with.
  EXPECT_EQ(v, *parse(v.to_string()));
  v.set("a", Value::empty_object());
  EXPECT_EQ(v.to_string(), "{\"a\":{},\"list\":[1,-2,2.5,null,true],\"name\":\"x\"}");
  // The result tells whether a member was removed, so the second call gives false.
  EXPECT_TRUE(v.erase("a"));
  EXPECT_FALSE(v.erase("a"));
  // Integer and float of the same magnitude are different values.
  EXPECT_NE(Value(1), Value(1.0));
  // The sign of the C++ type does not matter for a non-negative integer; only integer against
  // float does.
  EXPECT_EQ(Value(std::int64_t{5}), Value(std::uint64_t{5}));
  EXPECT_EQ(*Value(-3).as_i64(), -3);
  // 2^63 is one above the largest int64_t, and the result is empty instead of wrapping to a
  // negative number.
  EXPECT_EQ(Value(std::uint64_t{1} << 63).as_i64(), std::nullopt);
}

}  // namespace
}  // namespace base::json
