/*
 * Checks how two internally tagged types, ScheduleTriggerDto and MisfirePolicyDto, are read from
 * JSON and written back. Most tests hand check_cases a table of pairs: an input, then either the
 * JSON written back after reading it or the error text it must give. Inputs come as objects, whose
 * keys may stand in any order, or as arrays, where the tag is first and the fields follow by
 * position. RepeatedKeys calls three readers on the same text instead, because they treat repeated
 * keys differently.
 */
#include "matrix_core/room_schedule/trigger.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"

namespace matrix_core {
namespace {

using testing::check_cases;

// The written key order is fixed whatever the input order, down to nonexistentTime before
// ambiguousTime inside dstPolicy. Field texts are carried over unchecked, so "x" and "y" pass as
// policy values. In the array form dstPolicy may itself be an array: ["a","b"] fills
// nonexistentTime with a and ambiguousTime with b.
TEST(ScheduleTrigger, ReadsEachVariantAndWritesTypeFirst) {
  check_cases<ScheduleTriggerDto>({
      {R"({"at":"2025-01-01T09:00:00Z","type":"once"})",
       R"({"type":"once","at":"2025-01-01T09:00:00Z"})"},
      // "endAt" missing reads as absent and is written back as null.
      {R"({"type":"cron","expression":"0 9 * * 1","timezone":"Europe/Berlin",)"
       R"("dstPolicy":{"ambiguousTime":"earlier","nonexistentTime":"shift_forward"}})",
       R"({"type":"cron","expression":"0 9 * * 1","timezone":"Europe/Berlin",)"
       R"("dstPolicy":{"nonexistentTime":"shift_forward","ambiguousTime":"earlier"},"endAt":null})"},
      // The tag may come last; "endAt" is not an rrule key and is dropped.
      {R"({"dtstart":"2025-01-01T09:00:00","rrule":"FREQ=DAILY","timezone":"UTC",)"
       R"("dstPolicy":{"nonexistentTime":"x","ambiguousTime":"y"},"exceptionDates":[],)"
       R"("endAt":"2026-01-01","type":"rrule"})",
       R"({"type":"rrule","dtstart":"2025-01-01T09:00:00","rrule":"FREQ=DAILY","timezone":"UTC",)"
       R"("dstPolicy":{"nonexistentTime":"x","ambiguousTime":"y"},"exceptionDates":[]})"},
      {R"(["cron","* * * * *","UTC",["a","b"],null])",
       R"({"type":"cron","expression":"* * * * *","timezone":"UTC",)"
       R"("dstPolicy":{"nonexistentTime":"a","ambiguousTime":"b"},"endAt":null})"},
  });
}

// The tag is judged before the fields: the "Cron" case also lacks timezone and dstPolicy, yet the
// error names the variant, and the match is case-sensitive. An empty array fails like an object
// without a tag.
TEST(ScheduleTrigger, ReadErrors) {
  // Array lengths in these errors leave out the tag: ["cron","x","UTC"] has three entries and is
  // reported as length 2. A nested dstPolicy has no tag, so ["a"] counts as length 1. Too many
  // entries give a different wording from too few.
  check_cases<ScheduleTriggerDto>({
      {R"({"type":"Cron","expression":"x"})",
       "error: unknown variant `Cron`, expected one of `once`, `cron`, `rrule`"},
      {R"({"type":1})", "error: invalid type: integer `1`, expected variant identifier"},
      {R"({"type":null})", "error: invalid type: null, expected variant identifier"},
      {R"("cron")",
       "error: invalid type: string \"cron\", expected internally tagged enum ScheduleTriggerDto"},
      {R"({"at":"x"})", "error: missing field `type`"},
      {R"([])", "error: missing field `type`"},
      {R"({"type":"once"})", "error: missing field `at`"},
      {R"({"type":"cron","expression":"x","timezone":"UTC"})", "error: missing field `dstPolicy`"},
      {R"({"type":"cron","expression":"x","timezone":"UTC","dstPolicy":null})",
       "error: invalid type: null, expected struct DstPolicyDto"},
      {R"({"type":"cron","expression":"x","timezone":"UTC","dstPolicy":"strict"})",
       "error: invalid type: string \"strict\", expected struct DstPolicyDto"},
      {R"({"type":"cron","expression":"x","timezone":"UTC","dstPolicy":{"ambiguousTime":"a"}})",
       "error: missing field `nonexistentTime`"},
      {R"({"type":"rrule","dtstart":"d","rrule":"r","timezone":"t",)"
       R"("dstPolicy":{"nonexistentTime":"a","ambiguousTime":"b"}})",
       "error: missing field `exceptionDates`"},
      {R"({"type":"rrule","dtstart":"d","rrule":"r","timezone":"t",)"
       R"("dstPolicy":{"nonexistentTime":"a","ambiguousTime":"b"},"exceptionDates":null})",
       "error: invalid type: null, expected a sequence"},
      {R"(["once"])",
       "error: invalid length 0, expected struct variant ScheduleTriggerDto::Once with 1 element"},
      {R"(["cron","x","UTC"])",
       "error: invalid length 2, expected struct variant ScheduleTriggerDto::Cron with 4 elements"},
      {R"(["rrule","d","r","t",["a","b"]])",
       "error: invalid length 4, expected struct variant ScheduleTriggerDto::Rrule with 5 "
       "elements"},
      {R"(["cron","x","UTC",["a"],null])",
       "error: invalid length 1, expected struct DstPolicyDto with 2 elements"},
      {R"(["once","x","y"])", "error: invalid length 2, expected 1 element in sequence"},
  });
}

// Text and buffered values keep repeated keys; a parsed value keeps the later one.
TEST(ScheduleTrigger, RepeatedKeys) {
  using testing::read_buffered;
  using testing::read_parsed;
  using testing::read_text;
  std::string tag_twice = R"({"type":"once","type":"once","at":"x"})";
  // Column 38 is the closing brace, not the second "type", which ends at column 21: the text
  // reader places the error at the end of the object.
  EXPECT_EQ(read_text<ScheduleTriggerDto>(tag_twice),
            "error: duplicate field `type` at line 1 column 38");
  // The buffered reader finds the same duplicate but has no text position to report.
  EXPECT_EQ(read_buffered<ScheduleTriggerDto>(tag_twice), "error: duplicate field `type`");
  // Both tags are "once" here, so this only shows that the repeat is accepted; key_twice below
  // shows which value is kept.
  EXPECT_EQ(read_parsed<ScheduleTriggerDto>(tag_twice), R"({"type":"once","at":"x"})");
  std::string key_twice = R"({"type":"once","at":"x","at":"y"})";
  EXPECT_EQ(read_buffered<ScheduleTriggerDto>(key_twice), "error: duplicate field `at`");
  EXPECT_EQ(read_parsed<ScheduleTriggerDto>(key_twice), R"({"type":"once","at":"y"})");
}

// The largest u64, 18446744073709551615, must come back digit for digit, which a detour through a
// double would not allow. Zero is accepted as a window.
TEST(MisfirePolicy, ReadsEachVariant) {
  check_cases<MisfirePolicyDto>({
      {R"({"type":"grace_window","graceWindowSeconds":0})",
       R"({"type":"grace_window","graceWindowSeconds":0})"},
      {R"({"type":"coalesce_latest"})", R"({"type":"coalesce_latest"})"},
      // A variant without keys ignores every other key.
      {R"({"graceWindowSeconds":"bad","type":"skip"})", R"({"type":"skip"})"},
      {R"({"type":"catch_up","maxOccurrences":18446744073709551615})",
       R"({"type":"catch_up","maxOccurrences":18446744073709551615})"},
      {R"(["skip"])", R"({"type":"skip"})"},
      {R"(["grace_window",30])", R"({"type":"grace_window","graceWindowSeconds":30})"},
  });
}

// Numbers are not converted: -1 is an integer outside the range (invalid value), while 1.5 and "3"
// are of the wrong type. The tag-only variant skip ignores extra keys in an object, but an extra
// array entry is an error.
TEST(MisfirePolicy, ReadErrors) {
  check_cases<MisfirePolicyDto>({
      {R"({"type":"grace_window"})", "error: missing field `graceWindowSeconds`"},
      {R"({"type":"grace_window","graceWindowSeconds":-1})",
       "error: invalid value: integer `-1`, expected u64"},
      {R"({"type":"grace_window","graceWindowSeconds":1.5})",
       "error: invalid type: floating point `1.5`, expected u64"},
      {R"({"type":"grace_window","graceWindowSeconds":null})",
       "error: invalid type: null, expected u64"},
      {R"({"type":"catch_up","maxOccurrences":"3"})",
       "error: invalid type: string \"3\", expected u64"},
      {R"({"type":"never"})",
       "error: unknown variant `never`, expected one of `grace_window`, `coalesce_latest`, "
       "`skip`, `catch_up`"},
      {R"(["skip",1])", "error: invalid length 1, expected 0 elements in sequence"},
      {R"(["catch_up"])",
       "error: invalid length 0, expected struct variant MisfirePolicyDto::CatchUp with 1 element"},
      {R"(["grace_window"])",
       "error: invalid length 0, expected struct variant MisfirePolicyDto::GraceWindow with 1 "
       "element"},
      {R"(5)",
       "error: invalid type: integer `5`, expected internally tagged enum MisfirePolicyDto"},
  });
}

}  // namespace
}  // namespace matrix_core
