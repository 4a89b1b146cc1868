// The parsed-value reader against the buffered one: `parse` builds its tree in two passes from a
// flat list, the buffered reader keeps input order and every repeat, and its conversion sorts and
// keeps the later repeat on its own. On the same text both must give the same value, or fail with
// the same error text and position.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/json/content.hpp"
#include "base/json/reader.hpp"
#include "base/json/value.hpp"

namespace base::json {
namespace {

// The buffered reading of `text`, converted: the reference result.
std::expected<Value, Error> reference(std::string_view text, ReadOptions options = {}) {
  Reader r(text, options);
  Content c;
  if (!Content::read(r, c) || !r.finish()) return std::unexpected(r.take_error());
  return c.to_value();
}

void expect_same(std::string_view text, ReadOptions options = {}) {
  auto got = parse(text, options);
  auto want = reference(text, options);
  ASSERT_EQ(got.has_value(), want.has_value()) << text;
  if (got) {
    EXPECT_EQ(*got, *want) << text;
    EXPECT_EQ(got->to_string(), want->to_string()) << text;
  } else {
    EXPECT_EQ(got.error().message, want.error().message) << text;
  }
}

// Texts at the edges of the representation: keys that share their first eight bytes or are a
// prefix of one another, escaped keys (decoded aside) among plain ones, repeats next to each
// other (replaced in place, with nested values and escapes dropped with them) and apart, objects
// past the size where sorting changes method, in and out of order, nested containers large
// enough to be built on closing.
std::vector<std::string> edge_texts() {
  std::vector<std::string> t = {
      R"({})",
      R"([])",
      R"({"a":{},"b":[],"c":[{}],"d":{"e":[]}})",
      R"({"abcdefgh":1,"abcdefg":2,"abcdefghi":3,"abcdefgi":4,"abc":5,"ab":6,"":7})",
      R"({"abcdefghZ":1,"abcdefgh":2,"abcdefghA":3,"abc\u0064efghZ":4})",
      R"({"k":1,"k":2,"k":{"x":[1,2,{"y":"\u00e9"}]},"k":"\n","k":[3]})",
      R"({"k":{"a":1,"b":2},"k\u0000":1,"k":{"b\n":1,"a":2},"j":0})",
      R"({"\u0061":1,"a":2,"\u0061":{"\u0062":[]}})",
      R"({"b":1,"a":{"d":1,"c":2,"d":3},"b":[{"z":1,"y":2,"z":3}],"a":null})",
      R"([{"x":1,"x":2},{"x":3},{"y":1,"x":2,"y":3}])",
      R"({"one":"1","two":"22","three":"333","four":"4444","five":"55555"})",
      R"({"ünï":1,"uni":2,"ǖ":3,"u":4})",
      R"(["short","a string of exactly thirty-two b","\"\\\/\b\f\n\r\t",-0,-1,1.5,1e400,-1e-400,18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809,true,false,null])",
  };
  // Wide objects, in order and reversed, with a repeat far from its first place.
  for (int n : {23, 24, 25, 60}) {
    std::string up = "{", down = "{";
    for (int k = 0; k < n; ++k) {
      up += (k ? ",\"" : "\"") + std::string("key") + std::to_string(1000 + k) + "\":" +
            std::to_string(k);
      down += (k ? ",\"" : "\"") + std::string("key") + std::to_string(1000 + n - k) + "\":" +
              std::to_string(k);
    }
    t.push_back(up + "}");
    t.push_back(down + ",\"key" + std::to_string(1000 + n / 2) + "\":\"again\"}");
    // Nested, where a large container is built as soon as it closes, and a repeat drops one.
    t.push_back("{\"x\":" + up + "},\"x\":" + down + "},\"y\":[" + up + "}," + down + "}]}");
  }
  // Mid-sized containers, built as they close (a list of 20), and ones left for the whole tree
  // (a list of 30), under a repeated key and in lists.
  for (int n : {10, 20, 30}) {
    std::string list = "[";
    for (int k = 0; k < n; ++k) list += (k ? "," : "") + std::to_string(k * 7);
    list += "]";
    std::string obj = R"({"z":)" + list + R"(,"a":{"\u0062":)" + list + R"(,"c":"s"}})";
    t.push_back("[" + obj + "," + obj + R"(,{"k":)" + obj + R"(,"k":)" + list + R"(,"j":)" + obj +
                "}]");
  }
  return t;
}

TEST(ValueRead, SameValueAsTheBufferedReader) {
  for (const std::string& text : edge_texts()) expect_same(text);
}

TEST(ValueRead, SameErrorAtEveryCut) {
  // Every prefix of a text is either complete or fails somewhere: at each cut, and with one
  // byte changed at each place, both readers agree on the error and its position.
  for (const std::string& text : edge_texts()) {
    for (std::size_t n = 0; n < text.size(); ++n) {
      expect_same(std::string_view(text).substr(0, n));
      if (text.size() > 200) continue;  // the wide objects: their cuts are enough
      for (char c : {',', '}', ']', '"', '\\', 'x', '\x01'}) {
        std::string changed = text;
        changed[n] = c;
        expect_same(changed);
      }
    }
  }
}

// Texts at the edges of the way clean text is read straight from its bytes: strings and keys
// whose closing quote falls at every place around a 16-byte block and near the end of the text,
// with an escape, a byte above 0x7F or a control character right where a plain run stops;
// integers of every length on both sides of eight and eighteen digits, and numbers that only
// the full number reader takes; whitespace between every token; keys that share their first
// eight bytes, in and out of order.
std::vector<std::string> fast_path_texts() {
  std::vector<std::string> t;
  for (std::size_t n = 0; n <= 40; ++n) {
    std::string plain(n, 'a');
    for (std::size_t k = 0; k < n; ++k) plain[k] = static_cast<char>('a' + k % 26);
    t.push_back('"' + plain + '"');
    t.push_back("[\"" + plain + "\"]");
    t.push_back("{\"" + plain + "\":\"" + plain + "\",\"" + plain + "x\":1}");
    for (std::string odd : {"\\n", "\\u00e9", "\xc3\xa9", "\x01", "\xff", "\\"}) {
      t.push_back("[\"" + plain + odd + "b\",1]");
      t.push_back("{\"" + plain + odd + "\":[\"" + odd + plain + "\"]}");
    }
  }
  std::string digits = "98765432109876543210";
  for (std::size_t n = 1; n <= digits.size(); ++n) {
    std::string d = digits.substr(0, n), nines(n, '9');
    for (const std::string& x : {d, nines, "-" + d, "-" + nines, d + ".5", d + "e2", d + "E-2",
                                 "-" + d + ".0e+1", "1" + std::string(n - 1, '0')}) {
      t.push_back(x);
      t.push_back("[" + x + "," + x + "]");
      t.push_back(R"({"n":)" + x + "}");
    }
    t.push_back("[" + d.substr(0, n - 1) + "a]");
    t.push_back("[" + d.substr(0, n - 1) + ":1]");
  }
  for (std::string x : {"0", "-0", "0.0", "-0.0", "01", "-01", "00", "-", "-a", "0e", "1.", "1e+",
                        "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
                        "18446744073709551615", "18446744073709551616", "1e400", "nul", "tru",
                        "fals", "nulll", "truex", "[nul]", "[true false]"}) {
    t.push_back(x);
    t.push_back("[" + x + "]");
  }
  t.push_back(" \t\r\n{ \"a\" : [ 1 , true , null , { } , [ ] , \"s\" ] ,\n\t\"b\"\r: { \"c\" : -2 } } \n");
  t.push_back(R"({"abcdefgh2":1,"abcdefgh1":2,"abcdefgh":3,"abcdefgh1":4,"abcdefgh3":5})");
  t.push_back(R"({"abcdefgh1":1,"abcdefgh2":2,"abcdefgh2":3,"abcdefgh3":{"x":1,"x":[2]}})");
  t.push_back(R"({"b":1,"a":2,"b":3,"a":{"k":1,"k":2},"c":[{"z":0,"y":1}]})");
  // Every edge text with whitespace between its tokens.
  for (const std::string& text : edge_texts()) {
    if (text.size() > 200) continue;
    std::string spaced;
    bool in_string = false, escaped = false;
    for (char c : text) {
      if (in_string) {
        spaced += c;
        if (escaped) {
          escaped = false;
        } else if (c == '\\') {
          escaped = true;
        } else if (c == '"') {
          in_string = false;
        }
        continue;
      }
      if (c == '"') in_string = true;
      spaced += c;
      if (c == ',' || c == ':' || c == '{' || c == '[') spaced += " \n\t";
    }
    t.push_back(spaced);
  }
  return t;
}

TEST(ValueRead, CleanTextReadStraightFromTheBytes) {
  for (const std::string& text : fast_path_texts()) {
    expect_same(text);
    // The same text cut short fails where the buffered reader fails.
    for (std::size_t n = 0; n < text.size(); ++n) {
      expect_same(std::string_view(text).substr(0, n));
    }
  }
}

TEST(ValueRead, ValueInsideALargerText) {
  // A value read by a reader that is inside a text already: the reader goes on right after
  // it, at the depth it had.
  std::string text = R"([ {"b":[1,"x"],"a":{"c":null}} , 7, "tail"])";
  Reader r(text, {.max_depth = 3});
  ASSERT_EQ(r.peek_ws(), '[');
  ASSERT_TRUE(r.enter());
  r.eat();
  bool first = true;
  ASSERT_EQ(r.next_element(first), 1);
  Value v;
  ASSERT_TRUE(r.read_value(v));
  EXPECT_EQ(v.to_string(), R"({"a":{"c":null},"b":[1,"x"]})");
  ASSERT_EQ(r.next_element(first), 1);
  ASSERT_TRUE(r.read_value(v));
  EXPECT_EQ(v.to_string(), "7");
  ASSERT_EQ(r.next_element(first), 1);
  ASSERT_TRUE(r.read_value(v));
  EXPECT_EQ(v.to_string(), R"("tail")");
  EXPECT_EQ(r.next_element(first), 0);
  r.leave();
  EXPECT_TRUE(r.end_seq());
  EXPECT_TRUE(r.finish());

  // One level fewer: the nested value fails at its own second level (the list under "b").
  Reader deep(text, {.max_depth = 2});
  ASSERT_TRUE(deep.enter());
  deep.eat();
  first = true;
  ASSERT_EQ(deep.next_element(first), 1);
  EXPECT_FALSE(deep.read_value(v));
  EXPECT_EQ(deep.take_error().message, "recursion limit exceeded at line 1 column 8");
}

TEST(ValueRead, DepthLimitAndValueIntoAFilledOne) {
  std::string deep(200, '[');
  deep += std::string(200, ']');
  expect_same(deep);
  expect_same(deep, {.max_depth = 300});
  expect_same("[[[[1]]]]", {.max_depth = 4});
  expect_same("[[[[1]]]]", {.max_depth = 3});
  // As deep as any setting allows, and one level more.
  std::string deepest = std::string(ReadOptions::depth_cap - 1, '[') + "{}" +
                        std::string(ReadOptions::depth_cap - 1, ']');
  EXPECT_TRUE(parse(deepest, {.max_depth = 1 << 20}).has_value());
  expect_same(deepest, {.max_depth = 1 << 20});
  expect_same(R"({"a":)" + deepest + "}", {.max_depth = 1 << 20});
  // A value read over one that holds something replaces it whole.
  Value v = Value::object({{"old", Value::array({1, 2})}});
  Reader r(R"({"new":true})");
  ASSERT_TRUE(r.read_value(v));
  EXPECT_EQ(v.to_string(), R"({"new":true})");
}

TEST(ValueRead, LongRunOfOneKeyHoldsOneEntry) {
  // Replaced in place: the nested values of the earlier repeats leave no trace.
  std::string text = "{";
  for (int k = 0; k < 20000; ++k) text += R"("k":{"v":[)" + std::to_string(k) + R"(,"\u00e9"]},)";
  text += R"("k":"last"})";
  auto v = parse(text);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->to_string(), R"({"k":"last"})");
}

// The reader counts the values in which some object gave a key twice, whichever way the value
// is read: straight from clean bytes, again through the reader calls (an escape, a key of under
// eight bytes near the end), or sorted when the keys came out of order.
TEST(ValueRead, ValuesWithAKeyGivenTwiceAreCounted) {
  struct Case {
    std::string text;
    bool duplicate;
  };
  const Case cases[] = {
      {R"({"topic":"a","topic":"b"})", true},
      {R"({"topic":"a","m.relates_to":{},"topic":"b"})", true},
      {R"({"content":{"topic":"a","x":1,"topic":"b"},"type":"t"})", true},
      {R"([{"a":1},{"b":2,"a":3,"b":4}])", true},
      {R"({"t\u006fpic":"a","topic":"b"})", true},
      {R"({"a":1,"a":2})", true},
      {R"({"topic":"a","m.relates_to":{"topic":"b"}})", false},
      {R"([{"a":1},{"a":2}])", false},
      {R"({"b":1,"a":2,"c":{"b":1,"a":2}})", false},
  };
  for (const auto& c : cases) {
    Reader r(c.text);
    Value v;
    ASSERT_TRUE(r.read_value(v)) << c.text;
    EXPECT_EQ(r.duplicate_keys(), c.duplicate ? 1u : 0u) << c.text;
  }
  // One count per value read: a reader inside a list of events tells them apart.
  Reader r(R"([{"a":1,"a":2},{"a":1},{"b":0,"a":1,"b":2}])");
  ASSERT_TRUE(r.enter());
  r.eat();
  bool first = true;
  std::vector<std::size_t> after;
  while (r.next_element(first) == 1) {
    Value v;
    ASSERT_TRUE(r.read_value(v));
    after.push_back(r.duplicate_keys());
  }
  EXPECT_EQ(after, (std::vector<std::size_t>{1, 1, 2}));
}

}  // namespace
}  // namespace base::json
