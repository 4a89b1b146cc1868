// Golden table of the transcript segments handed back for a live summary.

#include "minutes/records/transcript_segment.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"

namespace minutes::records {
namespace {

using matrix_core::testing::check_cases;

// Checks a list of transcript segments against a table of JSON inputs, each paired with the exact
// text expected back: the list written out again, or a message starting with "error: ". A segment
// may come in as an object or as a positional array, and in the rows that succeed it goes out as
// an object with its 19 fields in one fixed order. This constant is the expectation for a segment
// with just its text and final flag set. Absent fields are written as explicit nulls, so adding,
// removing or reordering a field changes this text and the longer rows below.
constexpr std::string_view kBare =
    R"([{"text":"hi","finalSegment":true,"sequence":null,"segmentId":null,"sessionEpoch":null,)"
    R"("speakerId":null,"providerSequence":null,"providerSpeakerId":null,"speakerLabel":null,)"
    R"("asrSessionId":null,"identityVersion":null,"startMs":null,"endMs":null,"timeMs":null,)"
    R"("source":null,"sourceFrameStart":null,"sourceFrameEnd":null,"meetingElapsedMs":null,)"
    R"("meetingElapsedEndMs":null}])";

// Only `text` and `finalSegment` are required. An object may omit the other 17 fields or carry
// unknown keys, while a positional array must supply every place, so 18 elements are refused even
// though the last one would be null.
TEST(RealtimeTranscriptSegment, ObjectsPositionsSourcesAndRanges) {
  // A source is read from a bare name or from a one-key object holding null, and both are written
  // back as the bare name. Numbers fail in two ways: 256 and -5 are integers outside u8 and u64,
  // hence an invalid value, while 12.5 is an invalid type.
  check_cases<std::vector<RealtimeTranscriptSegment>>({
      {R"([])", R"([])"},
      {R"([{"text":"hi","finalSegment":true,"unknown":{"a":1}}])", kBare},
      {R"([["hi",true,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null]])",
       kBare},
      {R"([["hi",true,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null]])",
       "error: invalid length 18, expected struct RealtimeTranscriptSegment with 19 elements"},
      {R"([{"text":"a","finalSegment":false,"source":"system_audio","startMs":1200,)"
       R"("endMs":2400,"identityVersion":3}])",
       R"([{"text":"a","finalSegment":false,"sequence":null,"segmentId":null,)"
       R"("sessionEpoch":null,"speakerId":null,"providerSequence":null,)"
       R"("providerSpeakerId":null,"speakerLabel":null,"asrSessionId":null,)"
       R"("identityVersion":3,"startMs":1200,"endMs":2400,"timeMs":null,)"
       R"("source":"system_audio","sourceFrameStart":null,"sourceFrameEnd":null,)"
       R"("meetingElapsedMs":null,"meetingElapsedEndMs":null}])"},
      {R"([{"text":"a","finalSegment":true,"source":{"recording_pen":null}}])",
       R"([{"text":"a","finalSegment":true,"sequence":null,"segmentId":null,)"
       R"("sessionEpoch":null,"speakerId":null,"providerSequence":null,)"
       R"("providerSpeakerId":null,"speakerLabel":null,"asrSessionId":null,)"
       R"("identityVersion":null,"startMs":null,"endMs":null,"timeMs":null,)"
       R"("source":"recording_pen","sourceFrameStart":null,"sourceFrameEnd":null,)"
       R"("meetingElapsedMs":null,"meetingElapsedEndMs":null}])"},
      {R"([{"text":"a","finalSegment":true,"source":"speaker"}])",
       "error: unknown variant `speaker`, expected one of `mixed`, `microphone`, "
       "`system_audio`, `recording_pen`"},
      {R"([{"text":"a","finalSegment":true,"source":{"microphone":1}}])",
       "error: invalid type: integer `1`, expected unit variant"},
      {R"([{"text":"a","finalSegment":true,"identityVersion":256}])",
       "error: invalid value: integer `256`, expected u8"},
      {R"([{"text":"a","finalSegment":true,"startMs":-5}])",
       "error: invalid value: integer `-5`, expected u64"},
      {R"([{"text":"a","finalSegment":true,"startMs":12.5}])",
       "error: invalid type: floating point `12.5`, expected u64"},
      {R"([{"text":"a"}])", "error: missing field `finalSegment`"},
      {R"([{"text":"a","finalSegment":null}])", "error: invalid type: null, expected a boolean"},
      {R"([{"finalSegment":true}])", "error: missing field `text`"},
      {R"(null)", "error: invalid type: null, expected a sequence"},
  });
}

}  // namespace
}  // namespace minutes::records
