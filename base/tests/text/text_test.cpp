#include "base/text/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace base::text {
namespace {

TEST(TrimTest, RemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string input;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {" \t\n\v\f\rabc \r\n", "abc"},
      {"\xC2\xA0"
       "abc"
       "\xC2\xA0",
       "abc"},  // U+00A0 no-break space
      {"\xE3\x80\x80"
       "abc"
       "\xE3\x80\x80",
       "abc"},  // U+3000 ideographic space
      {"\xE2\x80\xA8"
       "a b"
       "\xE2\x80\xA9",
       "a b"},  // U+2028, U+2029
      {"\xC2\x85\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A"
       "x"
       "\xE2\x80\xAF\xE2\x81\x9F",
       "x"},
      {"\xEF\xBB\xBF"
       "abc",
       "\xEF\xBB\xBF"
       "abc"},  // U+FEFF is not White_Space
      {"\xE2\x80\x8B"
       "abc"
       "\xE2\x80\x8B",
       "\xE2\x80\x8B"
       "abc"
       "\xE2\x80\x8B"},                  // U+200B
      {" a\xC2\xA0 b ", "a\xC2\xA0 b"},  // inner spaces stay
      {"  \xE2\x80\x80  ", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim(c.input), c.trimmed) << c.input;
    EXPECT_EQ(is_blank(c.input), c.trimmed.empty()) << c.input;
  }
  EXPECT_EQ(trim_start(" \xC2\xA0"
                       "a "),
            "a ");
  EXPECT_EQ(trim_end(" a\xE3\x80\x80"), " a");
}

TEST(TrimTest, StopsAtInvalidBytesWithoutSplittingThem) {
  struct Case {
    std::string input;
    std::string trimmed;
  };
  const Case cases[] = {
      {" \xFF ", "\xFF"},
      {" \x80", "\x80"},
      {"\xE3\x80 ", "\xE3\x80"},  // truncated U+3000 is not a space
      {" \xE3\x80", "\xE3\x80"},
      {"\x80\x80\x80\x80 ", "\x80\x80\x80\x80"},
      {"\xC2 \xA0", "\xC2 \xA0"},         // a space between the halves of a broken U+00A0
      {"\xED\xA0\x80 ", "\xED\xA0\x80"},  // an encoded surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(trim(c.input), c.trimmed);
  EXPECT_FALSE(is_blank("\xC2"));
}

TEST(NfcTest, ComposesCanonicalSequences) {
  struct Case {
    std::string input;
    std::string nfc;
  };
  const Case cases[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"e\xCC\x81", "\xC3\xA9"},                                 // e + U+0301 -> é
      {"\xC3\xA9", "\xC3\xA9"},                                  // already composed
      {"A\xCC\x8A", "\xC3\x85"},                                 // A + ring -> Å
      {"\xE2\x84\xAB", "\xC3\x85"},                              // U+212B Angstrom sign -> Å
      {"q\xCC\xA3\xCC\x87", "q\xCC\xA3\xCC\x87"},                // no precomposed form
      {"q\xCC\x87\xCC\xA3", "q\xCC\xA3\xCC\x87"},                // reordered by combining class
      {"\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", "\xED\x95\x9C"},  // Hangul jamo -> 한
      {"\xEF\xAC\x81", "\xEF\xAC\x81"},                          // ligature fi: compatibility only
  };
  for (const Case& c : cases) {
    auto nfc = to_nfc(c.input);
    ASSERT_TRUE(nfc) << nfc.error().message;
    EXPECT_EQ(*nfc, c.nfc) << c.input;
  }
}

TEST(LowerTest, UsesFullLocaleIndependentMappings) {
  struct Case {
    std::string input;
    std::string lower;
  };
  const Case cases[] = {
      {"HeLLo World", "hello world"},
      {"\xC4\xB0", "i\xCC\x87"},     // İ -> i + combining dot above
      {"I", "i"},                    // not the Turkish dotless ı
      {"\xE1\xBA\x9E", "\xC3\x9F"},  // ẞ -> ß
      {"\xC3\x9F", "\xC3\x9F"},
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // final sigma
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                  // sigma not at the end
      {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},  // Cyrillic
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                  // Deseret, outside the BMP
      {"\xF0\x9F\x98\x80 1", "\xF0\x9F\x98\x80 1"},
  };
  for (const Case& c : cases) {
    auto lower = to_lower(c.input);
    ASSERT_TRUE(lower) << lower.error().message;
    EXPECT_EQ(*lower, c.lower) << c.input;
  }
}

TEST(Utf8Test, CountsScalarValues) {
  struct Case {
    std::string input;
    std::size_t count;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xC3\xA9", 1},
      {"e\xCC\x81", 2},                                     // combining mark counts
      {"\xF0\x9F\x98\x80", 1},                              // 😀
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 2},              // 👍 + skin tone
      {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", 3},  // 👩‍💻 (ZWJ sequence)
      {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 2},              // flag: two regional indicators
      // One per maximal ill-formed subsequence:
      {"\xFF", 1},
      {"a\xE2\x82", 2},  // truncated sequence counts once
      {"\xE2\x82"
       "a",
       2},
      {"\xC0\xAF", 2},          // overlong: C0 is never valid, then a lone trail
      {"\xED\xA0\x80", 3},      // surrogate: ED then two lone trails
      {"\xF4\x90\x80\x80", 4},  // above U+10FFFF
      {"\xF0\x9F\x98", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(scalar_count(c.input), c.count) << c.input;
}

TEST(Utf8Test, ValidatesStrictly) {
  struct Case {
    std::string input;
    bool valid;
    std::size_t offset;
  };
  const Case cases[] = {
      {"", true, 0},
      {"ascii", true, 0},
      {"\xC2\x80\xDF\xBF", true, 0},
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true, 0},  // U+FFFF, U+10FFFF
      {"\xED\x9F\xBF\xEE\x80\x80", true, 0},      // around the surrogates
      {std::string("a\0b", 3), true, 0},
      {"ab\x80", false, 2},
      {"\xC1\xBF", false, 0},
      {"\xE0\x9F\xBF", false, 0},
      {"a\xED\xA0\x80", false, 1},
      {"\xF0\x8F\xBF\xBF", false, 0},
      {"\xF4\x90\x80\x80", false, 0},
      {"\xF5\x80\x80\x80", false, 0},
      {"ok\xE2\x82", false, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.input), c.valid) << c.input;
    auto checked = validate_utf8(c.input);
    if (!c.valid) {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().offset, c.offset);
    }
  }
}

TEST(Utf8Test, NormaliseAndLowerRefuseInvalidInput) {
  auto nfc = to_nfc("abc\xFF");
  ASSERT_FALSE(nfc);
  EXPECT_EQ(nfc.error().message, "invalid UTF-8 at byte 3");
  EXPECT_EQ(nfc.error().offset, 3u);
  auto lower = to_lower("\xED\xA0\x80");
  ASSERT_FALSE(lower);
  EXPECT_EQ(lower.error().offset, 0u);
  EXPECT_EQ(to_valid_utf8("a\xE2\x82"
                          "b\xED\xA0\x80"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(to_valid_utf8("h\xC3\xA9"), "h\xC3\xA9");
}

}  // namespace
}  // namespace base::text

// A cut never splits a character: it backs off to the start of the one that does not fit.
TEST(Utf8PrefixTest, CutsBeforeACharacterThatDoesNotFitWhole) {
  struct Case {
    std::string_view text;
    std::size_t max;
    std::string_view want;
  };
  for (const Case& c : std::vector<Case>{
           {"", 0, ""},
           {"abc", 3, "abc"},
           {"abc", 10, "abc"},
           {"abc", 0, ""},
           {"a\xC3\xA9", 2, "a"},                    // é needs two bytes
           {"a\xC3\xA9", 3, "a\xC3\xA9"},
           {"\xE4\xB8\xAD\xE6\x96\x87", 5, "\xE4\xB8\xAD"},  // 中文, three bytes each
           {"\xF0\x9F\x98\x80x", 3, ""},             // an emoji of four bytes
           {"\xF0\x9F\x98\x80x", 4, "\xF0\x9F\x98\x80"},
       }) {
    EXPECT_EQ(base::text::utf8_prefix(c.text, c.max), c.want) << c.text << " / " << c.max;
  }
}

// A cut after n user-perceived characters: a letter with its combining mark, an emoji with its
// skin tone or its joined parts and a flag each count as one and are never split.
TEST(GraphemePrefixTest, CutsAfterWholeCharacters) {
  struct Case {
    std::string_view text;
    std::size_t max;
    std::string_view want;
  };
  for (const Case& c : std::vector<Case>{
           {"", 3, ""},
           {"abc", 0, ""},
           {"abc", 3, "abc"},
           {"abcdef", 3, "abc"},
           {"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", 2, "\xE4\xB8\xAD\xE6\x96\x87"},  // 中文字
           {"e\xCC\x81tude", 1, "e\xCC\x81"},                                           // é as e + U+0301
           {"\xC3\xA9t\xC3\xA9", 2, "\xC3\xA9t"},                                       // précomposé
           {"ab\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBDz", 3, "ab\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},  // 👍🏽
           {"a\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7!", 2,
            "a\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"},  // 👨‍👩‍👧
           {"\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", 1,
            "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3"},  // 🇨🇳🇯🇵
           {"a\r\nb", 2, "a\r\n"},
           {"\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80"},  // shorter in characters than in bytes
           {"a\xFF\xFEzz", 3, "a\xFF\xFE"},              // a bad byte is a character of its own
       }) {
    EXPECT_EQ(base::text::grapheme_prefix(c.text, c.max), c.want) << c.text << " / " << c.max;
  }
  // Only the prefix is read: a long text costs what its start costs.
  const std::string long_text(std::size_t{8} << 20, 'x');
  EXPECT_EQ(base::text::grapheme_prefix(long_text, 5), "xxxxx");
}

TEST(Text, DebugQuotedEscapesWhatCannotBePrintedAndKeepsTheRest) {
  struct Case {
    std::string text;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"", "\"\""},
           {"plain id-1.txt", "\"plain id-1.txt\""},
           {"a\"b\\c", "\"a\\\"b\\\\c\""},
           {"\t\r\n", "\"\\t\\r\\n\""},
           {std::string("a\0b", 3), "\"a\\0b\""},
           {"\x1b\x7f", "\"\\u{1b}\\u{7f}\""},
           {"\xC2\x85", "\"\\u{85}\""},                  // U+0085, a C1 control
           {"x\xE2\x80\xAEy", "\"x\\u{202e}y\""},        // U+202E turns the text after it around
           {"\xC2\xA0|\xE2\x80\xA8", "\"\\u{a0}|\\u{2028}\""},  // separators other than the space
           {"\xEE\x80\x80", "\"\\u{e000}\""},            // private use
           {"caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80\""},
           {"a\xFF" "b", "\"a\\x{ff}b\""},
       }) {
    EXPECT_EQ(base::text::debug_quoted(c.text), c.want) << c.text;
  }
}
