#include "shell/api/json_text.hpp"

#include <gtest/gtest.h>

namespace shell::json {
namespace {

TEST(JsonText, QuoteEscapesExactlyTheJsonSpecials) {
  EXPECT_EQ(quote("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(quote("\b\t\n\f\r"), R"("\b\t\n\f\r")");
  EXPECT_EQ(quote(std::string("\x01\x1f", 2)), R"("\u0001\u001f")");
  EXPECT_EQ(quote(std::string("\0", 1)), R"("\u0000")");
  // Slash, non-ASCII and the line separators stay as they are.
  EXPECT_EQ(quote("a/é\u2028"), "\"a/é\u2028\"");
  // A quoted text cannot end a script string early.
  EXPECT_EQ(quote("</script>\");alert(1)//"), R"("</script>\");alert(1)//")");
}

TEST(JsonText, ValidatesWholeValues) {
  for (const char* ok : {"null", " {} ", "[1,2.5e3,-0,\"x\",true,false,null]",
                         R"({"a":{"b":[{}]},"c":"\u00e9\ud83d\ude00"})", "0", "\"\""}) {
    EXPECT_TRUE(is_valid(ok)) << ok;
  }
  for (const char* bad : {"", "{", "{}x", "[1,]", "{\"a\" 1}", "01", "1.", "'x'", "nul", "\"\x01\"",
                          "\"\\x\"", "{} {}", "[1 2]", "-"}) {
    EXPECT_FALSE(is_valid(bad)) << bad;
  }
  EXPECT_FALSE(is_valid(std::string(100000, '[') + std::string(100000, ']')));
}

TEST(JsonText, ObjectMembersKeepOrderAndRawValues) {
  auto m = object_members(R"( { "b" : [1, 2] , "a\n" : {"x":null}, "b": "dup" } )");
  ASSERT_TRUE(m);
  ASSERT_EQ(m->size(), 3u);
  EXPECT_EQ((*m)[0], (std::pair<std::string, std::string>("b", "[1, 2]")));
  EXPECT_EQ((*m)[1], (std::pair<std::string, std::string>("a\n", "{\"x\":null}")));
  EXPECT_EQ(member(R"({"b":1,"b":2})", "b"), "1");
  EXPECT_FALSE(object_members("[1]"));
  EXPECT_FALSE(object_members("{\"a\":1"));
  EXPECT_FALSE(member("{}", "a"));
}

TEST(JsonText, TypedReaders) {
  EXPECT_EQ(as_string(R"("a\u00e9\ud83d\ude00\/")"), "aé😀/");
  EXPECT_EQ(as_string(R"("\ud800")"), "\xEF\xBF\xBD");  // lone surrogate
  EXPECT_FALSE(as_string("1"));
  EXPECT_EQ(as_number(" 2.5e1 "), 25.0);
  EXPECT_FALSE(as_number("1e999"));
  EXPECT_EQ(as_integer("-42"), -42);
  EXPECT_EQ(as_integer("3.0"), 3);
  EXPECT_FALSE(as_integer("3.5"));
  EXPECT_EQ(as_bool("true"), true);
  EXPECT_FALSE(as_bool("1"));
  EXPECT_TRUE(is_null(" null"));
  EXPECT_EQ(array_elements("[1, \"a\", {}]"), (std::vector<std::string>{"1", "\"a\"", "{}"}));
  EXPECT_EQ(string_member(R"({"url":"https://x"})", "url"), "https://x");
  EXPECT_FALSE(string_member(R"({"url":1})", "url"));
}

}  // namespace
}  // namespace shell::json
