// Golden tables of the envelopes around the minutes service's answers.

#include "minutes/records/minutes_envelopes.hpp"

#include <gtest/gtest.h>

#include "minutes/records/minutes_offline_drafts.hpp"
#include "dto/codec_check.hpp"

namespace minutes::records {
namespace {

using matrix_core::testing::check_cases;
using matrix_core::testing::read_text;

// The same 33-character payload is spliced into most of the envelopes below, so the column numbers
// expected further down depend on its length and must be recounted if it changes.
constexpr std::string_view kExport = R"({"exportId":"x","status":"ready"})";
// retryAfterMs is written as null although the input lacks it, while message and requestId never
// reach the output: this envelope writes code and data only.
constexpr std::string_view kExportOut =
    R"({"code":"SUCCESS","data":{"exportId":"x","status":"ready","retryAfterMs":null}})";

// Each pair holds an input and either the text written back or the error. With both keys absent,
// `code` is the one reported, and null does not count as a payload here.
TEST(MinutesServiceEnvelope, CodeAndDataBothRequired) {
  const std::string data(kExport);
  check_cases<Mp3AudioExportEnvelope>({
      {R"({"data":)" + data + R"(,"code":"SUCCESS"})", std::string(kExportOut)},
      {R"({"code":"SUCCESS","data":)" + data + R"(,"message":"ok","requestId":"r1"})",
       std::string(kExportOut)},
      {R"({"code":0,"data":)" + data + "}", "error: invalid type: integer `0`, expected a string"},
      {R"({"code":"SUCCESS"})", "error: missing field `data`"},
      {R"({"data":)" + data + "}", "error: missing field `code`"},
      {"{}", "error: missing field `code`"},
      {R"({"code":"SUCCESS","data":null})",
       "error: invalid type: null, expected struct Mp3AudioExport"},
      {R"({"code":"SUCCESS","data":{"exportId":"x"}})", "error: missing field `status`"},
  });
  // Column 24 is the closing quote of the second "code" key, so the repeat is refused at the key,
  // before its value is read, even though both values are equal.
  EXPECT_EQ(read_text<Mp3AudioExportEnvelope>(R"({"code":"SUCCESS","code":"SUCCESS","data":)" +
                                              data + "}"),
            "error: duplicate field `code` at line 1 column 24");
  // The envelope ends at column 53 and the next object opens at column 55. The code "E" raises no
  // error of its own.
  EXPECT_EQ(read_text<Mp3AudioExportEnvelope>(R"({"code":"E","data":)" + data + "} {}"),
            "error: trailing characters at line 1 column 55");
  // Whitespace on both sides of the document is accepted, unlike the second object above.
  auto spaced = base::json::read<Mp3AudioExportEnvelope>(
      "\n {\"code\":\"success\",\"data\":" + data + "}\r\n\t ");
  ASSERT_TRUE(spaced);
  // The lower-case code reads without error but is not success: the comparison is case-sensitive.
  EXPECT_FALSE(is_minutes_success(*spaced));
  auto ok = base::json::read<Mp3AudioExportEnvelope>(R"({"code":"SUCCESS","data":)" + data + "}");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(is_minutes_success(*ok));
}

TEST(MinutesServiceEnvelope, EachPayloadReadByItsOwnReader) {
  check_cases<CreateMeetingEnvelope>({
      {R"({"code":"SUCCESS","data":{"meetingId":"m"}})", "error: missing field `workflowId`"},
  });
  // The payload may come as an array, matched to the members by position; it is written back as an
  // object with the names filled in.
  check_cases<ArtifactRegenerateEnvelope>({
      {R"({"code":"SUCCESS","data":["k","m","w","minutes",1,"queued","wait"]})",
       R"({"code":"SUCCESS","data":{"commandId":"k","meetingId":"m","workflowId":"w",)"
       R"("artifactType":"minutes","artifactVersion":1,"status":"queued","nextAction":"wait"}})"},
  });
  // An empty payload object passes here because its three members may all be absent, and a code
  // other than SUCCESS still needs `data`.
  check_cases<MinutesWorkflowActionEnvelope>({
      {R"({"code":"LEASE_HELD","data":{}})",
       R"({"code":"LEASE_HELD","data":{"commandId":null,"workflow":null,"recordingLease":null}})"},
  });
}

TEST(OfflineDraftEnvelope, PayloadAndMessageMayBeMissing) {
  using E = Envelope<OfflineRevisionDto>;
  // Absent and null data both become null, but an object that is present must be complete, so {}
  // fails on `revision`. Keys match by exact case: "Code" is skipped as unknown and "code"
  // supplies the value.
  check_cases<E>({
      {R"({"code":"SUCCESS","data":null})", R"({"code":"SUCCESS","data":null,"message":null})"},
      {R"({"code":"SUCCESS"})", R"({"code":"SUCCESS","data":null,"message":null})"},
      {R"({"Code":"x","message":"m","code":"SUCCESS","data":{"revision":3},"extra":[1]})",
       R"({"code":"SUCCESS","data":{"revision":3},"message":"m"})"},
      {R"({"data":{"revision":3}})", "error: missing field `code`"},
      {R"({"code":"SUCCESS","data":{}})", "error: missing field `revision`"},
      {R"({"code":"SUCCESS","message":1})", "error: invalid type: integer `1`, expected a string"},
  });
}

}  // namespace
}  // namespace minutes::records
