/*
 * Checks how calendar records are read from JSON and written back, comparing exact output or exact
 * error text. The query is also turned into name and value pairs, while the item is checked alone
 * and inside a list. Both records can be read from an object or from an array whose elements
 * follow the field order.
 */
#include "matrix_core/dto/schedule_calendar.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"

namespace matrix_core {
namespace {

using testing::check_cases;
using Params = std::vector<std::pair<std::string, std::string>>;

TEST(CalendarQuery, ReadAndTurnedIntoQueryPairs) {
  // Absent and null optional keys both come back as null, and the unknown key `x` is dropped.
  // 65535 is the largest u16, so 65536 fails by one instead of being cut down to 0.
  check_cases<CalendarQuery>({
      {R"({"from":"a","to":"b"})", R"({"from":"a","to":"b","cursor":null,"limit":null})"},
      {R"(["a","b",null,null])", R"({"from":"a","to":"b","cursor":null,"limit":null})"},
      {R"({"from":"a","to":"b","cursor":"c","limit":65535,"x":[]})",
       R"({"from":"a","to":"b","cursor":"c","limit":65535})"},
      {R"(["a","b",null])",
       "error: invalid length 3, expected struct CalendarQuery with 4 elements"},
      {R"({"from":"a","to":"b","limit":65536})",
       "error: invalid value: integer `65536`, expected u16"},
      {R"({"from":"a","to":"b","limit":-1})", "error: invalid value: integer `-1`, expected u16"},
      {R"({"from":"a","to":"b","limit":"5"})", "error: invalid type: string \"5\", expected u16"},
      {R"({"to":"b"})", "error: missing field `from`"},
      {R"({"from":"a"})", "error: missing field `to`"},
      {R"({"from":"a","to":null})", "error: invalid type: null, expected a string"},
      {"1", "error: invalid type: integer `1`, expected struct CalendarQuery"},
  });
  // An array that is too long gets a different error from one that is too short, which names the
  // struct and its element count.
  EXPECT_EQ(testing::read_parsed<CalendarQuery>(R"(["a","b",null,null,1])"),
            "error: invalid length 5, expected fewer elements in array");

  // An unset cursor or limit gives no pair at all, not an empty one.
  auto only = base::json::read<CalendarQuery>(R"({"from":"a","to":"b"})");
  EXPECT_EQ(calendar_query_params(*only), (Params{{"from", "a"}, {"to", "b"}}));
  // A limit of 0 still counts as set. The pairs come out as from, to, cursor, limit although the
  // text names limit first.
  auto all = base::json::read<CalendarQuery>(R"({"limit":0,"cursor":"c","from":"a","to":"b"})");
  EXPECT_EQ(calendar_query_params(*all),
            (Params{{"from", "a"}, {"to", "b"}, {"cursor", "c"}, {"limit", "0"}}));
}

TEST(CalendarItemDto, ReadAndWrittenBackUnchanged) {
  // 18446744073709551615 is 2^64 - 1, a revision that a double could not hold exactly. The status
  // is plain text, so an unfamiliar word survives the round trip.
  constexpr std::string_view kItem =
      R"({"scheduleId":"s","scheduleRevision":18446744073709551615,"roomId":"!r","createdBy":"@u:x","scheduledAt":"2030-01-01T00:00:00Z","status":"never-seen","message":"m","mentionUserIds":[]})";
  // A bad value is reported before missing fields are looked for: `{"scheduleRevision":-1}` lacks
  // seven keys, yet the error is about -1.
  check_cases<CalendarItemDto>({
      {kItem, kItem},
      {R"({"extra":1,"scheduleId":"s","scheduleRevision":18446744073709551615,"roomId":"!r","createdBy":"@u:x","scheduledAt":"2030-01-01T00:00:00Z","status":"never-seen","message":"m","mentionUserIds":[]})",
       kItem},
      {R"(["s",18446744073709551615,"!r","@u:x","2030-01-01T00:00:00Z","never-seen","m",[]])",
       kItem},
      {R"({"scheduleId":"s","scheduleRevision":1,"roomId":"!r","createdBy":"@u:x","scheduledAt":"t","status":"x","message":"m"})",
       "error: missing field `mentionUserIds`"},
      {R"({"mentionUserIds":null})", "error: invalid type: null, expected a sequence"},
      {R"({"scheduleRevision":-1})", "error: invalid value: integer `-1`, expected u64"},
      {R"({"scheduleRevision":1.5})", "error: invalid type: floating point `1.5`, expected u64"},
      {R"({"status":null})", "error: invalid type: null, expected a string"},
      {R"(["s",1,"!r","@u:x","t","x","m"])",
       "error: invalid length 7, expected struct CalendarItemDto with 8 elements"},
  });
  // Read straight from text, the ninth element is a syntax error with a position; column 35 is the
  // extra `1`.
  EXPECT_EQ(testing::read_text<CalendarItemDto>(R"(["s",1,"!r","@u:x","t","x","m",[],1])"),
            "error: trailing characters at line 1 column 35");
  EXPECT_EQ(testing::read_text<std::vector<CalendarItemDto>>("[]"), "[]");
  EXPECT_EQ(testing::read_text<std::vector<CalendarItemDto>>("{}"),
            "error: invalid type: map, expected a sequence at line 1 column 0");
}

}  // namespace
}  // namespace matrix_core
