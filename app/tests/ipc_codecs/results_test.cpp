// Golden tables of the command results: records to the exact JSON text the front end reads.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/ipc_codecs/agent_results.hpp"
#include "app/ipc_codecs/explorer_results.hpp"
#include "minutes/records/minutes_results.hpp"
#include "app/ipc_codecs/workspace_results.hpp"
#include "dto/codec_check.hpp"
#include "matrix_core/dto/saved_phrases.hpp"

namespace app::ipc {
namespace {

using base::json::to_json;
using namespace ::minutes::records;

// The first of each pair is an owned string because to_json results are temporaries; the expected
// texts are literals, for which a view is enough. The comparison is on exact text, so key order
// and spacing count. A mismatch does not stop the loop, but it is reported at this line, so the
// printed texts are what tells the case.
void expect_written(std::initializer_list<std::pair<std::string, std::string_view>> cases) {
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(SavedPhraseResults, MarkdownOmittedMentionsShaped) {
  // Positional values: body, creation time, formatted body, markdown, mentions.
  matrix_core::SavedPhraseDto plain{"hi", 5, std::nullopt, false, std::nullopt};
  // Mentions that are present but empty are written as {}, which keeps them apart from the null of
  // absent mentions.
  matrix_core::SavedPhraseDto empty_mentions{"a", 1, "<b>a</b>", true,
                                             matrix_core::MessageMentionsDto{}};
  // Just the room flag is set. The empty user list is left out of the output, giving
  // {"room":true}.
  matrix_core::SavedPhraseDto room_only{"b", 2, std::nullopt, false,
                                        matrix_core::MessageMentionsDto{{}, true}};
  expect_written({
      {to_json(std::vector<matrix_core::SavedPhraseDto>{}), "[]"},
      {to_json(std::vector{plain}),
       R"([{"body":"hi","createdAt":5,"formattedBody":null,"mentions":null}])"},
      {to_json(empty_mentions),
       R"({"body":"a","createdAt":1,"formattedBody":"<b>a</b>","markdown":true,"mentions":{}})"},
      {to_json(room_only),
       R"({"body":"b","createdAt":2,"formattedBody":null,"mentions":{"room":true}})"},
  });
}

TEST(ExplorerResults, SymlinkKeysOnlyWhenKnown) {
  // The kind is not set here, yet the output says "file": that is the default of the field.
  BridgeExplorerMetadataDto file;
  file.name = "a.txt";
  file.path = "src/a.txt";
  file.size = 9007199254740993u;  // beyond 2^53: still written exactly
  file.classification = matrix_core::BridgeExplorerClassification::Text;
  file.can_write_content = true;
  // Copied so that the two outputs can differ in the symlink keys alone.
  BridgeExplorerMetadataDto link = file;
  link.symlink_target = "../b";
  // Known to be false is not the same as unknown: the key is written with false here and is left
  // out for the plain file, where the optional is empty.
  link.is_broken_symlink = false;
  // Listing entries are a smaller record than the metadata: their keys end at modifiedAt. Absent
  // values, the workspace path among them, are still written as null; the omission of keys is
  // special to the two symlink fields.
  BridgeExplorerListingDto listing{std::nullopt,
                                   {{"d", "d", BridgeExplorerEntryKind::Directory, std::nullopt,
                                     std::nullopt, std::nullopt, "2024-01-01T00:00:00Z"}}};
  expect_written({
      {to_json(file),
       R"({"name":"a.txt","path":"src/a.txt","kind":"file","size":9007199254740993,)"
       R"("mimetype":null,"createdAt":null,"modifiedAt":null,"classification":"text",)"
       R"("canReadContent":null,"contentReadError":null,"revision":null,"canWriteContent":true})"},
      {to_json(link),
       R"({"name":"a.txt","path":"src/a.txt","kind":"file","size":9007199254740993,)"
       R"("mimetype":null,"createdAt":null,"modifiedAt":null,"classification":"text",)"
       R"("canReadContent":null,"contentReadError":null,"revision":null,"canWriteContent":true,)"
       R"("symlinkTarget":"../b","isBrokenSymlink":false})"},
      {to_json(listing),
       R"({"workspacePath":null,"entries":[{"name":"d","path":"d","kind":"directory",)"
       R"("size":null,"mimetype":null,"createdAt":null,"modifiedAt":"2024-01-01T00:00:00Z"}]})"},
  });
}

TEST(AgentResults, MemoryModelsAndSwitch) {
  // The content holds quotes and a line break, which must come out escaped. The expected text is a
  // raw string, so its \" and \n are the two-character JSON escapes themselves.
  matrix_core::RoomMemoryItem item{"m1", "!r", "fact",       "likes \"tea\"\n", 0.5,
                                   1,    2,    std::nullopt, std::nullopt};
  matrix_core::RoomMemoryItem odd = item;
  // JSON has no notation for NaN, so the confidence is written as null and the text stays valid.
  odd.confidence = std::numeric_limits<double>::quiet_NaN();
  odd.content = "é";
  // Covers the signed range: a generation time of -1 and the largest 64-bit signed version,
  // 9223372036854775807, both written exactly.
  RoomMemory memory{"!r", -1, true, 9223372036854775807, "ctx", {item, odd}};
  matrix_core::RawAgentModelSettings raw;
  raw.bot_id = "b";
  raw.agent_type = matrix_core::AgentType::Claude;
  raw.user.runtime_type = matrix_core::AgentRuntimeType::ClaudeCode;
  // Converted before the room setting is added to the same raw record. Moving this line below the
  // next ones would lose the case with a null room and a null scopeSupport.
  AgentModelSettingsDto no_room = to_dto(raw);
  // The room now names model "m", yet the expected effective block still has a null model and the
  // source bot-default. The conversion does not work out the effective setting from the room or
  // user settings.
  raw.room = matrix_core::RawAgentRoomModelSetting{"!r", "m", std::nullopt};
  raw.scope_support = matrix_core::AgentModelScopeSupport{true, false};
  AgentModelSettingsDto with_room = to_dto(raw);
  expect_written({
      {to_json(memory),
       R"({"roomId":"!r","generatedAt":-1,"memoryEnabled":true,"version":9223372036854775807,)"
       R"("context":"ctx","items":[{"id":"m1","roomId":"!r","category":"fact",)"
       R"("content":"likes \"tea\"\n","confidence":0.5,"createdAt":1,"updatedAt":2,)"
       R"("expiresAt":null,"sourceEventHint":null},{"id":"m1","roomId":"!r","category":"fact",)"
       R"("content":"é","confidence":null,"createdAt":1,"updatedAt":2,"expiresAt":null,)"
       R"("sourceEventHint":null}]})"},
      {to_json(RoomAgentSettings{"!r", "@bot:x", true}),
       R"({"roomId":"!r","userId":"@bot:x","enabled":true})"},
      {to_json(no_room),
       R"({"botId":"b","agentType":"claude","user":{"model":null,"runtimeType":"claude-code"},)"
       R"("room":null,"effective":{"model":null,"runtimeType":null,"source":"bot-default"},)"
       R"("fixedRuntimeType":null,"scopeSupport":null})"},
      {to_json(with_room),
       R"({"botId":"b","agentType":"claude","user":{"model":null,"runtimeType":"claude-code"},)"
       R"("room":{"roomId":"!r","model":"m","runtimeType":null},)"
       R"("effective":{"model":null,"runtimeType":null,"source":"bot-default"},)"
       R"("fixedRuntimeType":null,"scopeSupport":{"user":true,"room":false}})"},
  });
}

TEST(WorkspaceResults, HostedCreationWithoutWorkspaceOrPreparation) {
  // The three numbers are used, limit and remaining, in that order; swapping the last two would
  // still compile. The absent workspace and preparation are written as null, not left out.
  CreateHostedWorkspaceResponseDto empty{std::nullopt, std::nullopt, {1, 3, 2}};
  EXPECT_EQ(to_json(empty), R"({"workspace":null,"preparation":null,)"
                            R"("hostedQuota":{"used":1,"limit":3,"remaining":2}})");
}

TEST(MinutesResults, StatesWrittenWithEveryKey) {
  // Left untouched to pin the defaults: the phase is idle, the byte counters are 0, the transcript
  // is empty and the rest is null.
  RealtimeAsrState idle;
  RealtimeAsrState streaming;
  streaming.phase = RealtimeAsrPhase::Reconnecting;
  streaming.session_id = "s";
  // The largest u64, to show that sequence numbers are written as unsigned integers without
  // rounding.
  streaming.last_sequence = 18446744073709551615u;
  streaming.source = matrix_core::TranscriptSource::SystemAudio;
  // Three fields are set and the others stay null in the output, so each segment carries its full
  // set of keys.
  RealtimeTranscriptSegment segment;
  segment.text = "x";
  segment.final_segment = true;
  segment.identity_version = 3;
  streaming.transcript = {segment};
  // Keys are in camelCase, but the enum value is written as system_audio. The pen state has five
  // keys and no counters, unlike the RecordingPenStatus read further down. In the reminder
  // settings the switch of an app is written as given, independent of the outer one.
  expect_written({
      {to_json(idle),
       R"({"phase":"idle","sessionId":null,"meetingId":null,"bufferedBytes":0,"droppedBytes":0,)"
       R"("sentBytes":0,"lastSequence":null,"transcript":[],"error":null,"source":null})"},
      {to_json(streaming),
       R"({"phase":"reconnecting","sessionId":"s","meetingId":null,"bufferedBytes":0,)"
       R"("droppedBytes":0,"sentBytes":0,"lastSequence":18446744073709551615,"transcript":[)"
       R"({"text":"x","finalSegment":true,"sequence":null,"segmentId":null,"sessionEpoch":null,)"
       R"("speakerId":null,"providerSequence":null,"providerSpeakerId":null,"speakerLabel":null,)"
       R"("asrSessionId":null,"identityVersion":3,"startMs":null,"endMs":null,"timeMs":null,)"
       R"("source":null,"sourceFrameStart":null,"sourceFrameEnd":null,"meetingElapsedMs":null,)"
       R"("meetingElapsedEndMs":null}],"error":null,"source":"system_audio"})"},
      {to_json(RecordingPenState{}),
       R"({"connected":false,"deviceId":null,"deviceName":null,"serialNumber":null,"error":null})"},
      {to_json(MeetingAppReminderSettings{true, 600, {{"us.zoom.xos", "Zoom", false}}}),
       R"({"enabled":true,"cooldownSeconds":600,)"
       R"("apps":[{"bundleId":"us.zoom.xos","name":"Zoom","enabled":false}]})"},
      {to_json(MinutesArtifactRegenerateResult{"c", "m", "w", "summary", 4, "queued", "wait"}),
       R"({"commandId":"c","meetingId":"m","workflowId":"w","artifactType":"summary",)"
       R"("artifactVersion":4,"status":"queued","nextAction":"wait"})"},
  });
}

TEST(RecordingPenStatus, TheBridgeReplyReadFromText) {
  // What a reply with just connected turns into: the strings are null and the two counters 0.
  constexpr std::string_view bare =
      R"({"connected":false,"deviceId":null,"deviceName":null,"serialNumber":null,)"
      R"("error":null,"notifications":0,"bytes":0})";
  // Unknown keys are skipped however deep their values go, and blanks around the object do not
  // matter. An array may stop after connected. The counters may be missing, but a null in place of
  // bytes is refused.
  matrix_core::testing::check_cases<RecordingPenStatus>({
      {R"({"connected":false})", bare},
      {R"( {"connected":false,"extra":{"deep":[1,{"x":null}]}} )", bare},
      {R"([false])", bare},
      {R"({"connected":true,"deviceId":"d","bytes":4096,"notifications":3})",
       R"({"connected":true,"deviceId":"d","deviceName":null,"serialNumber":null,)"
       R"("error":null,"notifications":3,"bytes":4096})"},
      {R"({})", "error: missing field `connected`"},
      {R"({"connected":true,"bytes":null})", "error: invalid type: null, expected u64"},
  });
  // The reply is read from its text, where a repeated key is refused.
  EXPECT_EQ(
      matrix_core::testing::read_text<RecordingPenStatus>(R"({"connected":true,"connected":true})"),
      "error: duplicate field `connected` at line 1 column 29");
  // Columns count from 1. The closing brace is character 18, the blank 19 and the stray x 20. In
  // the check above, column 29 is the closing quote of the second "connected", so the repeat is
  // noticed at the key, before its value is read.
  EXPECT_EQ(matrix_core::testing::read_text<RecordingPenStatus>(R"({"connected":true} x)"),
            "error: trailing characters at line 1 column 20");
}

TEST(RecordingPenDevice, ScanListAndSelections) {
  // The array form puts the device id first and then the name, whatever the order of keys in an
  // object. The serial number may be missing at the end of an array, so three values pass, but
  // rssi may not: two values fail, although an object may leave out both. The signal strength is
  // an i16: -32768 is the lowest accepted and -32769 is refused. One bad element fails the whole
  // list.
  matrix_core::testing::check_cases<std::vector<RecordingPenDevice>>({
      {"[]", "[]"},
      {R"([{"name":"Pen","deviceId":"AA:BB","battery":80},["CC:DD","Pen 2",-32768,"SN1"],)"
       R"(["EE:FF","Pen 3",null]])",
       R"([{"deviceId":"AA:BB","name":"Pen","rssi":null,"serialNumber":null},)"
       R"({"deviceId":"CC:DD","name":"Pen 2","rssi":-32768,"serialNumber":"SN1"},)"
       R"({"deviceId":"EE:FF","name":"Pen 3","rssi":null,"serialNumber":null}])"},
      {R"([{"deviceId":"d","name":"n","rssi":-32769}])",
       "error: invalid value: integer `-32769`, expected i16"},
      {R"([{"deviceId":"d"}])", "error: missing field `name`"},
      {R"([["d","n"]])", "error: invalid length 2, expected struct RecordingPenDevice with 4 elements"},
      {R"([{"deviceId":"d","name":"n"},7])",
       "error: invalid type: integer `7`, expected struct RecordingPenDevice"},
      {R"({"deviceId":"d","name":"n"})", "error: invalid type: map, expected a sequence"},
  });
  // All three fields are required, so a short array fails and a missing durationMs is an error.
  // Zero sizes and durations are accepted. Sizes have to be unsigned integers: -1 is an invalid
  // value, 1.5 an invalid type.
  matrix_core::testing::check_cases<std::vector<RecorderSyncSelection>>({
      {"[]", "[]"},
      {R"([{"durationMs":60000,"sizeBytes":1024,"devicePath":"/REC/1.opus"},["/REC/2.opus",0,0]])",
       R"([{"devicePath":"/REC/1.opus","sizeBytes":1024,"durationMs":60000},)"
       R"({"devicePath":"/REC/2.opus","sizeBytes":0,"durationMs":0}])"},
      {R"([["/REC/2.opus",0]])",
       "error: invalid length 2, expected struct RecorderSyncSelection with 3 elements"},
      {R"([{"devicePath":"p","sizeBytes":-1,"durationMs":0}])",
       "error: invalid value: integer `-1`, expected u64"},
      {R"([{"devicePath":"p","sizeBytes":1.5,"durationMs":0}])",
       "error: invalid type: floating point `1.5`, expected u64"},
      {R"([{"devicePath":"p","sizeBytes":1}])", "error: missing field `durationMs`"},
  });
  // The surplus value sits in an inner array, so the length check also applies to records nested
  // in a list.
  EXPECT_EQ(matrix_core::testing::read_parsed<std::vector<RecorderSyncSelection>>(
                R"([["p",1,2,3]])"),
            "error: invalid length 4, expected fewer elements in array");
}

TEST(RecorderSyncFiles, StatusTestsCompareExactly) {
  struct File {
    std::string status;
    int id = 0;
  };
  // With no files there is nothing that is not ready, so the first test is false. A caller that
  // negates it to mean "all ready" gets true for an empty list and has to check for that
  // separately.
  const std::vector<File> none;
  EXPECT_FALSE(any_recorder_file_not_ready(none));
  EXPECT_FALSE(any_recorder_file_downloaded(none));
  EXPECT_EQ(first_recorder_file_downloading(none), nullptr);
  // "Ready" with a capital counts as not ready.
  EXPECT_TRUE(any_recorder_file_not_ready(std::vector<File>{{"ready", 1}, {"Ready", 2}}));
  EXPECT_FALSE(any_recorder_file_not_ready(std::vector<File>{{"ready", 1}, {"ready", 2}}));
  // Statuses that share a beginning: "downloading" must not pass for "downloaded", which is why
  // the first check below is false for this list.
  const std::vector<File> files{{"ready", 1}, {"downloading", 2}, {"downloading", 3},
                                {"ready_to_upload", 4}};
  EXPECT_FALSE(any_recorder_file_downloaded(files));
  EXPECT_TRUE(any_recorder_file_ready_to_upload(files));
  EXPECT_TRUE(any_recorder_file_downloaded(std::vector<File>{{"downloaded", 1}}));
  // Asserted first, as the next line dereferences the pointer.
  ASSERT_NE(first_recorder_file_downloading(files), nullptr);
  // Two records are downloading, with ids 2 and 3; the earlier one in the list is returned.
  EXPECT_EQ(first_recorder_file_downloading(files)->id, 2);
}

TEST(MeetingAppReminderSettings, EveryKeyRequiredAndTheDefault) {
  // Unlike the message records, nothing here has a default: a key missing from the settings or
  // from an app is an error. The array form of an app needs its three values in the order bundle
  // id, name, switch. A cooldown of 0 is accepted by the reader, and a fraction is refused.
  matrix_core::testing::check_cases<MeetingAppReminderSettings>({
      {R"({"enabled":false,"cooldownSeconds":0,"apps":[]})",
       R"({"enabled":false,"cooldownSeconds":0,"apps":[]})"},
      {R"({"apps":[["us.zoom.xos","Zoom",true]],"cooldownSeconds":60,"enabled":true})",
       R"({"enabled":true,"cooldownSeconds":60,"apps":[{"bundleId":"us.zoom.xos","name":"Zoom",)"
       R"("enabled":true}]})"},
      {R"({"enabled":true,"apps":[]})", "error: missing field `cooldownSeconds`"},
      {R"({"enabled":true,"cooldownSeconds":1.5,"apps":[]})",
       "error: invalid type: floating point `1.5`, expected u64"},
      {R"({"enabled":true,"cooldownSeconds":1,"apps":[["a","A"]]})",
       "error: invalid length 2, expected struct MeetingAppReminderApp with 3 elements"},
      {R"({"enabled":true,"cooldownSeconds":1,"apps":[{"bundleId":"a","name":"A"}]})",
       "error: missing field `enabled`"},
  });
  // The defaults are pinned as text, including the order of the apps and a cooldown of 1800
  // seconds, or 30 minutes. Any change to them has to be made here too. The Chinese names are
  // written as plain characters, not as escapes.
  const MeetingAppReminderSettings defaults = default_meeting_app_reminder_settings();
  const std::string json = to_json(defaults);
  EXPECT_EQ(json,
            R"({"enabled":true,"cooldownSeconds":1800,"apps":[)"
            R"({"bundleId":"com.tencent.meeting","name":"腾讯会议","enabled":true},)"
            R"({"bundleId":"com.bytedance.lark","name":"飞书","enabled":true},)"
            R"({"bundleId":"us.zoom.xos","name":"Zoom","enabled":true},)"
            R"({"bundleId":"5ZSL2CJU2T.com.dingtalk.meeting","name":"钉钉会议","enabled":true}]})");
  // Reading the written defaults and writing them again must give the same text, so the settings
  // survive being stored and loaded. Comparing texts avoids the need for an equality operator on
  // the record.
  auto back = base::json::read<MeetingAppReminderSettings>(json);
  ASSERT_TRUE(back);
  EXPECT_EQ(to_json(*back), json);
}

}  // namespace
}  // namespace app::ipc
