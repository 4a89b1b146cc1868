// Golden tables of the offline draft API's answers, the details of a rejected request and the
// acknowledgement of an uploaded audio part.

#include "minutes/records/minutes_offline_drafts.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "dto/codec_check.hpp"

namespace minutes::records {
namespace {

using matrix_core::testing::check_cases;

TEST(OfflineDraftDto, FilesSignedRevisionsAndSkippedKeys) {
  // What a file looks like when only fileId and status were sent. The case below sends it as the
  // two-element array ["f","uploading"].
  constexpr std::string_view kFileBare =
      R"({"fileId":"f","status":"uploading","name":null,"contentType":null,"durationMs":null,)"
      R"("byteLength":null,"errorCode":null})";
  // Revisions are signed 64-bit: both ends of the range are kept exactly, and 9223372036854775808,
  // one above the top, is refused as a bad value. A fraction or a quoted number is a bad type
  // instead. Absent files become an empty list, but null does not. A negative byteLength is passed
  // through without a range check, and one incomplete file fails the whole draft.
  check_cases<OfflineDraftDto>({
      {R"({"draftId":"d","revision":-9223372036854775808,"status":"open"})",
       R"({"draftId":"d","revision":-9223372036854775808,"status":"open","files":[]})"},
      {R"({"x":{"a":[1,{"b":[]}]},"files":[["f","uploading"]],"status":"open","revision":2,)"
       R"("draftId":"d"})",
       R"({"draftId":"d","revision":2,"status":"open","files":[)" + std::string(kFileBare) + "]}"},
      {R"({"draftId":"d","revision":9223372036854775807,"status":"s","files":[{"fileId":"f",)"
       R"("status":"ready","name":"a.m4a","contentType":"audio/mp4","durationMs":61000,)"
       R"("byteLength":-1,"errorCode":"E","more":{}}]})",
       R"({"draftId":"d","revision":9223372036854775807,"status":"s","files":[{"fileId":"f",)"
       R"("status":"ready","name":"a.m4a","contentType":"audio/mp4","durationMs":61000,)"
       R"("byteLength":-1,"errorCode":"E"}]})"},
      {"{}", "error: missing field `draftId`"},
      {R"({"draftId":"d","revision":1,"status":"s","files":null})",
       "error: invalid type: null, expected a sequence"},
      {R"({"draftId":"d","revision":2.0,"status":"s"})",
       "error: invalid type: floating point `2`, expected i64"},
      {R"({"draftId":"d","revision":"2","status":"s"})",
       R"(error: invalid type: string "2", expected i64)"},
      {R"({"draftId":"d","revision":9223372036854775808,"status":"s"})",
       "error: invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"draftId":"d","revision":1,"status":"s","files":[{"fileId":"f"}]})",
       "error: missing field `status`"},
      {R"(["d",1])", "error: invalid length 2, expected struct OfflineDraftDto with 4 elements"},
  });
  // Too many values: the service's reply is parsed before it is read.
  EXPECT_EQ(matrix_core::testing::read_parsed<OfflineDraftDto>(R"(["d",1,"s",[],null])"),
            "error: invalid length 5, expected fewer elements in array");
  // A file needs at least fileId and status, so one value is too few where the two-element array
  // above was enough.
  check_cases<OfflineDraftFileDto>({
      {R"(["f"])", "error: invalid length 1, expected struct OfflineDraftFileDto with 7 elements"},
  });
}

TEST(OfflineDraftAnswers, ChunksRevisionsDeletionAndConfirmation) {
  // The output order is fixed by the type: revision arrives first but is written after fileId.
  check_cases<AddOfflineDraftFileDto>({
      {R"({"revision":3,"fileId":"f"})", R"({"fileId":"f","revision":3})"},
      {R"({"fileId":"f"})", "error: missing field `revision`"},
  });
  // Only the number is required in a part: an absent byteLength becomes 0 and an absent sha256 an
  // empty string, though a null sha256 is refused. Parts given as objects and as arrays may be
  // mixed in one list. An absent parts list is written as [], but completed has to be sent.
  check_cases<OfflineChunkInventoryDto>({
      {R"({"completed":false})", R"({"completed":false,"parts":[]})"},
      {R"({"completed":true,"parts":[{"number":1},[2,1048576,"ab12"]]})",
       R"({"completed":true,"parts":[{"number":1,"byteLength":0,"sha256":""},)"
       R"({"number":2,"byteLength":1048576,"sha256":"ab12"}]})"},
      {R"({"completed":true,"parts":[{"number":1},{"byteLength":4}]})",
       "error: missing field `number`"},
      {R"({"completed":true,"parts":[{"number":1,"sha256":null}]})",
       "error: invalid type: null, expected a string"},
      {R"({"parts":[]})", "error: missing field `completed`"},
  });
  // The flag must be a JSON boolean; a string such as "yes" is not converted.
  check_cases<OfflineFinishChunksDto>({
      {R"({"uploaded":true})", R"({"uploaded":true})"},
      {R"({"uploaded":"yes"})", R"(error: invalid type: string "yes", expected a boolean)"},
  });
  // Even a type with a single member accepts the array form, so [7] reads as revision 7.
  check_cases<OfflineRevisionDto>({
      {R"([7])", R"({"revision":7})"},
      {"{}", "error: missing field `revision`"},
  });
  // An absent cancelled counts as false in both forms, so {"revision":4} and [4] give the same
  // answer. Null is refused, since the default applies only when the value is absent.
  check_cases<OfflineDeleteFileDto>({
      {R"({"revision":-3,"cancelled":true})", R"({"revision":-3,"cancelled":true})"},
      {R"({"revision":4})", R"({"revision":4,"cancelled":false})"},
      {R"([4])", R"({"revision":4,"cancelled":false})"},
      {R"({"cancelled":true})", "error: missing field `revision`"},
      {R"({"revision":4,"cancelled":null})", "error: invalid type: null, expected a boolean"},
  });
  // Unlike a draft's files, the workflows list has no default and its absence is an error. All
  // four values of an entry are needed, so an array of three fails.
  check_cases<OfflineConfirmDto>({
      {R"({"workflows":[{"fileId":"f","meetingId":"m","workflowId":"w","status":"queued"},)"
       R"(["g","n","v","queued"]]})",
       R"({"workflows":[{"fileId":"f","meetingId":"m","workflowId":"w","status":"queued"},)"
       R"({"fileId":"g","meetingId":"n","workflowId":"v","status":"queued"}]})"},
      {R"({"workflows":[["g","n","v"]]})",
       "error: invalid length 3, expected struct OfflineConfirmWorkflowDto with 4 elements"},
      {"{}", "error: missing field `workflows`"},
  });
}

TEST(OfflineDraftAnswers, NullDataIsNone) {
  // There are two layers to check: the outer result says whether the text could be read, the inner
  // optional whether there was a draft. The leading space shows that null is still recognised
  // after whitespace.
  auto none = base::json::read<std::optional<OfflineDraftDto>>(" null");
  ASSERT_TRUE(none);
  // An empty optional is a successful read, so a caller has to test it before using the draft.
  EXPECT_FALSE(none->has_value());
}

TEST(MinutesErrorData, BothMembersOptional) {
  // Absent members are written as null, so an unknown retryable stays distinct from false. The
  // number 1 is not taken as true, and the unknown detail object is skipped with its nested
  // content.
  check_cases<MinutesErrorData>({
      {"{}", R"({"retryable":null,"requestId":null})"},
      {R"({"requestId":"r-1","retryable":false,"detail":{"a":[1]}})",
       R"({"retryable":false,"requestId":"r-1"})"},
      {R"({"retryable":1})", "error: invalid type: integer `1`, expected a boolean"},
  });
  // The second requestId neither replaces the first nor is ignored; the read fails.
  auto twice = base::json::read<MinutesErrorData>(R"({"requestId":"a","requestId":"b"})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().reason(), "duplicate field `requestId`");
}

TEST(AudioUploadAckData, PartNumberWidthAndBothRequired) {
  // The part number is unsigned 32-bit: 4294967295 is the largest that passes, and one more is
  // refused, not wrapped round to 0. Both -1 and the overflow are bad values, while 7.0 is a bad
  // type. Null is refused because the type is read directly here, not as an optional.
  check_cases<AudioUploadAckData>({
      {R"({"partNumber":3,"uploaded":false,"bytes":10})", R"({"partNumber":3,"uploaded":false})"},
      {R"([4294967295,true])", R"({"partNumber":4294967295,"uploaded":true})"},
      {R"({"partNumber":4294967296,"uploaded":true})",
       "error: invalid value: integer `4294967296`, expected u32"},
      {R"({"partNumber":-1,"uploaded":true})", "error: invalid value: integer `-1`, expected u32"},
      {R"({"partNumber":7.0,"uploaded":true})",
       "error: invalid type: floating point `7`, expected u32"},
      {R"({"partNumber":7})", "error: missing field `uploaded`"},
      {R"([7])", "error: invalid length 1, expected struct AudioUploadAckData with 2 elements"},
      {"null", "error: invalid type: null, expected struct AudioUploadAckData"},
  });
  // Goes through read_parsed like the draft with too many values: three values for two members
  // fail, and the surplus is not dropped.
  EXPECT_EQ(matrix_core::testing::read_parsed<AudioUploadAckData>(R"([7,true,1])"),
            "error: invalid length 3, expected fewer elements in array");
  // The two uploaded values contradict each other, so keeping either one would hide the conflict;
  // the read reports the repeated key instead.
  auto twice = base::json::read<AudioUploadAckData>(
      R"({"partNumber":1,"uploaded":true,"uploaded":false})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().reason(), "duplicate field `uploaded`");
}

}  // namespace
}  // namespace minutes::records
