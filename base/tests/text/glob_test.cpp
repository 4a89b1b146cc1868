#include "base/text/glob.hpp"

#include <gtest/gtest.h>

#include <string>

namespace base::text {
namespace {

TEST(GlobMatch, StarsAndLiterals) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "mainx", false},
      {"main", "", false},
      {"", "", true},
      {"", "a", false},
      {"a-*", "a-", true},
      {"a-*", "a-b-c", true},
      {"a-*", "a", false},
      {"*", "", true},
      {"https://*", "https://x/y", true},
      {"https://x/*", "https://x.evil/", false},
      {"*b*c", "abxbc", true},
      {"a**", "a", true},
      {"*a", "bbb", false},
      // Backtracking past a first, wrong place for the star.
      {"*ab", "aab", true},
      {"m.*.message", "m.room.message", true},
      {"m.*.message", "m.room.messages", false},
      // `?` is itself unless asked for.
      {"a?c", "abc", false},
      {"a?c", "a?c", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  }
}

TEST(GlobMatch, QuestionMarkStandsForOneByteWhenAsked) {
  const GlobOptions any{.question_mark = true};
  EXPECT_TRUE(glob_match("a?c", "abc", any));
  EXPECT_FALSE(glob_match("a?c", "ac", any));
  EXPECT_FALSE(glob_match("a?c", "abbc", any));
  EXPECT_TRUE(glob_match("*?", "x", any));
  EXPECT_FALSE(glob_match("*?", "", any));
  EXPECT_TRUE(glob_match("c?t*", "cats", any));
}

TEST(GlobMatch, AHostilePatternEndsWithTheRightAnswer) {
  // Many stars against a long text that almost matches: the one back-track point keeps this to
  // pattern length times text length steps, where a recursive matcher would branch at each star.
  std::string pattern;
  for (int i = 0; i < 200; ++i) pattern += "*a";
  pattern += "b";
  EXPECT_FALSE(glob_match(pattern, std::string(5000, 'a')));
  EXPECT_TRUE(glob_match(pattern, std::string(5000, 'a') + "b"));
}

}  // namespace
}  // namespace base::text
