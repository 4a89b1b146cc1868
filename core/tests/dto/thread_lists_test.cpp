/*
 * Checks the readers for saved phrases, starred threads and archived room threads, both as bare
 * lists and as the content objects that hold them. Text is parsed into a JSON value, a reader
 * turns that value into records, and the result or the error becomes one string to compare. The
 * last test reads straight from text instead, because repeated keys are treated differently there.
 */
#include "matrix_core/dto/thread_lists.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace matrix_core;

// Runs one reader over parsed text. The two error prefixes keep a malformed literal in a test
// apart from a refusal by the reader. Since the reader sees a value and not text, its messages
// carry no line or column.
template <class F>
std::string outcome(F read, const char* text) {
  auto v = base::json::parse(text);
  if (!v) return "parse error: " + v.error().message;
  auto r = read(*v);
  if (!r) return "error: " + r.error().message;
  return base::json::to_json(*r);
}

struct Case {
  // Becomes part of the test's name, so it must be unique within its suite and use only characters
  // that GoogleTest accepts there.
  const char* name;
  const char* text;
  const char* expected;
};

class SavedPhrases : public testing::TestWithParam<Case> {};
TEST_P(SavedPhrases, Read) {
  EXPECT_EQ(outcome(read_saved_phrases, GetParam().text), GetParam().expected);
}
// Only `body` is required. A missing `createdAt` becomes 0, and a missing `formattedBody` or
// `mentions` is written as null, but `markdown` is left out unless it was given. The array form
// follows the same defaults, so `["hi"]` is a full phrase while `[]` lacks its body. One bad
// phrase fails the whole list, and its good neighbours are not returned.
INSTANTIATE_TEST_SUITE_P(
    Cases, SavedPhrases,
    testing::Values(
        Case{"OnlyBody", R"([{"body":"hi","format":"x"}])",
             R"([{"body":"hi","createdAt":0,"formattedBody":null,"mentions":null}])"},
        Case{"EmptyMentionsObject", R"([{"body":"b","mentions":{},"markdown":true}])",
             R"([{"body":"b","createdAt":0,"formattedBody":null,"markdown":true,"mentions":{}}])"},
        Case{"NegativeCreatedAt", R"([{"body":"b","createdAt":-1}])",
             "error: invalid value: integer `-1`, expected u64"},
        Case{"FractionCreatedAt", R"([{"body":"b","createdAt":1.5}])",
             "error: invalid type: floating point `1.5`, expected u64"},
        Case{"NullMarkdown", R"([{"body":"b","markdown":null}])",
             "error: invalid type: null, expected a boolean"},
        Case{"MissingBody", R"([{"createdAt":0}])", "error: missing field `body`"},
        Case{"RepeatedBodyKeepsLater", R"([{"body":"a","body":"b"}])",
             R"([{"body":"b","createdAt":0,"formattedBody":null,"mentions":null}])"},
        Case{"OneStringArray", R"([["hi"]])",
             R"([{"body":"hi","createdAt":0,"formattedBody":null,"mentions":null}])"},
        Case{"EmptyArray", "[[]]",
             "error: invalid length 0, expected struct SavedPhraseDto with 5 elements"},
        Case{"SixElements", R"([["b",0,null,false,null,1]])",
             "error: invalid length 6, expected fewer elements in array"},
        Case{"OneBadPhraseNoList", R"([{"body":"a"},{"body":2},{"body":"c"}])",
             "error: invalid type: integer `2`, expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

class Starred : public testing::TestWithParam<Case> {};
TEST_P(Starred, Read) {
  EXPECT_EQ(outcome(read_starred_threads, GetParam().text), GetParam().expected);
}
// `starredAt` is signed, so -1 is kept here, unlike a phrase's `createdAt`. It has no default
// either, which is why an array of three elements is too short.
INSTANTIATE_TEST_SUITE_P(
    Cases, Starred,
    testing::Values(
        Case{"NullTitleNegativeTime",
             R"([{"roomId":"!r","threadId":"$t","title":null,"starredAt":-1}])",
             R"([{"roomId":"!r","threadId":"$t","title":null,"starredAt":-1}])"},
        Case{"MissingStarredAt", R"([{"roomId":"!r","threadId":"$t"}])",
             "error: missing field `starredAt`"},
        Case{"ThreeElementArray", R"([["!r","$t",null]])",
             "error: invalid length 3, expected struct StarredThreadEntry with 4 elements"}),
    [](const auto& info) { return std::string(info.param.name); });

class Archived : public testing::TestWithParam<Case> {};
TEST_P(Archived, Read) {
  EXPECT_EQ(outcome(read_archived_room_threads, GetParam().text), GetParam().expected);
}
// Days are u32: 4294967296 is 2^32, one above the largest value. A floating point number is
// refused even when it is whole, as 20000.0 is. The two lists are not matched up by the reader, so
// three thread ids with one day pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, Archived,
    testing::Values(
        Case{"OnlyRoom", R"([{"roomId":"!r"}])",
             R"([{"roomId":"!r","threadIds":[],"archivedDays":[]}])"},
        Case{"NullThreadIds", R"([{"roomId":"!r","threadIds":null}])",
             "error: invalid type: null, expected a sequence"},
        Case{"DayTooLarge", R"([{"roomId":"!r","archivedDays":[4294967296]}])",
             "error: invalid value: integer `4294967296`, expected u32"},
        Case{"DayNegative", R"([{"roomId":"!r","archivedDays":[-1]}])",
             "error: invalid value: integer `-1`, expected u32"},
        Case{"DayFraction", R"([{"roomId":"!r","archivedDays":[20000.0]}])",
             "error: invalid type: floating point `20000`, expected u32"},
        Case{"ListsOfDifferentLengths",
             R"([{"roomId":"!r","threadIds":["$a","$b","$c"],"archivedDays":[20000]}])",
             R"([{"roomId":"!r","threadIds":["$a","$b","$c"],"archivedDays":[20000]}])"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AccountDataContents, MissingListMember) {
  // `phrases` must be present even when the list is empty, whereas the starred and archived
  // contents take a missing list as empty.
  EXPECT_EQ(outcome(read_saved_phrases_content, "{}"), "error: missing field `phrases`");
  EXPECT_EQ(outcome(read_saved_phrases_content, R"({"phrases":[]})"), R"({"phrases":[]})");
  EXPECT_EQ(outcome(read_starred_threads_content, "{}"), R"({"threads":[]})");
  EXPECT_EQ(outcome(read_archived_threads_content, R"({"x":1})"), R"({"rooms":[]})");
}

// A caller that read a broken content as empty would store its change over the user's list.
TEST(AccountDataContents, BrokenListsAreErrorsNotEmptyLists) {
  // Only an absent list may default to empty. A list that is present but has a bad entry, or is of
  // the wrong type, has to surface as an error.
  EXPECT_EQ(outcome(read_starred_threads_content, R"({"threads":[{"roomId":"!r"}]})"),
            "error: missing field `threadId`");
  EXPECT_EQ(outcome(read_archived_threads_content, R"({"rooms":"x"})"),
            "error: invalid type: string \"x\", expected a sequence");
}

TEST(Mentions, NullIsNoneAndTypesAreStrict) {
  // Null and an empty object stay distinct: the first means no mentions record, the second a
  // record with nothing set.
  EXPECT_EQ(outcome(read_optional_mentions, "null"), "null");
  EXPECT_EQ(outcome(read_optional_mentions, "{}"), "{}");
  EXPECT_EQ(outcome(read_optional_mentions, R"({"room":"true"})"),
            "error: invalid type: string \"true\", expected a boolean");
  EXPECT_EQ(outcome(read_optional_mentions, "3"),
            "error: invalid type: integer `3`, expected struct MessageMentionsDto");
}

// From text the same phrases are read by the same declaration, where a repeated key is an error.
TEST(SavedPhrasesText, RepeatedKeyInTextIsADuplicate) {
  // Parsing into a value first keeps the later of two equal keys, as RepeatedBodyKeepsLater shows.
  // Here the record is read directly, so the second `body` is noticed; column 30 is the closing
  // quote of that second key.
  auto r = base::json::read<SavedPhrasesContent>(R"({"phrases":[{"body":"a","body":"b"}]})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "duplicate field `body` at line 1 column 30");
}

}  // namespace
