/*
 * Checks the JSON forms of schedule pages, occurrence history and list queries, and how queries
 * become key and value pairs. The codec tests give an input beside its rewritten text or its
 * error, here without a position. The last test skips JSON and fills the query structs directly,
 * since the order of the pairs differs from the order of the fields.
 */
#include "matrix_core/room_schedule/paging.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"
#include "matrix_core/room_schedule/query.hpp"
#include "matrix_core/room_schedule/schedule.hpp"

namespace matrix_core {
namespace {

using testing::check_cases;

// Keys may come in either order and unknown ones are dropped at both levels, but output puts items
// first. A missing nextCursor becomes null, whereas hasMore has no default.
TEST(SchedulePage, ReadsAndWritesItemsThenPage) {
  using P = Page<OccurrenceHistoryItemDto>;
  // An array fills the fields by position, so [[],[null,true]] gives empty items, a null cursor
  // and hasMore true. When both keys are missing, items is named because it comes first.
  check_cases<P>({
      {R"({"page":{"hasMore":false,"x":1},"items":[],"extra":[1]})",
       R"({"items":[],"page":{"nextCursor":null,"hasMore":false}})"},
      {R"([[],[null,true]])", R"({"items":[],"page":{"nextCursor":null,"hasMore":true}})"},
      {R"({"items":[]})", "error: missing field `page`"},
      {R"({})", "error: missing field `items`"},
      {R"({"items":[],"page":{"nextCursor":"c"}})", "error: missing field `hasMore`"},
      {R"({"items":[],"page":{"hasMore":"no"}})",
       "error: invalid type: string \"no\", expected a boolean"},
      {R"({"items":[],"page":{"hasMore":true,"nextCursor":5}})",
       "error: invalid type: integer `5`, expected a string"},
      {R"({"items":{},"page":{"hasMore":true}})", "error: invalid type: map, expected a sequence"},
      {R"([[]])", "error: invalid length 1, expected struct Page with 2 elements"},
      // A failing item fails the whole page.
      {R"({"items":[{"occurrenceId":"o"}],"page":{"hasMore":false}})",
       "error: missing field `scheduleId`"},
  });
}

// Seven keys are enough; the other five are written as null in their fixed places.
TEST(OccurrenceHistory, RequiredKeysOnly) {
  // The object with revision -2 also lacks later required keys, yet the number is reported: a bad
  // value stops the read before missing keys are looked for.
  check_cases<OccurrenceHistoryItemDto>({
      {R"({"occurrenceId":"o","scheduleId":"s","scheduleRevision":2,"scheduledAt":"t",)"
       R"("status":"failed","attemptCount":3,"verificationStatus":"unverified"})",
       R"({"occurrenceId":"o","scheduleId":"s","scheduleRevision":2,"scheduledAt":"t",)"
       R"("sentAt":null,"eventId":null,"status":"failed","attemptCount":3,"nextAttemptAt":null,)"
       R"("terminalReasonCode":null,"terminalReasonSummary":null,)"
       R"("verificationStatus":"unverified"})"},
      {R"({"occurrenceId":"o","scheduleId":"s","scheduleRevision":-2})",
       "error: invalid value: integer `-2`, expected u64"},
      {R"({"occurrenceId":"o","scheduleId":"s","scheduleRevision":2,"scheduledAt":"t",)"
       R"("status":"failed","attemptCount":3})",
       "error: missing field `verificationStatus`"},
  });
}

// statuses must be present even when empty, while cursor and limit may be missing or null.
TEST(ScheduleListQuery, ReadsFromParsedArgument) {
  // limit is a u8, so 255 passes and 256 fails. The array form has no optional tail: [[],null] is
  // refused with length 2 although the absent third value could be null.
  check_cases<ScheduleListQuery>({
      {R"({"statuses":[]})", R"({"statuses":[],"cursor":null,"limit":null})"},
      {R"({"statuses":["active"],"limit":255,"cursor":null})",
       R"({"statuses":["active"],"cursor":null,"limit":255})"},
      {R"({"statuses":[],"limit":null})", R"({"statuses":[],"cursor":null,"limit":null})"},
      {R"([["a"],"c",1])", R"({"statuses":["a"],"cursor":"c","limit":1})"},
      {R"({"cursor":"c"})", "error: missing field `statuses`"},
      {R"({"statuses":[],"limit":256})", "error: invalid value: integer `256`, expected u8"},
      {R"({"statuses":[],"limit":-1})", "error: invalid value: integer `-1`, expected u8"},
      {R"({"statuses":[],"limit":"5"})", "error: invalid type: string \"5\", expected u8"},
      {R"({"statuses":[],"limit":2.5})", "error: invalid type: floating point `2.5`, expected u8"},
      {R"({"statuses":[1]})", "error: invalid type: integer `1`, expected a string"},
      {R"([[],null])",
       "error: invalid length 2, expected struct ScheduleListQuery with 3 elements"},
      {R"("active")", "error: invalid type: string \"active\", expected struct ScheduleListQuery"},
  });
  // Four elements for three fields. An array that is too long gets a general message, unlike a
  // short one, which names the struct and its size.
  auto long_form = base::json::parse(R"([[],null,null,1])");
  EXPECT_EQ(base::json::from_value<ScheduleListQuery>(*long_form).error().message,
            "invalid length 4, expected fewer elements in array");
}

// scheduleId accepts null but from does not. With both statuses and to missing, statuses is named,
// as the earlier field.
TEST(OccurrenceQuery, ReadsFromParsedArgument) {
  check_cases<OccurrenceQuery>({
      {R"({"statuses":[],"from":"a","to":"b","scheduleId":null})",
       R"({"scheduleId":null,"statuses":[],"from":"a","to":"b","cursor":null,"limit":null})"},
      {R"({"statuses":[],"from":"a"})", "error: missing field `to`"},
      {R"({"from":"a"})", "error: missing field `statuses`"},
      {R"({"statuses":[],"from":null,"to":"b"})", "error: invalid type: null, expected a string"},
      {R"([null,[],"a","b",null])",
       "error: invalid length 5, expected struct OccurrenceQuery with 6 elements"},
  });
}

// Pins the exact sequence of pairs, including which fields produce none.
TEST(ScheduleQueryPairs, InTheOrderSent) {
  using P = QueryPairs;
  // No statuses and no set options give an empty list, not keys with empty values.
  EXPECT_EQ(query_pairs(ScheduleListQuery{}), P{});
  // Every status gets its own pair under the repeated key "status", in the order given.
  EXPECT_EQ(query_pairs(ScheduleListQuery{{"active", "paused"}, std::nullopt, 50}),
            (P{{"status", "active"}, {"status", "paused"}, {"limit", "50"}}));
  // A limit of 0 is still sent; only an unset limit is left out.
  EXPECT_EQ(query_pairs(ScheduleListQuery{{}, "c1", 0}), (P{{"cursor", "c1"}, {"limit", "0"}}));
  // The struct starts with the schedule id and statuses, but the pairs start with from and to.
  OccurrenceQuery q{"sch_1", {"sent"}, "2025-01-01", "2025-02-01", "cur", 20};
  EXPECT_EQ(query_pairs(q), (P{{"from", "2025-01-01"},
                               {"to", "2025-02-01"},
                               {"scheduleId", "sch_1"},
                               {"status", "sent"},
                               {"cursor", "cur"},
                               {"limit", "20"}}));
  // Clearing the three optional fields removes their pairs and leaves the others in the same
  // order.
  q.schedule_id.reset();
  q.cursor.reset();
  q.limit.reset();
  EXPECT_EQ(query_pairs(q), (P{{"from", "2025-01-01"}, {"to", "2025-02-01"}, {"status", "sent"}}));
  EXPECT_EQ(proposal_query_pairs(std::nullopt, 7), (P{{"limit", "7"}}));
}

}  // namespace
}  // namespace matrix_core
