// Golden tables of the minutes service's answers about a meeting's audio and generated content:
// the audio inventory, the archive upload outcome, the truncation preview, a saved snapshot, an
// action item change and a live summary round.

#include "minutes/records/minutes_audio_results.hpp"

#include <gtest/gtest.h>

#include "minutes/records/minutes_results.hpp"
#include "dto/codec_check.hpp"

namespace minutes::records {
namespace {

using matrix_core::testing::check_cases;

// Each case pairs an input with the JSON expected after parsing and writing it again, or with the
// text of the error. A short array is accepted here: [0,0,"pending"] fills the first three fields
// and leaves the other two null. The types further down reject short arrays, so this leniency
// belongs to a type whose fields are all optional. Null in place of the whole object is still an
// error.
TEST(AudioRecoveryInventoryData, EveryKeyMayBeAbsentOrNull) {
  // All five keys are written even when none came in, and an absent list becomes null, not an
  // empty array.
  constexpr std::string_view kBare =
      R"({"workflowRevision":null,"settlementRevision":null,"settlementState":null,)"
      R"("missingPartNumbers":null,"recoveryExpiresAt":null})";
  // The widths are pinned at their edges. Part numbers are 32-bit, so 4294967295 passes while
  // 4294967296 and -1 fail; revisions are 64-bit, so 18446744073709551615 passes while 1.5 fails
  // by type. The unknown key "x" with its nested value is skipped, and input keys in another order
  // come out in the fixed one.
  check_cases<AudioRecoveryInventoryData>({
      {"{}", std::string(kBare)},
      {R"({"workflowRevision":null,"settlementRevision":null,"settlementState":null,)"
       R"("missingPartNumbers":null,"recoveryExpiresAt":null})",
       std::string(kBare)},
      {R"({"settlementState":"pending"})",
       R"({"workflowRevision":null,"settlementRevision":null,"settlementState":"pending",)"
       R"("missingPartNumbers":null,"recoveryExpiresAt":null})"},
      {R"({"x":[1,{"y":null}],"recoveryExpiresAt":"t","missingPartNumbers":[4294967295,0],)"
       R"("settlementRevision":7,"workflowRevision":18446744073709551615,)"
       R"("settlementState":"complete"})",
       R"({"workflowRevision":18446744073709551615,"settlementRevision":7,)"
       R"("settlementState":"complete","missingPartNumbers":[4294967295,0],)"
       R"("recoveryExpiresAt":"t"})"},
      {R"({"settlementState":"s","missingPartNumbers":[1,4294967296]})",
       "error: invalid value: integer `4294967296`, expected u32"},
      {R"({"settlementState":"s","missingPartNumbers":[-1]})",
       "error: invalid value: integer `-1`, expected u32"},
      {R"({"settlementState":"s","settlementRevision":1.5})",
       "error: invalid type: floating point `1.5`, expected u64"},
      {R"([0,0,"pending"])",
       R"({"workflowRevision":0,"settlementRevision":0,"settlementState":"pending",)"
       R"("missingPartNumbers":null,"recoveryExpiresAt":null})"},
      {"null", "error: invalid type: null, expected struct AudioRecoveryInventoryData"},
  });
}

// This type is only written here. An empty optional becomes null, whereas an empty list stays [],
// unlike the inventory above, where a missing list is null.
TEST(ArchiveUploadResult, AllSixKeysAlwaysWritten) {
  EXPECT_EQ(base::json::to_json(ArchiveUploadResult{"m", {}, {}, std::nullopt, {}, std::nullopt}),
            R"({"meetingId":"m","uploadedPartNumbers":[],"failedPartNumbers":[],)"
            R"("settlementState":null,"missingPartNumbers":[],"recoveryExpiresAt":null})");
  // Part numbers keep the order they were given in, so {3, 1} is not sorted, and the quote inside
  // the meeting id has to be escaped.
  EXPECT_EQ(base::json::to_json(
                ArchiveUploadResult{"m\"1", {3, 1}, {4294967295}, "truncated", {2}, "t"}),
            R"({"meetingId":"m\"1","uploadedPartNumbers":[3,1],"failedPartNumbers":[4294967295],)"
            R"("settlementState":"truncated","missingPartNumbers":[2],"recoveryExpiresAt":"t"})");
  // An empty list of results is still an array, never null.
  EXPECT_EQ(base::json::to_json(std::vector<ArchiveUploadResult>{}), "[]");
}

// Shared by the nested and the standalone preview cases, so a change in key order or spelling must
// hold for both. The byte count is the largest 64-bit value, to show that it passes through
// without being rounded as a double.
constexpr std::string_view kPreviewOut =
    R"({"previewRevision":4,"previewHash":"h","keptThroughPartNumber":9,"includedPartCount":10,)"
    R"("includedBytes":18446744073709551615,"estimatedPlayableDurationMs":600000,)"
    R"("discardedPartNumbers":[11,12],"reason":"missing_parts","expiresAt":"e"})";

// In object form the workflow may be left out or null, with the same result. In array form its
// place must be filled: a null as second element works, but an array of one fails on its length.
// The preview itself is required, and a null there is a type error rather than a missing field.
TEST(MinutesAudioPreviewData, NineKeysInOrderAndAnOptionalWorkflow) {
  // The service's order and extra keys do not reach the front end.
  const std::string preview_in =
      R"({"expiresAt":"e","reason":"missing_parts","extra":{"a":1},"discardedPartNumbers":[11,12],)"
      R"("estimatedPlayableDurationMs":600000,"includedBytes":18446744073709551615,)"
      R"("includedPartCount":10,"keptThroughPartNumber":9,"previewHash":"h","previewRevision":4})";
  // Two of the inputs never mention a workflow or give it as null in an array, yet the key is
  // written out each time.
  const std::string no_workflow = R"({"preview":)" + std::string(kPreviewOut) + R"(,"workflow":null})";
  // The workflow case leaves out the optional keys at every depth, and each comes back as null:
  // endedReason, lastProgressAt, both deadline times, error and recordingLease. In the overflow
  // case 18446744073709551616 is one past the 64-bit maximum, so it is read as a double. The error
  // therefore speaks of a floating point type and prints the rounded 18446744073709552000, not of
  // a value out of range.
  check_cases<MinutesAudioPreviewData>({
      {R"({"preview":)" + preview_in + "}", no_workflow},
      {R"({"preview":)" + preview_in + R"(,"workflow":null})", no_workflow},
      {"[" + preview_in + ",null]", no_workflow},
      {"[" + preview_in + "]",
       "error: invalid length 1, expected struct MinutesAudioPreviewData with 2 elements"},
      {R"({"preview":{"previewRevision":4,"previewHash":"h","keptThroughPartNumber":9,)"
       R"("includedPartCount":10,"includedBytes":1,"estimatedPlayableDurationMs":1,)"
       R"("discardedPartNumbers":[],"reason":"r","expiresAt":"e"},)"
       R"("workflow":{"status":"s","lifecycle":{"usabilityStatus":"u","displayStatus":"d",)"
       R"("activity":{},"deadline":{}},"availableActions":["truncate"]}})",
       R"({"preview":{"previewRevision":4,"previewHash":"h","keptThroughPartNumber":9,)"
       R"("includedPartCount":10,"includedBytes":1,"estimatedPlayableDurationMs":1,)"
       R"("discardedPartNumbers":[],"reason":"r","expiresAt":"e"},)"
       R"("workflow":{"status":"s","lifecycle":{"usabilityStatus":"u","displayStatus":"d",)"
       R"("endedReason":null,"activity":{"lastProgressAt":null},)"
       R"("deadline":{"nextEvaluationAt":null,"absoluteDeadlineAt":null}},"error":null,)"
       R"("availableActions":["truncate"],"recordingLease":null}})"},
      {R"({"preview":{"previewRevision":4,"previewHash":"h","keptThroughPartNumber":9,)"
       R"("includedPartCount":10,"includedBytes":1,"estimatedPlayableDurationMs":1,)"
       R"("discardedPartNumbers":[],"expiresAt":"e"}})",
       "error: missing field `reason`"},
      {R"({"preview":{"previewRevision":4,"previewHash":"h","keptThroughPartNumber":9,)"
       R"("includedPartCount":10,"includedBytes":1,"estimatedPlayableDurationMs":1,)"
       R"("discardedPartNumbers":[18446744073709551616],"reason":"r","expiresAt":"e"}})",
       "error: invalid type: floating point `18446744073709552000`, expected u64"},
      {R"({"workflow":null})", "error: missing field `preview`"},
      {R"({"preview":null})",
       "error: invalid type: null, expected struct MinutesAudioTruncationPreview"},
  });
  // The same preview on its own, by position. All nine elements are needed, so dropping the last
  // one fails by length, where the object form would name the missing key.
  check_cases<MinutesAudioTruncationPreview>({
      {R"([4,"h",9,10,18446744073709551615,600000,[11,12],"missing_parts","e"])",
       std::string(kPreviewOut)},
      {R"([4,"h",9,10,18446744073709551615,600000,[11,12],"missing_parts"])",
       "error: invalid length 8, expected struct MinutesAudioTruncationPreview with 9 elements"},
  });
}

// The four outer fields have no default: a missing sequence is an error, and so is a null where
// the boolean belongs. An error inside the meeting comes through with the inner field's name and
// no path, as with workflowId.
TEST(MinutesMeetingSnapshotResult, EveryFieldRequired) {
  // The smallest meeting that parses; leaving out one of these required keys fails, as the case
  // with only a meetingId shows.
  constexpr std::string_view kMeetingIn =
      R"({"meetingId":"m1","workflowId":"w1","title":"T","status":"recording","revision":3,)"
      R"("createdAt":"c","updatedAt":"u"})";
  // The same seven values followed by the six optional keys, which are written as null when the
  // input lacks them.
  constexpr std::string_view kMeetingOut =
      R"({"meetingId":"m1","workflowId":"w1","title":"T","status":"recording","revision":3,)"
      R"("createdAt":"c","updatedAt":"u","initiatorName":null,"durationMs":null,"sourceType":null,)"
      R"("summaryExcerpt":null,"recordingLease":null,"workflow":null})";
  // The first input lists these keys in exactly the reverse order, so the match proves that the
  // order comes from the type and not from the input.
  const std::string out = R"({"acceptedSequence":8,"confirmedSequence":7,"persisted":true,"meeting":)" +
                          std::string(kMeetingOut) + "}";
  // The second case puts an object inside an array, so each level may choose its form
  // independently.
  check_cases<MinutesMeetingSnapshotResult>({
      {R"({"meeting":)" + std::string(kMeetingIn) +
           R"(,"persisted":true,"confirmedSequence":7,"acceptedSequence":8})",
       out},
      {R"([8,7,true,)" + std::string(kMeetingIn) + "]", out},
      {R"({"acceptedSequence":8,"persisted":true,"meeting":)" + std::string(kMeetingIn) + "}",
       "error: missing field `confirmedSequence`"},
      {R"({"acceptedSequence":8,"confirmedSequence":7,"persisted":null,"meeting":)" +
           std::string(kMeetingIn) + "}",
       "error: invalid type: null, expected a boolean"},
      {R"({"acceptedSequence":8,"confirmedSequence":7,"persisted":true,"meeting":{"meetingId":"m1"}})",
       "error: missing field `workflowId`"},
      {R"([8,7,true])",
       "error: invalid length 3, expected struct MinutesMeetingSnapshotResult with 4 elements"},
  });
}

// An absent commandId and a null one both come out as null, placed before the items. The item list
// is required: it may be empty but not null, and one bad item fails the whole result, even after a
// good one.
TEST(MinutesMeetingActionItemUpdateResult, CommandIdOwnerAndTheItemList) {
  // Deliberately left without its closing brace, so that each case can append its own keys and end
  // the object itself.
  constexpr std::string_view kHead =
      R"({"meetingId":"m","workflowId":"w","artifactVersion":5,"contentHash":"sha")";
  const std::string head(kHead);
  // One list may mix both item forms. The object without an owner gets null, while in the array
  // form the owner holds the second place and cannot be skipped: ["a1","c","open"] fails as three
  // elements instead of shifting the content. The outer array form likewise needs the null for
  // commandId, as its fifth of six elements.
  check_cases<MinutesMeetingActionItemUpdateResult>({
      {head + R"(,"actionItems":[]})", head + R"(,"commandId":null,"actionItems":[]})"},
      {head + R"(,"commandId":null,"actionItems":[{"status":"open","content":"c","id":"a1"},)"
              R"(["a2","Ann","d","done"]]})",
       head + R"(,"commandId":null,"actionItems":[{"id":"a1","owner":null,"content":"c",)"
              R"("status":"open"},{"id":"a2","owner":"Ann","content":"d","status":"done"}]})"},
      {head + R"(,"commandId":"k","actionItems":[]})", head + R"(,"commandId":"k","actionItems":[]})"},
      {head + R"(,"actionItems":null})", "error: invalid type: null, expected a sequence"},
      {head + "}", "error: missing field `actionItems`"},
      {head + R"(,"actionItems":[{"id":"a1","content":"c","status":"open"},{"id":"a2","content":"d"}]})",
       "error: missing field `status`"},
      {head + R"(,"actionItems":[["a1","c","open"]]})",
       "error: invalid length 3, expected struct MinutesMeetingActionItem with 4 elements"},
      {R"(["m","w",5,"sha",null,[]])", head + R"(,"commandId":null,"actionItems":[]})"},
      {R"(["m","w",5,"sha",null])",
       "error: invalid length 5, expected struct MinutesMeetingActionItemUpdateResult with 6 "
       "elements"},
  });
}

// The two counters differ in width. The round is 32-bit, so 4294967295 passes and 4294967296 is
// out of range, while the last sequence is 64-bit and may be null. The case without a round also
// lacks lastSequence, but the error names round.
TEST(MinutesLiveSummaryResult, RoundWidthLastSequenceAndArrayForm) {
  constexpr std::string_view kOut =
      R"({"meetingId":"m","commandId":"k","conversationId":"c","responseId":"r","round":2,)"
      R"("lastSequence":null,"summary":"# S","generatedAt":"g"})";
  check_cases<MinutesLiveSummaryResult>({
      {R"({"meetingId":"m","commandId":"k","conversationId":"c","responseId":"r","round":2,)"
       R"("lastSequence":null,"summary":"# S","generatedAt":"g"})",
       std::string(kOut)},
      {R"(["m","k","c","r",2,null,"# S","g"])", std::string(kOut)},
      {R"(["m","k","c","r",4294967295,18446744073709551615,"# S","g"])",
       R"({"meetingId":"m","commandId":"k","conversationId":"c","responseId":"r",)"
       R"("round":4294967295,"lastSequence":18446744073709551615,"summary":"# S",)"
       R"("generatedAt":"g"})"},
      {R"(["m","k","c","r",2,null,"# S"])",
       "error: invalid length 7, expected struct MinutesLiveSummaryResult with 8 elements"},
      {R"({"meetingId":"m","commandId":"k","conversationId":"c","responseId":"r",)"
       R"("summary":"# S","generatedAt":"g"})",
       "error: missing field `round`"},
      {R"(["m","k","c","r",4294967296,null,"# S","g"])",
       "error: invalid value: integer `4294967296`, expected u32"},
  });
}

// An integral value is not enough for the version: 2.0 is a floating point number to the parser
// and is refused, although the message prints it as 2. The other six elements are valid, so the
// version alone causes that failure.
TEST(MinutesArtifactRegenerateResult, NextActionRequiredAndIntegralVersion) {
  check_cases<MinutesArtifactRegenerateResult>({
      {R"({"commandId":"k","meetingId":"m","workflowId":"w","artifactType":"minutes",)"
       R"("artifactVersion":2,"status":"queued"})",
       "error: missing field `nextAction`"},
      {R"(["k","m","w","minutes",2.0,"queued","wait"])",
       "error: invalid type: floating point `2`, expected u64"},
  });
}

// The body's own keys are in snake case, but the transcript segments inside it keep their camel
// case, such as finalSegment. Both styles occur in one request, so neither may be changed to match
// the other.
TEST(LiveSummaryRequestBody, SnakeCaseKeysSegmentsAndSpeakerNames) {
  LiveSummaryRequestBody body;
  body.command_id = "3f1e2d4c-5b6a-4978-8a1b-2c3d4e5f6a7b";
  // The largest 32-bit round. The rest of the body stays at its defaults, to show that empty
  // optionals are sent as null, and the empty list and map as [] and {}, instead of being left
  // out.
  body.round = 4294967295;
  EXPECT_EQ(base::json::to_json(body),
            R"({"command_id":"3f1e2d4c-5b6a-4978-8a1b-2c3d4e5f6a7b","round":4294967295,)"
            R"("conversation_id":null,"title":null,"background":null,"transcript_segments":[],)"
            R"("speaker_names":{}})");
  RealtimeTranscriptSegment pen;
  pen.text = "hi";
  pen.final_segment = true;
  pen.identity_version = 255;
  pen.source = matrix_core::TranscriptSource::RecordingPen;
  body.round = 2;
  body.conversation_id = "c";
  body.transcript_segments = {pen};
  // The quote in the first key checks that map keys are escaped like values, and the name with an
  // accent must be sent as plain UTF-8 rather than as an escape.
  body.speaker_names = {{"spk\"1", "Zoë"}, {"spk2", "Bo"}};
  // Only fragments are compared from here on, so a segment can gain fields without breaking the
  // test. The first fragment still fixes text and finalSegment as the leading keys.
  const std::string json = base::json::to_json(body);
  EXPECT_NE(json.find(R"("transcript_segments":[{"text":"hi","finalSegment":true,)"),
            std::string::npos)
      << json;
  // The comma after 255 is part of the match, so a longer number would not pass.
  EXPECT_NE(json.find(R"("identityVersion":255,)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("source":"recording_pen",)"), std::string::npos) << json;
  // The two closing braces end the map and then the body, which makes speaker_names the last key.
  EXPECT_NE(json.find(R"("speaker_names":{"spk\"1":"Zoë","spk2":"Bo"}})"), std::string::npos)
      << json;
}

}  // namespace
}  // namespace minutes::records
