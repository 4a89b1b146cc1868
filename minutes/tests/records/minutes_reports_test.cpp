// Golden tables of the documents the minutes back end reads from text: the capture layer's
// report and the offline upload session, through every reader entry point.

#include "minutes/records/minutes_reports.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

#include "dto/codec_check.hpp"

namespace minutes::records {
namespace {

using matrix_core::testing::check_cases;
using matrix_core::testing::read_text;

// Written form of a source with default values. It serves as expected output where the recording
// pen is left out, and as input in the positional reports, so it must stay valid for both reading
// and writing.
constexpr std::string_view kIdleSource =
    R"({"active":false,"muted":false,"frames":0,"sampleRate":0.0,"channels":0,)"
    R"("voiceProcessing":null,"voiceProcessingError":null,"deviceId":null})";

// Both arguments are pasted in as raw JSON tokens, so callers pass text such as true or 480
// without quotes. The muted key is left out so that its default of false is exercised, and the
// sample rate is a whole number so that the output has to turn 48000 into 48000.0.
std::string source(std::string_view active, std::string_view frames) {
  return std::string(R"({"active":)") + std::string(active) + R"(,"frames":)" +
         std::string(frames) + R"(,"sampleRate":48000,"channels":2})";
}

// Covers which report values may be absent, which may be null and which numbers fit. The two
// sources are required, while an absent recordingPen becomes the idle source. A null pen is still
// an error, because the default stands in for a missing key and not for a null value.
TEST(PlatformCaptureReport, DefaultsOfTheOptionalValuesAndTheirErrors) {
  const std::string mic = source("true", "480");
  const std::string sys = source("false", "0");
  const std::string mic_out =
      R"({"active":true,"muted":false,"frames":480,"sampleRate":48000.0,"channels":2,)"
      R"("voiceProcessing":null,"voiceProcessingError":null,"deviceId":null})";
  const std::string sys_out =
      R"({"active":false,"muted":false,"frames":0,"sampleRate":48000.0,"channels":2,)"
      R"("voiceProcessing":null,"voiceProcessingError":null,"deviceId":null})";
  // Expected output when just the two required sources are given. The other eight keys are still
  // written: idle pen, zero elapsed time, false, nulls and generation 0.
  const std::string bare = R"({"microphone":)" + mic_out + R"(,"systemAudio":)" + sys_out +
                           R"(,"recordingPen":)" + std::string(kIdleSource) +
                           R"(,"elapsedSeconds":0.0,"degraded":false,"degradationReason":null,)"
                           R"("microphoneError":null,"systemAudioError":null,)"
                           R"("recordingPenError":null,"microphoneRouteGeneration":0})";
  // Left without its closing brace so that the cases below can append more keys. A user of this
  // prefix has to supply the final brace, as only_two does.
  const std::string both = R"({"microphone":)" + mic + R"(,"systemAudio":)" + sys;
  const std::string only_two = both + "}";
  // Six of the ten values. The last four, the three error texts and the route generation, may be
  // left off the end of an array, so this reads the same as the two-key object.
  const std::string six =
      "[" + mic + "," + sys + R"(,)" + std::string(kIdleSource) + R"(,0,false,null])";
  // One value shorter than the case above. degradationReason sits at index 5 and has to be present
  // in array form, even as null, so the read fails with length 5, although the object form may
  // omit that key.
  const std::string five =
      "[" + mic + "," + sys + R"(,)" + std::string(kIdleSource) + R"(,0,false])";
  // 18446744073709551615 is 2^64 - 1, the largest u64, and must come back digit for digit; a trip
  // through a double would round it. The unknown key holds nested arrays and objects, which the
  // reader has to skip as a whole.
  const std::string full =
      both + R"(,"elapsedSeconds":3,"degraded":true,"degradationReason":null,)"
             R"("microphoneError":"busy","microphoneRouteGeneration":18446744073709551615,)"
             R"("unknown":{"nested":[1,2,{"x":null}]}})";
  const std::string full_out = R"({"microphone":)" + mic_out + R"(,"systemAudio":)" + sys_out +
                               R"(,"recordingPen":)" + std::string(kIdleSource) +
                               R"(,"elapsedSeconds":3.0,"degraded":true,"degradationReason":null,)"
                               R"("microphoneError":"busy","systemAudioError":null,)"
                               R"("recordingPenError":null,)"
                               R"("microphoneRouteGeneration":18446744073709551615})";
  const std::string pen_null = both + R"(,"recordingPen":null})";
  // The three generation cases fail in different ways. -1 is an integer outside the range, so it
  // is an invalid value; 1.5 and 1e3 are floating point, so they are an invalid type. 1e3 is
  // refused although it equals 1000, because the way the number is written decides its kind.
  const std::string gen_neg = both + R"(,"microphoneRouteGeneration":-1})";
  const std::string gen_frac = both + R"(,"microphoneRouteGeneration":1.5})";
  const std::string gen_exp = both + R"(,"microphoneRouteGeneration":1e3})";
  // Sets the values the other cases leave at their defaults: muted, voiceProcessing, its error
  // text and the device identifier. The rate 16000.5 shows that a fraction survives the round
  // trip.
  const std::string muted_source =
      R"({"microphone":{"active":true,"muted":true,"frames":1,"sampleRate":16000.5,"channels":1,)"
      R"("voiceProcessing":false,"voiceProcessingError":"no aec","deviceId":"mic-1"},)"
      R"("systemAudio":)" +
      sys + "}";
  // Both muted and frames are absent, yet the error names frames, since muted has a default and
  // frames has none.
  const std::string no_frames = R"({"microphone":{"active":true,"sampleRate":1,"channels":1},)"
                                R"("systemAudio":)" +
                                sys + "}";
  // 4294967296 is 2^32, one above the largest u32, so it must be refused and not wrapped to 0.
  const std::string channels_big = R"({"microphone":{"active":true,"frames":1,"sampleRate":1,)"
                                   R"("channels":4294967296},"systemAudio":)" +
                                   sys + "}";
  check_cases<PlatformCaptureReport>({
      {only_two, bare},
      {six, bare},
      {full, full_out},
      {five, "error: invalid length 5, expected struct PlatformCaptureReport with 10 elements"},
      {"{}", "error: missing field `microphone`"},
      {pen_null, "error: invalid type: null, expected struct AudioSourceState"},
      {gen_neg, "error: invalid value: integer `-1`, expected u64"},
      {gen_frac, "error: invalid type: floating point `1.5`, expected u64"},
      {gen_exp, "error: invalid type: floating point `1000`, expected u64"},
      {no_frames, "error: missing field `frames`"},
      {channels_big, "error: invalid value: integer `4294967296`, expected u32"},
      {"null", "error: invalid type: null, expected struct PlatformCaptureReport"},
  });
  // Compares just the start of the output, up to the end of the microphone object, since the
  // default values after it are pinned by the cases above.
  EXPECT_TRUE(read_text<PlatformCaptureReport>(muted_source)
                  .starts_with(R"({"microphone":{"active":true,"muted":true,"frames":1,)"
                               R"("sampleRate":16000.5,"channels":1,"voiceProcessing":false,)"
                               R"("voiceProcessingError":"no aec","deviceId":"mic-1"},)"));
  // Read from the capture layer's text: a repeated key and trailing characters are refused,
  // trailing white space is not.
  EXPECT_EQ(read_text<PlatformCaptureReport>(both + R"(,"degraded":false,"degraded":false})"),
            "error: duplicate field `degraded` at line 1 column 176");
  // Reading whole text gives the same output as the table case, and trailing space, newline and
  // tab are accepted. The duplicate-key error before it is placed at the second key's closing
  // quote: 148 characters of shared prefix, 17 for the first degraded pair and 11 for the comma
  // and quoted key make column 176.
  EXPECT_EQ(read_text<PlatformCaptureReport>(only_two + " \n\t"), bare);
  EXPECT_TRUE(
      read_text<PlatformCaptureReport>(only_two + " x").starts_with("error: trailing characters"));
}

// Reads a stored session in object, reordered and positional form, with files nested in it. status
// is free text that the reader does not check against a list, and draftRevision and durationMs are
// signed, so -5 and -3 are valid, while sizeBytes is a u64 and refuses -1.
TEST(AudioUploadSession, StoredSessionReadWithItsFiles) {
  // Leaves out seven optional keys, fileId to meetingId and errorCode, which the expected form
  // below lists as null in their declared places. status therefore moves from right after
  // contentType to behind meetingId.
  constexpr std::string_view file_in =
      R"({"clientFileId":"f1","localPath":"/a/b.m4a","displayName":"b.m4a","sizeBytes":10,)"
      R"("contentType":"audio/mp4","status":"selected","durationMs":-3})";
  constexpr std::string_view file_out =
      R"({"clientFileId":"f1","localPath":"/a/b.m4a","displayName":"b.m4a","sizeBytes":10,)"
      R"("contentType":"audio/mp4","fileId":null,"addFileCommandId":null,)"
      R"("completeCommandId":null,"retryCommandId":null,"deleteCommandId":null,)"
      R"("meetingId":null,"status":"selected","durationMs":-3,"errorCode":null})";
  // Opening part of a session, ending in a comma so that status and files can follow. Together
  // with the tail it lets a case change the middle alone.
  const std::string head =
      R"({"schemaVersion":1,"subjectKey":"s","workspaceId":"w","workspacePlatform":"tovra",)";
  const std::string tail = R"("createdAt":"2026-01-01T00:00:00+00:00","updatedAt":"u"})";
  const std::string empty = head + R"("status":"whatever it says","files":[],)" + tail;
  const std::string empty_out =
      R"({"schemaVersion":1,"subjectKey":"s","workspaceId":"w","workspacePlatform":"tovra",)"
      R"("draftId":null,"draftRevision":null,"createCommandId":null,"confirmCommandId":null,)"
      R"("status":"whatever it says","files":[],)" +
      tail;
  const std::string with_file = head + R"("draftRevision":-5,"draftId":null,"status":"ready",)" +
                                R"("files":[)" + std::string(file_in) + "]," + tail;
  const std::string with_file_out =
      R"({"schemaVersion":1,"subjectKey":"s","workspaceId":"w","workspacePlatform":"tovra",)"
      R"("draftId":null,"draftRevision":-5,"createCommandId":null,"confirmCommandId":null,)"
      R"("status":"ready","files":[)" +
      std::string(file_out) + "]," + tail;
  // The same session with its keys in another order.
  const std::string reordered =
      R"({"updatedAt":"u","files":[],"status":"whatever it says","workspacePlatform":"tovra",)"
      R"("createdAt":"2026-01-01T00:00:00+00:00","workspaceId":"w","subjectKey":"s",)"
      R"("schemaVersion":1})";
  // All twelve values in declared order, with null holding the places of the four optional ones
  // before status. Without those nulls the later values would shift into the wrong fields.
  const std::string positional = R"([1,"s","w","tovra",null,null,null,null,"whatever it says",[],)"
                                 R"("2026-01-01T00:00:00+00:00","u"])";
  // Stops after files, so createdAt at index 10 is the first value missing and the error reports
  // length 10.
  const std::string short_array = R"([1,"s","w","tovra",null,null,null,null,"x",[]])";
  const std::string positional_file =
      head + R"("status":"x","files":[["f","p","n",1,"t",null,null,null,null,null,null,"ok"]],)" +
      tail;
  // Gives five file values and stops before the six optional identifiers. The status that follows
  // them is required.
  const std::string positional_file_short =
      head + R"("status":"x","files":[["f","p","n",1,"t"]],)" + tail;
  // Swaps the schema version while keeping the rest of the session. The first comma in head comes
  // right after the version digit, at offset 18, and the session starts with head, so the same
  // offset cuts there too. The new number is joined to everything from that comma on.
  auto with_version = [&](std::string_view v) {
    return R"({"schemaVersion":)" + std::string(v) + empty.substr(head.find(','));
  };
  // The first three inputs differ in form but must give one and the same output. The two versions
  // lie just outside u32, one on each side. A null files list is refused, since the value has to
  // be a sequence, while an empty list is fine.
  check_cases<AudioUploadSession>({
      {empty, empty_out},
      {reordered, empty_out},
      {positional, empty_out},
      {with_file, with_file_out},
      {with_version("4294967296"), "error: invalid value: integer `4294967296`, expected u32"},
      {with_version("-1"), "error: invalid value: integer `-1`, expected u32"},
      {head + R"("status":"x","files":null,)" + tail,
       "error: invalid type: null, expected a sequence"},
      {head + R"("files":[],)" + tail, "error: missing field `status`"},
      {short_array,
       "error: invalid length 10, expected struct AudioUploadSession with 12 elements"},
      {head + R"("status":"x","files":[{"clientFileId":"f"}],)" + tail,
       "error: missing field `localPath`"},
      {head +
           R"("status":"x","files":[{"clientFileId":"f","localPath":"p","displayName":"n",)"
           R"("sizeBytes":-1,"contentType":"t","status":"s"}],)" +
           tail,
       "error: invalid value: integer `-1`, expected u64"},
  });
  // A file in array form may leave off only its last two values.
  EXPECT_NE(read_text<AudioUploadSession>(positional_file)
                .find(R"("meetingId":null,"status":"ok","durationMs":null,"errorCode":null}])"),
            std::string::npos);
  // The length is the index of the first required value that is missing, not the number given. The
  // array has five values; indexes 5 to 10 are optional and read as absent, and status at index 11
  // cannot be, hence length 11. Column 123 is the closing bracket of the file's array: 82
  // characters of head, 13 for status, 9 for the files key and its bracket, and 19 for the array.
  EXPECT_EQ(read_text<AudioUploadSession>(positional_file_short),
            "error: invalid length 11, expected struct AudioUploadFile with 14 elements at line 1 "
            "column 123");
}

// Five values are enough because the last three are optional. With four, channels at index 4 is
// missing and the read fails. In array form muted has to be given to keep its place, while the
// object form may omit it, as the channels overflow case does.
TEST(AudioSourceState, ArrayFormMayLeaveOffTheTrailingNones) {
  check_cases<AudioSourceState>({
      {R"([true,false,10,48000,2])",
       R"({"active":true,"muted":false,"frames":10,"sampleRate":48000.0,"channels":2,)"
       R"("voiceProcessing":null,"voiceProcessingError":null,"deviceId":null})"},
      {R"([true,false,10,48000])",
       "error: invalid length 4, expected struct AudioSourceState with 8 elements"},
      {R"({"active":true,"frames":1,"sampleRate":8000,"channels":4294967296})",
       "error: invalid value: integer `4294967296`, expected u32"},
  });
}

// A default status must write its complete key set, with absent values as null and the three
// sources in idle form, so a reader of this JSON can count on the keys being there.
TEST(MinutesRecordingStatus, FifteenKeysAlwaysWritten) {
  const std::string idle(kIdleSource);
  EXPECT_EQ(base::json::to_json(MinutesRecordingStatus{}),
            R"({"phase":"idle","meetingId":null,"streamId":null,"workspaceId":null,)"
            R"("startedAt":null,"elapsedSeconds":0.0,"microphone":)" + idle +
                R"(,"systemAudio":)" + idle + R"(,"recordingPen":)" + idle +
                R"(,"recordingPenError":null,"degraded":false,"degradationReason":null,)"
                R"("error":null,"archiveState":"idle","archiveError":null})");
  MinutesRecordingStatus status;
  status.phase = MinutesRecordingPhase::Paused;
  status.meeting_id = "m";
  // JSON has no notation for infinity or NaN, so both doubles are expected as null. The number
  // fields in the output can therefore be null even though they are plain doubles in the struct.
  status.elapsed_seconds = std::numeric_limits<double>::infinity();
  status.microphone.sample_rate = std::numeric_limits<double>::quiet_NaN();
  status.degraded = true;
  status.degradation_reason = "system audio unavailable";
  status.archive_state = MinutesArchivePhase::AttentionRequired;
  const std::string json = base::json::to_json(status);
  // Checks fragments of the output instead of the full text; the default case above already pins
  // the complete layout. Each fragment spans neighbouring keys, so it checks their order as well
  // as their values.
  EXPECT_NE(json.find(R"("phase":"paused","meetingId":"m")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("elapsedSeconds":null,"microphone":{"active":false,"muted":false,)"
                      R"("frames":0,"sampleRate":null,)"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("degraded":true,"degradationReason":"system audio unavailable",)"
                      R"("error":null,"archiveState":"attention_required","archiveError":null})"),
            std::string::npos)
      << json;
}

TEST(AudioProbeReport, RequiredSourcesAndOptionalNames) {
  // Shared result of the object and array inputs below. The object input names systemAudio first,
  // so the match also proves that output follows declared order.
  constexpr std::string_view kOut =
      R"({"microphone":{"available":false,"error":"Allow the microphone",)"
      R"("errorCode":"MICROPHONE_PERMISSION_REQUIRED"},)"
      R"("systemAudio":{"available":true,"error":null,"errorCode":null},)"
      R"("appName":null,"appIdentifier":null})";
  // In array form the outer report may stop after its two sources, and a source may leave off
  // errorCode but not error. So [true,null] is accepted, while [true] fails with length 1, error
  // being at index 1. In object form available is the one key a source must have.
  check_cases<AudioProbeReport>({
      {R"({"systemAudio":{"available":true},"microphone":{"available":false,)"
       R"("error":"Allow the microphone","errorCode":"MICROPHONE_PERMISSION_REQUIRED"}})",
       std::string(kOut)},
      {R"([[false,"Allow the microphone","MICROPHONE_PERMISSION_REQUIRED"],[true,null]])",
       std::string(kOut)},
      {R"({"microphone":{"available":true},"systemAudio":{"available":true},)"
       R"("appName":"Tovra","appIdentifier":"org.tovra.app"})",
       R"({"microphone":{"available":true,"error":null,"errorCode":null},)"
       R"("systemAudio":{"available":true,"error":null,"errorCode":null},)"
       R"("appName":"Tovra","appIdentifier":"org.tovra.app"})"},
      {R"({"appName":"Tovra"})", "error: missing field `microphone`"},
      {R"({"microphone":{"available":true}})", "error: missing field `systemAudio`"},
      {R"([[true],[true,null]])",
       "error: invalid length 1, expected struct AudioProbeStatus with 3 elements"},
      {R"({"microphone":{"error":"e"},"systemAudio":{"available":true}})",
       "error: missing field `available`"},
  });
}

// Lookup is by exact, case-sensitive text and returns a pointer into the list, or null if nothing
// matches.
TEST(AudioUploadSession, FileLookupByClientIdentifier) {
  std::vector<AudioUploadFile> files(3);
  files[0].client_file_id = "0b6f3c1e-7a42-4c1a-9d2b-1f0e5a6b7c8d";
  files[1].client_file_id = "a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d";
  files[1].local_path = "first";
  // Same identifier as the file before it, so the local path tells which of the two was found. The
  // first one must win.
  files[2].client_file_id = "a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d";
  files[2].local_path = "second";
  // as_const selects lookup on a const list, which yields a pointer to const. The later call on
  // the non-const list gives a pointer that can be written through.
  const AudioUploadFile* hit = find_upload_file(std::as_const(files), files[1].client_file_id);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->local_path, "first");
  // Three ways to find nothing: the same identifier in upper case, the identifier without its last
  // character, which must not match as a prefix, and an empty list.
  EXPECT_EQ(find_upload_file(files, "A0B1C2D3-E4F5-4A6B-8C7D-9E0F1A2B3C4D"), nullptr);
  EXPECT_EQ(find_upload_file(files, "a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4"), nullptr);
  EXPECT_EQ(find_upload_file(std::vector<AudioUploadFile>{}, "x"), nullptr);
  // The pointer refers to the element itself and not to a copy, so a status set through it shows
  // up in the list.
  find_upload_file(files, files[0].client_file_id)->status = "removed";
  EXPECT_EQ(files[0].status, "removed");
}

// Covers the two-space indented form and the pairing of uploaded files with their meetings. An
// empty files list stays on one line as [], and absent values are written as null, as in the
// compact form.
TEST(AudioUploadSession, IndentedFileFormAndConfirmPairs) {
  AudioUploadSession session;
  session.schema_version = 1;
  session.subject_key = "s";
  session.workspace_id = "w";
  session.workspace_platform = "tovra";
  session.status = "selected";
  session.created_at = "c";
  session.updated_at = "u";
  EXPECT_EQ(to_indented_json(session),
            "{\n"
            "  \"schemaVersion\": 1,\n"
            "  \"subjectKey\": \"s\",\n"
            "  \"workspaceId\": \"w\",\n"
            "  \"workspacePlatform\": \"tovra\",\n"
            "  \"draftId\": null,\n"
            "  \"draftRevision\": null,\n"
            "  \"createCommandId\": null,\n"
            "  \"confirmCommandId\": null,\n"
            "  \"status\": \"selected\",\n"
            "  \"files\": [],\n"
            "  \"createdAt\": \"c\",\n"
            "  \"updatedAt\": \"u\"\n"
            "}");
  AudioUploadFile file;
  file.client_file_id = "f1";
  // The path holds quotes, a backslash, a comma, a colon, braces and brackets. Inside a string
  // these must not start a new line or change the indent; only the quotes and the backslash are
  // escaped.
  file.local_path = R"(C:\a "b", {c}: [d].m4a)";
  // 2^53 + 1, which a double cannot hold exactly. If the size passed through floating point on its
  // way out, the last digit would change.
  file.size_bytes = 9007199254740993;
  file.status = "ready";
  file.duration_ms = -4;
  file.file_id = "F1";
  file.meeting_id = "M1";
  // The list takes two copies of file, so changing the second entry's identifier and clearing its
  // meeting leaves the first entry as it was. Both keep the file identifier F1.
  session.files = {file, file};
  session.files[1].client_file_id = "f2";
  session.files[1].meeting_id.reset();
  const std::string indented = to_indented_json(session);
  EXPECT_NE(indented.find("  \"files\": [\n    {\n      \"clientFileId\": \"f1\",\n"
                          "      \"localPath\": \"C:\\\\a \\\"b\\\", {c}: [d].m4a\",\n"),
            std::string::npos)
      << indented;
  EXPECT_NE(indented.find("      \"sizeBytes\": 9007199254740993,\n"), std::string::npos);
  // Follows the join between two list elements: the closing brace and comma at four spaces, then
  // the next opening brace. The check after it covers the end of the list, where the last element
  // has no comma.
  EXPECT_NE(indented.find("      \"durationMs\": -4,\n      \"errorCode\": null\n    },\n    {\n"
                          "      \"clientFileId\": \"f2\",\n"),
            std::string::npos)
      << indented;
  EXPECT_NE(indented.find("      \"errorCode\": null\n    }\n  ],\n  \"createdAt\""),
            std::string::npos)
      << indented;
  // The same values as the compact form.
  auto back = base::json::read<AudioUploadSession>(indented);
  // Stops the test here if the indented text cannot be read, since the next line dereferences the
  // result. Comparing compact forms then shows that indentation changed no value.
  ASSERT_TRUE(back);
  EXPECT_EQ(base::json::to_json(*back), base::json::to_json(session));

  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // A file yields a pair when it has both a file identifier and a meeting identifier. The second
  // file has lost its meeting, so one pair remains.
  EXPECT_EQ(confirmed_file_pairs(session), (Pairs{{"F1", "M1"}}));
  session.files[1].meeting_id = "M2";
  // With a meeting set, the second file adds its own pair in list order. The repeated F1 is kept,
  // so pairs are not merged by file identifier.
  EXPECT_EQ(confirmed_file_pairs(session), (Pairs{{"F1", "M1"}, {"F1", "M2"}}));
}

}  // namespace
}  // namespace minutes::records
