// Golden tables of the minutes service's meetings: the summary and the list page, the context,
// and the meeting detail with its audio, live summary, insight and artifacts, read from the
// service's replies and written for the front end.

#include "minutes/records/minutes_meetings.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"

namespace minutes::records {
namespace {

using matrix_core::testing::check_cases;

// Holds just the seven members a summary cannot do without; the list page and the context update
// below reuse it as their nested meeting.
constexpr std::string_view kSummaryIn =
    R"({"meetingId":"m1","workflowId":"w1","title":"Weekly","status":"completed","revision":3,)"
    R"("createdAt":"c","updatedAt":"u"})";
// The same meeting as written: the seven values, then six optional members as explicit nulls, so
// the front end finds all 13 keys each time.
constexpr std::string_view kSummaryOut =
    R"({"meetingId":"m1","workflowId":"w1","title":"Weekly","status":"completed","revision":3,)"
    R"("createdAt":"c","updatedAt":"u","initiatorName":null,"durationMs":null,"sourceType":null,)"
    R"("summaryExcerpt":null,"recordingLease":null,"workflow":null})";

// In the array form, values are matched by position and missing ones at the end become null. Seven
// values are therefore enough, while six lack updatedAt and fail. The revision is unsigned, so -1
// is refused as a bad value, not as a bad type.
TEST(MinutesMeetingSummary, ThirteenKeysInOrderWhateverTheServiceSent) {
  check_cases<MinutesMeetingSummary>({
      {std::string(kSummaryIn), std::string(kSummaryOut)},
      // Any order, unknown keys skipped, nulls as none.
      {R"({"x":{"y":[1]},"updatedAt":"u","createdAt":"c","revision":3,"status":"completed",)"
       R"("title":"Weekly","workflowId":"w1","meetingId":"m1","durationMs":null})",
       std::string(kSummaryOut)},
      {R"({"meetingId":"m1","workflowId":"w1","title":"Weekly","status":"completed","revision":3,)"
       R"("createdAt":"c","updatedAt":"u","initiatorName":"Ann","durationMs":60000,)"
       R"("sourceType":"realtime","summaryExcerpt":"ok",)"
       R"("recordingLease":{"clientInstanceId":"ci","sessionEpoch":2,"expiresAt":"e"}})",
       R"({"meetingId":"m1","workflowId":"w1","title":"Weekly","status":"completed","revision":3,)"
       R"("createdAt":"c","updatedAt":"u","initiatorName":"Ann","durationMs":60000,)"
       R"("sourceType":"realtime","summaryExcerpt":"ok",)"
       R"("recordingLease":{"clientInstanceId":"ci","sessionEpoch":2,"expiresAt":"e"},)"
       R"("workflow":null})"},
      {R"(["m1","w1","Weekly","completed",3,"c","u"])", std::string(kSummaryOut)},
      {R"(["m1","w1","Weekly","completed",3,"c"])",
       "error: invalid length 6, expected struct MinutesMeetingSummary with 13 elements"},
      {R"({"meetingId":"m1","workflowId":"w1","title":"Weekly","status":"completed","revision":-1,)"
       R"("createdAt":"c","updatedAt":"u"})",
       "error: invalid value: integer `-1`, expected u64"},
  });
  // A key twice: refused in the text (a parsed value would have kept one).
  auto twice = base::json::read<MinutesMeetingSummary>(R"({"meetingId":"m1","meetingId":"m2"})");
  // The assertion ends the test if the read succeeded, so error() below is called only when there
  // is an error. reason() gives the message without a line and column.
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().reason(), "duplicate field `meetingId`");
}

TEST(MeetingsData, APageAndItsFailures) {
  // total and nextCursor become null when absent, but hasMore becomes false. That default covers
  // absence only: an explicit null is refused. The meetings list has no default, so neither an
  // absent key nor null passes as an empty page.
  check_cases<MeetingsData>({
      {R"({"meetings":[]})", R"({"meetings":[],"total":null,"nextCursor":null,"hasMore":false})"},
      {R"({"meetings":[)" + std::string(kSummaryIn) + R"(],"total":41,"nextCursor":"n","hasMore":true})",
       R"({"meetings":[)" + std::string(kSummaryOut) + R"(],"total":41,"nextCursor":"n","hasMore":true})"},
      {R"({"meetings":[],"hasMore":null})", "error: invalid type: null, expected a boolean"},
      {R"({"total":1})", "error: missing field `meetings`"},
      {R"({"meetings":null})", "error: invalid type: null, expected a sequence"},
      // One bad meeting fails the page.
      {R"({"meetings":[)" + std::string(kSummaryIn) + R"(,{"meetingId":"m2"}]})",
       "error: missing field `workflowId`"},
  });
  // The unknown key x is dropped, not echoed back.
  check_cases<DeletedMeetingResult>({{R"({"meetingId":"m9","x":1})", R"({"meetingId":"m9"})"}});
}

// The contextVersion is 2^64 - 1, the largest unsigned 64-bit value. A detour through a double
// would round it and change the digits. The empty background comes from the default, not from the
// input.
constexpr std::string_view kContextOut =
    R"({"workflowId":"w1","meetingId":"m1","contextVersion":18446744073709551615,"title":null,)"
    R"("background":"","contentHash":"h","status":"ready","errorCode":null,"retryable":false,)"
    R"("backgroundFilePath":null,"updatedAt":"u"})";

TEST(MinutesMeetingContext, DefaultsNullsAndTheArrayForm) {
  // An absent background becomes an empty string, yet a null one is refused; title is the opposite
  // and takes null. A whole number written as 2.0 is still a floating point value and does not
  // pass for a version. In the array form updatedAt is the eleventh value, so optional values
  // before it must be held open with null, and ten values are too few.
  check_cases<MinutesMeetingContext>({
      {R"({"meetingId":"m1","workflowId":"w1","contextVersion":18446744073709551615,)"
       R"("contentHash":"h","status":"ready","retryable":false,"updatedAt":"u","title":null})",
       std::string(kContextOut)},
      {R"({"workflowId":"w1","meetingId":"m1","contextVersion":1,"background":null,)"
       R"("contentHash":"h","status":"s","retryable":false,"updatedAt":"u"})",
       "error: invalid type: null, expected a string"},
      {R"({"workflowId":"w1","meetingId":"m1","contextVersion":1,"contentHash":"h","updatedAt":"u"})",
       "error: missing field `status`"},
      {R"({"workflowId":"w1","meetingId":"m1","contextVersion":2.0,"contentHash":"h",)"
       R"("status":"s","retryable":false,"updatedAt":"u"})",
       "error: invalid type: floating point `2`, expected u64"},
      {R"(["w1","m1",1,null,"b","h","s",null,true,null])",
       "error: invalid length 10, expected struct MinutesMeetingContext with 11 elements"},
  });
  // The nested meeting goes through the full summary reader and writer, so it gains the six nulls,
  // while the unknown sibling key "more" is dropped.
  check_cases<UpdateMeetingContextData>({
      {R"({"meeting":)" + std::string(kSummaryIn) + R"(,"more":true})",
       R"({"meeting":)" + std::string(kSummaryOut) + "}"},
      {R"({"meeting":null})", "error: invalid type: null, expected struct MinutesMeetingSummary"},
      {R"({})", "error: missing field `meeting`"},
  });
}

constexpr std::string_view kArtifactIn = R"({"status":"pending","updatedAt":"u"})";
// artifactVersion is missing here on purpose: when absent it is left out altogether, unlike
// errorCode and content, which are written as null.
constexpr std::string_view kArtifactOut =
    R"({"status":"pending","errorCode":null,"retryable":false,"updatedAt":"u","content":null})";

// Puts the same artifact text in all four slots, so one helper builds both the input and the
// expected output. Note the key viewpoint_tree, which has an underscore where other keys use camel
// case.
std::string artifacts(std::string_view one) {
  const std::string a(one);
  return R"({"transcript":)" + a + R"(,"minutes":)" + a + R"(,"chapters":)" + a +
         R"(,"viewpoint_tree":)" + a + "}";
}

TEST(MinutesArtifactsInsightLiveSummary, VersionsLeftOutOnlyWhenAbsentAndRawContentKept) {
  // A version of 0 is a real value and is written; only an absent one disappears. The content is
  // free-form JSON whose object keys come out sorted, so b, a becomes a, b. An object may omit
  // content and get null, but the array form must supply it: five values fail.
  check_cases<MinutesMeetingDetailArtifact>({
      {std::string(kArtifactIn), std::string(kArtifactOut)},
      {R"({"status":"completed","artifactVersion":0,"updatedAt":"u","content":{"b":1,"a":[2]}})",
       R"({"status":"completed","artifactVersion":0,"errorCode":null,"retryable":false,)"
       R"("updatedAt":"u","content":{"a":[2],"b":1}})"},
      {R"({"updatedAt":"u"})", "error: missing field `status`"},
      {R"(["s",null,null,false,"u"])",
       "error: invalid length 5, expected struct MinutesMeetingDetailArtifact with 6 elements"},
  });
  // All four artifacts are required and null is no substitute. The camel-case viewpointTree is
  // skipped as an unknown key: had its empty object been read as an artifact, the error would have
  // named `status`.
  check_cases<MinutesMeetingDetailArtifacts>({
      {artifacts(kArtifactIn), artifacts(kArtifactOut)},
      {R"({"transcript":)" + std::string(kArtifactIn) + R"(,"minutes":)" + std::string(kArtifactIn) +
           R"(,"chapters":null,"viewpoint_tree":)" + std::string(kArtifactIn) + "}",
       "error: invalid type: null, expected struct MinutesMeetingDetailArtifact"},
      {R"({"viewpointTree":{}})", "error: missing field `transcript`"},
  });
  // Shared by the object and array cases below, which must give the same result.
  const std::string insight_out =
      R"({"status":"no_candidate","markdown":null,"sourceSummaryHash":null,)"
      R"("currentSummaryHash":null,"stale":false,"generatedAt":null})";
  // Only status is required, so a one-element array is enough and the five values after it take
  // their defaults. An empty array fails at the first position.
  check_cases<MinutesMeetingInsight>({
      {R"({"status":"no_candidate"})", insight_out},
      {R"(["no_candidate"])", insight_out},
      {R"([])", "error: invalid length 0, expected struct MinutesMeetingInsight with 6 elements"},
      {R"({"stale":true})", "error: missing field `status`"},
  });
  // content may be a string, an array or other JSON. Sorting reaches nested objects, so z, y
  // becomes y, z, while array elements keep their order. For an empty object the error names
  // `updatedAt`, although content is written first.
  check_cases<MinutesLiveSummary>({
      {R"({"content":"text","updatedAt":"u","sequence":4})",
       R"({"content":"text","updatedAt":"u","sequence":4})"},
      {R"({"content":[1,{"z":0,"y":1}],"updatedAt":"u","sequence":4})",
       R"({"content":[1,{"y":1,"z":0}],"updatedAt":"u","sequence":4})"},
      {R"({})", "error: missing field `updatedAt`"},
  });
}

// The detail's meeting has its own type, with keys such as titleSource and titleUserEdited that
// the list summary lacks, so kSummaryIn cannot stand in for it.
constexpr std::string_view kDetailMeeting =
    R"({"meetingId":"m1","workflowId":"w1","title":"t","titleSource":"auto","titleUserEdited":false,)"
    R"("status":"completed","revision":18446744073709551615,"sourceType":"realtime",)"
    R"("sourceLanguage":"zh","createdAt":"c","updatedAt":"u"})";
// ingestMode, initiatorName and recordingStartedAt are written as nulls between the supplied
// values, not gathered at the end, because the output keeps a fixed key order.
constexpr std::string_view kDetailMeetingOut =
    R"({"meetingId":"m1","workflowId":"w1","title":"t","titleSource":"auto","titleUserEdited":false,)"
    R"("status":"completed","revision":18446744073709551615,"sourceType":"realtime",)"
    R"("ingestMode":null,"sourceLanguage":"zh","initiatorName":null,"recordingStartedAt":null,)"
    R"("createdAt":"c","updatedAt":"u","durationMs":null,"workflow":null})";

TEST(MinutesMeetingDetail, EightMembersWithNullsForWhatTheServiceLeftOut) {
  // The smallest detail that reads: meeting and artifacts. The six members between them may be
  // absent.
  const std::string detail_in =
      R"({"meeting":)" + std::string(kDetailMeeting) + R"(,"artifacts":)" + artifacts(kArtifactIn) + "}";
  const std::string detail_out =
      R"({"meeting":)" + std::string(kDetailMeetingOut) +
      R"(,"context":null,"speakerOverrides":null,"audio":null,"liveSummary":null,)"
      R"("liveTranscript":null,"insight":null,"artifacts":)" + artifacts(kArtifactOut) + "}";
  // Audio needs only its status: playable then becomes false and the rest null, whereas playable
  // without a status fails the whole detail. The keys of speakerOverrides come out sorted. In the
  // last case the array holds five values while the message says 6, so that number is not a plain
  // count of the values sent.
  check_cases<MinutesMeetingDetail>({
      {detail_in, detail_out},
      {R"({"meeting":)" + std::string(kDetailMeeting) +
           R"(,"audio":{"status":"pending"},"speakerOverrides":{"b":1,"a":2},"artifacts":)" +
           artifacts(kArtifactIn) + "}",
       R"({"meeting":)" + std::string(kDetailMeetingOut) +
           R"(,"context":null,"speakerOverrides":{"a":2,"b":1},"audio":{"playable":false,)"
           R"("status":"pending","durationMs":null,"byteLength":null,"contentType":null,)"
           R"("finalizedAt":null,"settlement":null,"playback":null,"recoveryExpiresAt":null},)"
           R"("liveSummary":null,"liveTranscript":null,"insight":null,"artifacts":)" +
           artifacts(kArtifactOut) + "}"},
      {R"({"context":null})", "error: missing field `meeting`"},
      {R"({"meeting":null})",
       "error: invalid type: null, expected struct MinutesMeetingDetailSummary"},
      {R"({"meeting":)" + std::string(kDetailMeeting) + R"(,"audio":{"playable":true},"artifacts":)" +
           artifacts(kArtifactIn) + "}",
       "error: missing field `status`"},
      {"[" + std::string(kDetailMeeting) + ",null,null,null,null]",
       "error: invalid length 6, expected struct MinutesMeetingDetail with 8 elements"},
  });
  // titleUserEdited has no default, so leaving it out is an error and not false. The array
  // supplies 15 values with nulls holding the optional places; only the last member, workflow, is
  // left off, and it becomes null.
  check_cases<MinutesMeetingDetailSummary>({
      {R"({"meetingId":"m1","workflowId":"w1","title":"t","titleSource":"auto","status":"s",)"
       R"("revision":1,"sourceType":"x","sourceLanguage":"zh","createdAt":"c","updatedAt":"u"})",
       "error: missing field `titleUserEdited`"},
      {R"(["m1","w1","t","auto",false,"completed",18446744073709551615,"realtime",null,"zh",null,)"
       R"(null,"c","u",null])",
       std::string(kDetailMeetingOut)},
  });
}

}  // namespace
}  // namespace minutes::records
