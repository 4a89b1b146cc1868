#include "base/json/value.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/json/write.hpp"

namespace base::json {
namespace {

struct SyntaxCase {
  std::string input;
  std::string error;
};

class SyntaxErrorTest : public testing::TestWithParam<SyntaxCase> {};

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
        SyntaxCase{"{} x", "trailing characters at line 1 column 4"},
        SyntaxCase{"[]\n x", "trailing characters at line 2 column 2"},
        SyntaxCase{"1 2", "trailing characters at line 1 column 3"}));

TEST(JsonParse, AcceptsWhitespaceAroundEveryToken) {
  auto v = parse(" \t\r\n{ \"a\" : [ 1 , true , null ] } \n ");
  ASSERT_TRUE(v.has_value()) << v.error().message;
  EXPECT_EQ(v->to_string(), "{\"a\":[1,true,null]}");
}

TEST(JsonParse, RecursionLimitIsASetting) {
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(parse(nested(128)).has_value());
  auto deep = parse(nested(129));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message, "recursion limit exceeded at line 1 column 129");

  ReadOptions shallow{.max_depth = 127};
  EXPECT_TRUE(parse(nested(127), shallow).has_value());
  auto r = parse(nested(128), shallow);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "recursion limit exceeded at line 1 column 128");

  // Objects count like arrays.
  std::string objects;
  for (int k = 0; k < 129; ++k) objects += "{\"a\":";
  objects += "1" + std::string(129, '}');
  EXPECT_EQ(parse(objects).error().reason(), "recursion limit exceeded");
}

TEST(JsonParse, ErrorCarriesLineAndColumn) {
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
    std::string written;
  };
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
       }) {
    auto v = parse(c.text);
    ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error().message;
    EXPECT_EQ(v->kind(), c.kind) << c.text;
    EXPECT_EQ(v->to_string(), c.written) << c.text;
  }
}

TEST(JsonParse, StringEscapesAndSurrogatePairs) {
  auto v = parse(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u4e2d", "\ud83d\ude00", "\u0000"])");
  ASSERT_TRUE(v.has_value()) << v.error().message;
  const Array& a = *v->as_array();
  EXPECT_EQ(*a[0].as_string(), "\"\\/\b\f\n\r\t");
  EXPECT_EQ(*a[1].as_string(), "\xc3\xa9\xe4\xb8\xad");
  EXPECT_EQ(*a[2].as_string(), "\xf0\x9f\x98\x80");
  EXPECT_EQ(*a[3].as_string(), std::string(1, '\0'));
  EXPECT_EQ(v->to_string(), "[\"\\\"\\\\/\\b\\f\\n\\r\\t\",\"\xc3\xa9\xe4\xb8\xad\",\"\xf0\x9f\x98\x80\",\"\\u0000\"]");
}

TEST(JsonParse, ObjectKeysSortedAndLaterRepeatWins) {
  auto v = parse(R"({"b":1,"a":2,"\u00e9":3,"Z":4,"b":5})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->to_string(), "{\"Z\":4,\"a\":2,\"b\":5,\"\xc3\xa9\":3}");
  ASSERT_NE(v->find("b"), nullptr);
  EXPECT_EQ(*v->find("b")->as_u64(), 5u);
  EXPECT_EQ(v->find("c"), nullptr);
  EXPECT_EQ(Value(1).find("a"), nullptr);
}

TEST(JsonValue, BuildsAndCompares) {
  Value v = Value::object({{"name", "x"}, {"list", Value::array({1, -2, 2.5, nullptr, true})}});
  EXPECT_EQ(v.to_string(), "{\"list\":[1,-2,2.5,null,true],\"name\":\"x\"}");
  EXPECT_EQ(v, *parse(v.to_string()));
  v.set("a", Value::empty_object());
  EXPECT_EQ(v.to_string(), "{\"a\":{},\"list\":[1,-2,2.5,null,true],\"name\":\"x\"}");
  EXPECT_TRUE(v.erase("a"));
  EXPECT_FALSE(v.erase("a"));
  // Integer and float of the same magnitude are different values.
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_EQ(Value(std::int64_t{5}), Value(std::uint64_t{5}));
  EXPECT_EQ(*Value(-3).as_i64(), -3);
  EXPECT_EQ(Value(std::uint64_t{1} << 63).as_i64(), std::nullopt);
}

}  // namespace
}  // namespace base::json
