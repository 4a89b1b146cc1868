/*
 * Feeds JSON text to the readers for a meeting action, a minutes preview and a list of fields, and
 * compares the outcome as one string. That string is either the value written back as JSON or the
 * error message behind an "error: " prefix. The outcome helper and the Case rows are shared, while
 * a fixture for each reader keeps the three suites apart.
 */
#include "matrix_core/service_notification/notification_parts.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace matrix_core;

// The reader is a template parameter because the readers return different result types. Folding
// success and failure into one string lets a single equality check catch both a wrong value and an
// unexpected error.
template <class F>
std::string outcome(F read, const char* text) {
  // The parse result is dereferenced unchecked, so a case text must be well-formed JSON; expected
  // errors come from the reader, not from the parser.
  auto r = read(*base::json::parse(text));
  if (!r) return "error: " + r.error().message;
  return base::json::to_json(*r);
}

// The name becomes the suffix of the test name, so it must be unique within its suite and hold
// only characters that gtest accepts there.
struct Case {
  const char* name;
  const char* text;
  const char* expected;
};

class MeetingAction : public testing::TestWithParam<Case> {};
TEST_P(MeetingAction, Reads) {
  EXPECT_EQ(outcome(read_service_notification_meeting_action, GetParam().text),
            GetParam().expected);
}
// Both spellings fill one field, so meeting_id after meetingId is a duplicate, reported under the
// camelCase name. A null document means no action, but 5 is an error. Likewise a null preview is
// absent, while {} is a preview that lacks its title.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeetingAction,
    testing::Values(
        Case{
            "SnakeCaseAliases",
            R"({"type":"minutes","meeting_id":"m1","state":"failed","failure_reason":"no audio"})",
            R"({"type":"minutes","meetingId":"m1","state":"failed","preview":null,"failureReason":"no audio"})"},
        Case{"KeyAndAlias", R"({"type":"minutes","meetingId":"a","meeting_id":"b","state":"s"})",
             "error: duplicate field `meetingId`"},
        Case{"Null", "null", "null"},
        Case{"NullPreview", R"({"type":"t","meetingId":"m","state":"s","preview":null})",
             R"({"type":"t","meetingId":"m","state":"s","preview":null,"failureReason":null})"},
        Case{"EmptyPreview", R"({"type":"t","meetingId":"m","state":"s","preview":{}})",
             "error: missing field `title`"},
        Case{
            "PreviewSnakeCase",
            R"({"type":"t","meetingId":"m","state":"completed","preview":{"title":"T","overview":"O","topic_count":1,"chapterCount":2,"decision_count":3,"action_item_count":4}})",
            R"({"type":"t","meetingId":"m","state":"completed","preview":{"title":"T","overview":"O",)"
            R"("topicCount":1,"chapterCount":2,"decisionCount":3,"actionItemCount":4},"failureReason":null})"},
        Case{
            "FiveElementArray", R"(["minutes","m","no_transcript",null,null])",
            R"({"type":"minutes","meetingId":"m","state":"no_transcript","preview":null,"failureReason":null})"},
        Case{"ThreeElementArray", R"(["minutes","m","s"])",
             "error: invalid length 3, expected struct ServiceNotificationMeetingActionDto with 5 "
             "elements"},
        Case{"UnknownKeySkipped", R"({"type":"t","meetingId":"m","state":"s","extra":[{}]})",
             R"({"type":"t","meetingId":"m","state":"s","preview":null,"failureReason":null})"},
        Case{"NumberIsNoAction", "5",
             "error: invalid type: integer `5`, expected struct "
             "ServiceNotificationMeetingActionDto"}),
    [](const auto& info) { return std::string(info.param.name); });

class MinutesPreview : public testing::TestWithParam<Case> {};
TEST_P(MinutesPreview, Reads) {
  EXPECT_EQ(outcome(read_service_notification_minutes_preview, GetParam().text),
            GetParam().expected);
}
// Counts must fit u32: 4294967296 is one above the largest value, and 2.0 is refused for its type
// although it is whole. BothSpellings also lacks title and overview, yet reports the duplicate,
// because that is found before missing fields are checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, MinutesPreview,
    testing::Values(
        Case{"NegativeCount", R"({"title":"T","overview":"O","topicCount":-1})",
             "error: invalid value: integer `-1`, expected u32"},
        Case{"TooLargeCount", R"({"title":"T","overview":"O","topicCount":4294967296})",
             "error: invalid value: integer `4294967296`, expected u32"},
        Case{"FractionCount", R"({"title":"T","overview":"O","topicCount":2.0})",
             "error: invalid type: floating point `2`, expected u32"},
        Case{"BothSpellings", R"({"topicCount":1,"topic_count":1})",
             "error: duplicate field `topicCount`"},
        Case{"ShortArray", R"(["T","O",1,2,3])",
             "error: invalid length 5, expected struct ServiceNotificationMinutesPreviewDto with 6 "
             "elements"}),
    [](const auto& info) { return std::string(info.param.name); });

class Fields : public testing::TestWithParam<Case> {};
TEST_P(Fields, Reads) {
  EXPECT_EQ(outcome(read_service_notification_fields, GetParam().text), GetParam().expected);
}
// Null is not an empty list here, unlike the null accepted for an action. An element may be an
// object or a label and value pair in that order; a third array element fails, whereas an unknown
// object key is skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, Fields,
    testing::Values(Case{"Empty", "[]", "[]"},
                    Case{"Null", "null", "error: invalid type: null, expected a sequence"},
                    Case{"NullValue", R"([{"label":"L","value":null}])",
                         "error: invalid type: null, expected a string"},
                    Case{"MissingValue", R"([{"label":"L"}])", "error: missing field `value`"},
                    Case{"ArrayForm", R"([["L","V"],{"value":"v","label":"l","x":1}])",
                         R"([{"label":"L","value":"V"},{"label":"l","value":"v"}])"},
                    Case{"LongArrayForm", R"([["L","V","W"]])",
                         "error: invalid length 3, expected fewer elements in array"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
