/*
 * Pins how the stored lists of pinned rooms, starred threads and archived threads are read and
 * written, and how older pins are renumbered. Tables cover the JSON forms and limits of each list,
 * and a separate test runs the pin migration twice. The last test goes through the account data
 * functions, where a null pointer gives an empty list but unreadable content gives an error, so a
 * caller can tell nothing stored from something it failed to read.
 */
#include "matrix_core/dto/pinned.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"

namespace matrix_core {
namespace {

using testing::check_cases;
using testing::read_parsed;

TEST(PinnedRoomsContent, EntriesAndTheirArrayForm) {
  // The version must fit a byte: 255 reads, 256 and -1 do not. Only position has a default within
  // an entry, so ["!b",-7] gets position 0 while ["!a"] fails for want of pinnedAt. Unknown keys
  // such as "x" are skipped. A whole number written as 5.0 is still a floating point value and is
  // refused.
  check_cases<PinnedRoomsContent>({
      {"{}", R"({"orderVersion":0,"rooms":[]})"},
      {"[]", R"({"orderVersion":0,"rooms":[]})"},
      {R"({"rooms":[{"roomId":"!a","pinnedAt":5,"x":{}},["!b",-7],["!c",1,-2]],"orderVersion":255})",
       R"({"orderVersion":255,"rooms":[{"roomId":"!a","pinnedAt":5,"position":0},{"roomId":"!b","pinnedAt":-7,"position":0},{"roomId":"!c","pinnedAt":1,"position":-2}]})"},
      {R"({"rooms":[["!a"]]})",
       "error: invalid length 1, expected struct PinnedRoomEntry with 3 elements"},
      {R"({"orderVersion":256})", "error: invalid value: integer `256`, expected u8"},
      {R"({"orderVersion":-1})", "error: invalid value: integer `-1`, expected u8"},
      {R"({"rooms":[{"roomId":"!a","pinnedAt":5.0}]})",
       "error: invalid type: floating point `5`, expected i64"},
      {R"({"rooms":[{"roomId":"!a","pinnedAt":18446744073709551615}]})",
       "error: invalid value: integer `18446744073709551615`, expected i64"},
      {R"({"rooms":[{"roomId":"!a"}]})", "error: missing field `pinnedAt`"},
      {R"({"rooms":[{"roomId":"!a","pinnedAt":1},"!b"]})",
       "error: invalid type: string \"!b\", expected struct PinnedRoomEntry"},
      {R"({"rooms":{}})", "error: invalid type: map, expected a sequence"},
  });
  EXPECT_EQ(read_parsed<PinnedRoomsContent>(R"({"rooms":[["!a",1,2,3]]})"),
            "error: invalid length 4, expected fewer elements in array");
  // The text reader stops at the end of the second roomId key, column 33, so the missing pinnedAt
  // is never reached.
  EXPECT_EQ(testing::read_text<PinnedRoomsContent>(R"({"rooms":[{"roomId":"!a","roomId":"!b"}]})"),
            "error: duplicate field `roomId` at line 1 column 33");
}

// The pins come out by pinnedAt, 9, 5, 5, 1, and get positions 0 to 3, which closes the gap left
// by the old position 7. The two pinned at 5 keep their relative order. The input names no
// orderVersion, so it starts at 0 and ends at 2.
TEST(PinnedRoomsContent, OlderOrderingIsRenumberedNewestFirst) {
  auto content = base::json::read<PinnedRoomsContent>(
      R"({"rooms":[["!old",1,7],["!new",9,0],["!tie1",5,1],["!tie2",5,2]]})");
  // Stops the test here on a failed read, since the lines below dereference the result.
  ASSERT_TRUE(content);
  EXPECT_TRUE(migrate_pinned_rooms(*content));
  EXPECT_EQ(
      base::json::to_json(*content),
      R"({"orderVersion":2,"rooms":[{"roomId":"!new","pinnedAt":9,"position":0},{"roomId":"!tie1","pinnedAt":5,"position":1},{"roomId":"!tie2","pinnedAt":5,"position":2},{"roomId":"!old","pinnedAt":1,"position":3}]})");
  // With orderVersion now 2 a second run changes nothing and says so, which makes the return value
  // usable as a sign that the list was altered.
  EXPECT_FALSE(migrate_pinned_rooms(*content));
  // Stored through a parsed value, the keys stand in byte order.
  EXPECT_EQ(base::json::to_value(content->rooms[0]).to_string(),
            R"({"pinnedAt":9,"position":0,"roomId":"!new"})");
}

TEST(StarredThreadsContent, TitleIsNullableButItsPositionIsRequired) {
  // By key the title may be left out and is written as null. By position it must be given, even as
  // null, because starredAt comes after it: three elements leave the required timestamp unfilled.
  // When several keys are missing, the error names the first in field order, roomId before
  // threadId.
  check_cases<StarredThreadsContent>({
      {"{}", R"({"threads":[]})"},
      {R"({"threads":[{"roomId":"!r","threadId":"$t","starredAt":-1}]})",
       R"({"threads":[{"roomId":"!r","threadId":"$t","title":null,"starredAt":-1}]})"},
      {R"({"threads":[["!r","$t","T",3]]})",
       R"({"threads":[{"roomId":"!r","threadId":"$t","title":"T","starredAt":3}]})"},
      {R"({"threads":[["!r","$t",null]]})",
       "error: invalid length 3, expected struct StarredThreadEntry with 4 elements"},
      {R"({"threads":[{"roomId":"!r","threadId":"$t"}]})", "error: missing field `starredAt`"},
      {R"({"threads":[{"starredAt":1}]})", "error: missing field `roomId`"},
      {R"({"threads":[{"roomId":"!r","threadId":"$t","title":5,"starredAt":1}]})",
       "error: invalid type: integer `5`, expected a string"},
  });
}

TEST(ArchivedThreadsContent, ListsDefaultToEmptyAndDaysAreU32) {
  // A missing list becomes an empty one, but null is not taken as a list. Days run up to
  // 4294967295, the largest u32, and one more is out of range. The room has no default, so an
  // empty array fails at length 0.
  check_cases<ArchivedThreadsContent>({
      {R"({"rooms":[{"roomId":"!r"}]})",
       R"({"rooms":[{"roomId":"!r","threadIds":[],"archivedDays":[]}]})"},
      {R"({"rooms":[["!r",["$a","$b","$c"],[20000]]]})",
       R"({"rooms":[{"roomId":"!r","threadIds":["$a","$b","$c"],"archivedDays":[20000]}]})"},
      {R"({"rooms":[{"roomId":"!r","archivedDays":[4294967295]}]})",
       R"({"rooms":[{"roomId":"!r","threadIds":[],"archivedDays":[4294967295]}]})"},
      {R"({"rooms":[{"roomId":"!r","archivedDays":[4294967296]}]})",
       "error: invalid value: integer `4294967296`, expected u32"},
      {R"({"rooms":[{"roomId":"!r","archivedDays":[-1]}]})",
       "error: invalid value: integer `-1`, expected u32"},
      {R"({"rooms":[{"roomId":"!r","archivedDays":[20000.0]}]})",
       "error: invalid type: floating point `20000`, expected u32"},
      {R"({"rooms":[{"roomId":"!r","threadIds":[1]}]})",
       "error: invalid type: integer `1`, expected a string"},
      {R"({"rooms":[{"roomId":"!r","threadIds":null}]})",
       "error: invalid type: null, expected a sequence"},
      {R"({"rooms":[[]]})",
       "error: invalid length 0, expected struct ArchivedRoomThreads with 3 elements"},
  });
}

TEST(AccountDataLists, UnreadableContentIsAnErrorNotAnEmptyList) {
  // No stored content: the empty list.
  ASSERT_TRUE(starred_threads_from_account_data(nullptr));
  // The assertion before this one matters: the list may be reached only through a successful
  // result.
  EXPECT_TRUE(starred_threads_from_account_data(nullptr)->threads.empty());
  ASSERT_TRUE(archived_threads_from_account_data(nullptr));
  ASSERT_TRUE(pinned_rooms_from_account_data(nullptr));

  // This is well-formed JSON, so parsing succeeds and the failure comes from reading the value as
  // a list of threads.
  auto bad_starred = *base::json::parse(R"({"threads":[{"roomId":"!r","threadId":"$t"}]})");
  auto starred = starred_threads_from_account_data(&bad_starred);
  ASSERT_FALSE(starred);
  // The message is the bare text, without the "error: " prefix used in the tables and without a
  // line or column, as the content was already parsed.
  EXPECT_EQ(starred.error().message, "missing field `starredAt`");

  auto bad_archived = *base::json::parse(R"({"rooms":"!r"})");
  auto archived = archived_threads_from_account_data(&bad_archived);
  ASSERT_FALSE(archived);
  EXPECT_EQ(archived.error().message, "invalid type: string \"!r\", expected a sequence");

  auto bad_pinned = *base::json::parse(R"({"orderVersion":-1})");
  // One value out of range fails the whole read, even though the rooms key is merely absent and
  // would default to an empty list.
  EXPECT_FALSE(pinned_rooms_from_account_data(&bad_pinned));

  // Guards against a function that refuses everything: valid content still reads, with
  // archivedDays left to its default.
  auto good = *base::json::parse(R"({"rooms":[{"roomId":"!r","threadIds":["$a"]}]})");
  auto read = archived_threads_from_account_data(&good);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->rooms.at(0).thread_ids.at(0), "$a");
}

}  // namespace
}  // namespace matrix_core
