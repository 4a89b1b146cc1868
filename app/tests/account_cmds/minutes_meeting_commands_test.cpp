// The minutes meeting commands in the real application against the minutes service stand-in: a
// meeting is created under the id the client chose, snapshotted, listed, read in detail, stopped
// with the audio the runtime ledger declares, shared, abandoned and deleted; the list pages and
// filters reach the service as the query; every refusal comes back as the minutes error object.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

#include "app/commands/minutes/minutes_contract.hpp"
#include "app/ipc/ts_shape.hpp"

#include "minutes/ledger/archive_files.hpp"
#include "minutes/upload/archive_upload.hpp"
#include "app/settings/settings.hpp"
#include "minutes_commands_fixture.hpp"
#include "minutes_meeting_fixture.hpp"
#include "testkit/fault_plan.hpp"

namespace app::testing {
namespace {

using base::json::Value;
using testkit::Fault;

// One meeting is carried through its whole life, each step relying on the one before: the stop
// moves the revision from 1 to 2, the abandon to 3, and the delete is asked for at 3. A second,
// untitled meeting is made on the way and must outlive the first.
TEST_F(MinutesMeetingCommandsTest, AMeetingGoesFromCreationToDeletion) {
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    auto created = call(app, "minutes_create_meeting", R"({"title":"  Weekly  sync \n"})");
    ASSERT_TRUE(created.ok()) << created.json();
    const Value meeting = answer_value(created);
    const std::string id = text(meeting, "meetingId");
    // The length of a UUID written with its hyphens: 32 digits and 4 hyphens.
    ASSERT_EQ(id.size(), 36u);
    // White space is trimmed at both ends, while the two spaces inside the title stay.
    EXPECT_EQ(text(meeting, "title"), "Weekly  sync");
    auto create_body = base::json::parse(requests("POST", "/native/v1/meetings").at(0).body).value();
    EXPECT_EQ(text(create_body, "meeting_id"), id);
    // The session id is generated apart from the meeting id, and the two must not coincide.
    EXPECT_NE(text(create_body, "client_session_id"), id);
    ASSERT_TRUE(call(app, "minutes_create_meeting", R"({"title":"   "})").ok());
    // A title of nothing but spaces is sent as null, and the meeting is still created.
    EXPECT_TRUE(base::json::parse(requests("POST", "/native/v1/meetings").at(1).body)->find("title")->is_null());

    // The transcript is null but present: its key is required, and leaving it out is an argument
    // error, as a later test shows. A sequence of 0 is a valid first snapshot.
    auto saved = call(app, "minutes_save_meeting_snapshot",
                      Value::object({{"meetingId", Value(id)},
                                     {"streamId", Value("stream-1")},
                                     {"sequence", Value(std::uint64_t{0})},
                                     {"transcript", Value()},
                                     {"liveSummary", base::json::parse(R"({"points":["a"]})").value()}})
                          .to_string());
    ASSERT_TRUE(saved.ok()) << saved.json();
    // Compared as text, which also pins the order of the members and the accepted sequence of 0.
    EXPECT_TRUE(saved.json().starts_with(R"({"acceptedSequence":0,"confirmedSequence":0,"persisted":true,"meeting":{)"))
        << saved.json();

    auto listed = answer_value(call(app, "minutes_list_meetings"));
    ASSERT_EQ(listed.find("meetings")->as_array()->size(), 2u);
    EXPECT_FALSE(*listed.find("hasMore")->as_bool());
    // With no arguments the page size is still sent, and the cursor and filters that were not
    // given are left out of the query.
    EXPECT_EQ(requests("GET", "/native/v1/meetings").back().query, "limit=20");

    auto detail = call(app, "minutes_get_meeting_detail", R"({"meetingId":")" + id + R"("})");
    ASSERT_TRUE(detail.ok()) << detail.json();
    const Value d = answer_value(detail);
    EXPECT_EQ(text(*d.find("meeting"), "title"), "Weekly  sync");
    // The saved summary comes back one level down, under "content", with its own structure
    // unchanged.
    EXPECT_EQ(d.find("liveSummary")->find("content")->to_string(), R"({"points":["a"]})");
    EXPECT_TRUE(d.find("artifacts")->find("viewpoint_tree"));

    // The stop declares the audio the ledger holds for the meeting.
    const auto data = app.state<settings::SettingsLocation>()->data_dir;
    {
      // The inner block ends this handle's life before the stop command runs and reads the ledger
      // for itself.
      auto ledger = minutes::ledger::RuntimeLedger::open(data / "minutes");
      ASSERT_TRUE(ledger);
      minutes::ledger::CaptureSessionRecord s;
      s.meeting_id = id;
      s.stream_id = "stream-1";
      s.workspace_id = "ws-1";
      s.workspace_platform = "wexel";
      s.organization_id = "org-1";
      // The subject is the same "sub-" name that the recording path below is built from, so the
      // record and the file belong to one user.
      s.subject_key = minutes::ledger::subject_key("sub-" + alice());
      s.started_at = "2026-01-01T00:00:00+00:00";
      s.status = "completed";
      // The session is recorded before its parts, so the parts have a capture to belong to.
      ASSERT_TRUE(ledger->upsert_capture_session(s));
      const auto recording = minutes::archive::recording_file_path(data, "sub-" + alice(), "ws-1", id);
      // Three parts make 1000 + 2000 + 3000 = 6000 bytes and, at a tenth of each size, 100 + 200 +
      // 300 = 600 ms. These are the totals the stop has to declare.
      for (int bytes : {1000, 2000, 3000}) {
        ASSERT_TRUE(minutes::upload::record_archive_part(*ledger, recording, id, "stream-1",
                                                         std::string(static_cast<std::size_t>(bytes), 'p'),
                                                         bytes / 10));
      }
    }
    auto stopped = call(app, "minutes_stop_meeting", R"({"meetingId":")" + id + R"(","revision":1})");
    ASSERT_TRUE(stopped.ok()) << stopped.json();
    EXPECT_EQ(text(answer_value(stopped), "status"), "processing");
    const std::string stop_body = requests("POST", "/stop").at(0).body;
    // The last part's number is 3, so parts are counted from 1. The call gave no stream id or
    // artifact sequence, and both are sent as null even though the ledger knows the stream.
    EXPECT_NE(stop_body.find(R"("stream_id":null,"artifact_sequence":null,"audio":{"finalPartNumber":3,)"
                             R"("totalBytes":6000,"estimatedDurationMs":600}})"),
              std::string::npos)
        << stop_body;

    auto shared = answer_value(call(app, "minutes_share_meeting_summary", R"({"meetingId":")" + id + R"("})"));
    EXPECT_TRUE(text(shared, "url").starts_with("https://")) << shared.to_string();

    // A revision the service has moved past is its conflict, passed through.
    auto stale = call(app, "minutes_abandon_meeting", R"({"meetingId":")" + id + R"(","revision":1})");
    // The stop has moved the meeting on to revision 2, so 1 is out of date. The code is the
    // service's own and not one of the client's.
    EXPECT_EQ(minutes_failure(stale).first, "REVISION_CONFLICT");
    EXPECT_EQ(call(app, "minutes_abandon_meeting", R"({"meetingId":")" + id + R"(","revision":2})").json(), "null");
    EXPECT_EQ(call(app, "minutes_delete_meeting", R"({"meetingId":")" + id + R"(","revision":3})").json(), "null");
    // Only the untitled meeting is left.
    EXPECT_EQ(answer_value(call(app, "minutes_list_meetings")).find("meetings")->as_array()->size(), 1u);
    const auto deletes = requests("DELETE", id);
    ASSERT_EQ(deletes.size(), 1u);
    // The page gave no command id, yet the deletion carries one.
    EXPECT_TRUE(deletes[0].body.starts_with(R"({"command_id":")")) << deletes[0].body;
  });
}

// A user's action keeps its command id over its retries: the page gives it, and each attempt
// sends it unchanged; calls without one get a fresh one each.
TEST_F(MinutesMeetingCommandsTest, ACommandIdGivenByThePageIsSentWithEveryAttempt) {
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    const std::string kept = "0b7e4c1a-5d2f-4a8e-9c6b-3f1e2d4a5b6c";
    struct Case {
      std::string command;
      std::string method;
      std::string suffix;
    };
    // The deletion goes to the meeting's own path, hence its empty suffix. The other two add the
    // action's name.
    for (const Case& c : std::vector<Case>{{"minutes_stop_meeting", "POST", "/stop"},
                                           {"minutes_abandon_meeting", "POST", "/abandon"},
                                           {"minutes_delete_meeting", "DELETE", ""}}) {
      SCOPED_TRACE(c.command);
      // A new meeting for each command, because the command before it has ended the last one.
      const std::string id = text(answer_value(call(app, "minutes_create_meeting")), "meetingId");
      service_->server().clear_requests();
      // The text stops right after the revision's key, and each call adds the value and closes the
      // object.
      const std::string meeting = R"({"meetingId":")" + id + R"(","revision":)";
      // The answers are not looked at. Revision 1 is repeated four times, so later attempts may
      // well be refused as stale; what counts is that each was sent, and under which id.
      call(app, c.command, meeting + R"(1,"commandId":")" + kept + R"("})");
      call(app, c.command, meeting + R"(1,"commandId":")" + kept + R"("})");
      call(app, c.command, meeting + "1}");
      call(app, c.command, meeting + "1}");
      const auto sent = requests(c.method, id + c.suffix);
      // Calls one and two are the retries with the page's id, three and four the calls without
      // one. The comparisons below rely on this order.
      ASSERT_EQ(sent.size(), 4u);
      std::vector<std::string> ids;
      for (const auto& r : sent) {
        auto body = base::json::parse(r.body);
        ASSERT_TRUE(body) << r.body;
        ids.push_back(*body->find("command_id")->as_string());
      }
      EXPECT_EQ(ids[0], kept);
      EXPECT_EQ(ids[1], kept);
      EXPECT_NE(ids[2], kept);
      // Two calls without an id must not share one, or the second could pass for a retry of the
      // first.
      EXPECT_NE(ids[2], ids[3]);
    }
  });
}

// A creation retried under its command id names the same meeting again, so the service makes one.
TEST_F(MinutesMeetingCommandsTest, ACreationKeepsItsIdsOverItsRetries) {
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    const std::string kept = "4c2d9e1f-7a3b-4e5c-8d6f-1a2b3c4d5e6f";
    service_->server().clear_requests();
    call(app, "minutes_create_meeting", R"({"title":"t","commandId":")" + kept + R"("})");
    call(app, "minutes_create_meeting", R"({"title":"t","commandId":")" + kept + R"("})");
    call(app, "minutes_create_meeting", R"({"title":"t"})");
    const auto created = requests("POST", "/native/v1/meetings");
    ASSERT_EQ(created.size(), 3u);
    // An unreadable body yields an empty string, which could make two broken bodies look equal;
    // the comparisons with the third request would then fail.
    auto field_of = [](const std::string& body, std::string_view key) {
      auto parsed = base::json::parse(body);
      return parsed ? text(*parsed, key) : std::string();
    };
    // Both ids repeat when the command id does and change when it changes, so a retry describes
    // the very same meeting. Generating either one afresh on each attempt would break that.
    for (std::string_view key : {"meeting_id", "client_session_id"}) {
      EXPECT_EQ(field_of(created[0].body, key), field_of(created[1].body, key)) << key;
      EXPECT_NE(field_of(created[0].body, key), field_of(created[2].body, key)) << key;
    }
    EXPECT_EQ(field_of(created[0].body, "command_id"), kept);
    EXPECT_EQ(field_of(created[1].body, "command_id"), kept);
    EXPECT_NE(field_of(created[2].body, "command_id"), kept);

    // The command id is checked even though creation has no meeting id to check before it.
    const auto bad = call(app, "minutes_create_meeting", R"({"commandId":"a b"})");
    EXPECT_FALSE(bad.ok());
    EXPECT_NE(bad.json().find("invalid argument: invalid Minutes command_id"), std::string::npos) << bad.json();
  });
}

TEST_F(MinutesMeetingCommandsTest, TheListPagesAndFiltersReachTheServiceAsItsQuery) {
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    // The offsets keep every number at a fixed width: ids run from m-100 to m-124 and seconds from
    // 10 to 34, so the timestamps are valid and their order as text is their order in time.
    for (int i = 0; i < 25; ++i) {
      service_->put_meeting(alice(), "m-" + std::to_string(100 + i), i % 2 ? "odd talk" : "even talk", "completed",
                            "2026-01-01T00:00:" + std::to_string(10 + i) + ".000Z");
    }
    const Value first = answer_value(call(app, "minutes_list_meetings"));
    // 25 meetings at the default limit of 20 give a full first page and leave 5 for the second.
    // The total counts all 25, not the page.
    EXPECT_EQ(first.find("meetings")->as_array()->size(), 20u);
    EXPECT_EQ(*first.find("total")->as_u64(), 25u);
    ASSERT_TRUE(*first.find("hasMore")->as_bool());
    const std::string cursor = text(first, "nextCursor");
    // The cursor is handed back exactly as the service gave it; the test takes nothing about its
    // form for granted.
    const Value second = answer_value(call(app, "minutes_list_meetings", R"({"cursor":")" + cursor + R"("})"));
    EXPECT_EQ(second.find("meetings")->as_array()->size(), 5u);
    // A null cursor, present in the answer, marks the last page.
    EXPECT_TRUE(second.find("nextCursor")->is_null());

    auto filtered = call(app, "minutes_list_meetings",
                         R"({"keyword":"odd talk","status":"completed","createdFrom":"2026-01-01T00:00:20.000Z",)"
                         R"("createdTo":""})");
    ASSERT_TRUE(filtered.ok()) << filtered.json();
    // A space becomes "+" and a colon "%3A". An empty createdTo was given, so it is sent as an
    // empty value, unlike the cursor, which was not given and is absent.
    EXPECT_EQ(requests("GET", "/native/v1/meetings").back().query,
              "limit=20&keyword=odd+talk&status=completed&createdFrom=2026-01-01T00%3A00%3A20.000Z&createdTo=");
  });
}

TEST_F(MinutesMeetingCommandsTest, RefusalsComeBackAsTheMinutesErrorObject) {
  with_app([&](shell::FakeApp& app) {
    // Called before the sign-in. The arguments are fine, so the missing session is what gets
    // reported.
    EXPECT_EQ(minutes_failure(call(app, "minutes_list_meetings")).second,
              "Minutes Native session is not established");
    sign_in_to_minutes(app);
    // Drops whatever the sign-in sent, so that the count of zero after the loop speaks for the
    // refused commands alone.
    service_->server().clear_requests();
    struct Case {
      std::string command;
      std::string args;
      std::string message;
    };
    // One valid segment lets a live summary past the check for an empty transcript and on to the
    // conversation id.
    const std::string segment = R"([{"text":"hello","finalSegment":true}])";
    // 257 bytes is one more than an identifier may have. An empty commandId is refused and not
    // taken as absent, so the caller does not silently get a fresh one. Optional identifiers such
    // as the stream and conversation ids are checked as soon as they are given.
    const std::vector<Case> cases = {
        {"minutes_get_meeting_detail", R"({"meetingId":"a/b"})", "invalid argument: invalid Minutes meeting_id"},
        {"minutes_delete_meeting", R"({"meetingId":"","revision":1})", "invalid argument: invalid Minutes meeting_id"},
        {"minutes_delete_meeting", R"({"meetingId":")" + std::string(257, 'm') + R"(","revision":1})",
         "invalid argument: invalid Minutes meeting_id"},
        {"minutes_stop_meeting", R"({"meetingId":"m-1","revision":1,"streamId":"a.b"})",
         "invalid argument: invalid Minutes stream_id"},
        {"minutes_stop_meeting", R"({"meetingId":"m-1","revision":1,"commandId":"a b"})",
         "invalid argument: invalid Minutes command_id"},
        {"minutes_abandon_meeting", R"({"meetingId":"m-1","revision":1,"commandId":""})",
         "invalid argument: invalid Minutes command_id"},
        {"minutes_delete_meeting", R"({"meetingId":"m-1","revision":1,"commandId":"x/y"})",
         "invalid argument: invalid Minutes command_id"},
        {"minutes_save_meeting_snapshot",
         R"({"meetingId":"m-1","streamId":"s 1","sequence":0,"transcript":null,"liveSummary":null})",
         "invalid argument: invalid Minutes stream_id"},
        {"minutes_generate_live_summary",
         R"({"meetingId":"m-1","round":1,"transcriptSegments":[],"speakerNames":{}})",
         "invalid argument: live summary transcript is empty"},
        {"minutes_generate_live_summary",
         R"({"meetingId":"m-1","round":1,"conversationId":"c/1","transcriptSegments":)" + segment +
             R"(,"speakerNames":{}})",
         "invalid argument: invalid Minutes conversation_id"},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(minutes_failure(call(app, c.command, c.args)),
                std::make_pair(std::string("MINUTES_INVALID_ARGUMENT"), c.message))
          << c.command << " " << c.args;
    }
    EXPECT_EQ(service_->server().request_count(), 0u);
    // The same snapshot without its transcript: null is a value here, and a missing key is not.
    auto missing = call(app, "minutes_save_meeting_snapshot", R"({"meetingId":"m-1","streamId":"s","sequence":0,"liveSummary":null})");
    EXPECT_NE(missing.json().find("missing required key transcript"), std::string::npos) << missing.json();
    // Every argument is read before any is checked: a missing one is reported before a bad identifier.
    auto unread = call(app, "minutes_generate_live_summary",
                       R"({"meetingId":"m 1","transcriptSegments":[],"speakerNames":{}})");
    // The call also has a bad meeting id and an empty transcript; the missing round is still what
    // is named.
    EXPECT_NE(unread.json().find("missing required key round"), std::string::npos) << unread.json();
    // A negative revision fails while the arguments are read, before the command's own checks.
    EXPECT_NE(call(app, "minutes_delete_meeting", R"({"meetingId":"m-1","revision":-1})").json().find("invalid args"),
              std::string::npos);

    // The service's answers.
    service_->server().fail_route("GET", "/native/v1/meetings", Fault::respond(200, R"({"code":"success","data":{"meetings":[]}})"), 1);
    // The code is compared with case, so "success" is refused even though the rest of the answer
    // is well formed.
    EXPECT_EQ(minutes_failure(call(app, "minutes_list_meetings")).second, "invalid Minutes meetings response");
    // The code is right this time but the data has no list of meetings, so it fails in decoding,
    // under the "parse" prefix.
    service_->server().fail_route("GET", "/native/v1/meetings", Fault::respond(200, R"({"code":"SUCCESS","data":{}})"), 1);
    EXPECT_TRUE(minutes_failure(call(app, "minutes_list_meetings")).second.starts_with("parse Minutes meetings: "));
    // An answer that is no envelope names the answer's own envelope.
    for (const auto& [method, route, command, args, envelope] :
         std::vector<std::tuple<std::string, std::string, std::string, std::string, std::string>>{
             {"POST", "/native/v1/meetings$", "minutes_create_meeting", "{}", "CreateMeetingEnvelope"},
             {"GET", "/native/v1/meetings$", "minutes_list_meetings", "{}", "MeetingsEnvelope"},
             {"DELETE", "/native/v1/meetings/m-9$", "minutes_delete_meeting", R"({"meetingId":"m-9","revision":1})",
              "DeletedMeetingEnvelope"},
             {"GET", "/native/v1/meetings/m-9/detail$", "minutes_get_meeting_detail", R"({"meetingId":"m-9"})",
              "MeetingDetailEnvelope"}}) {
      // The body is valid JSON but a string where an object is expected, so the decoder names the
      // type it wanted. The "$" ending the routes keeps the fault for the collection from matching
      // a single meeting's path.
      service_->server().fail_route(method, route, Fault::respond(200, R"("x")"), 1);
      const std::string message = minutes_failure(call(app, command, args)).second;
      EXPECT_NE(message.find("expected struct " + envelope), std::string::npos) << command << ": " << message;
    }
    service_->server().fail_route("GET", "/native/v1/meetings", Fault::respond(503, ""), 1);
    auto unavailable = call(app, "minutes_list_meetings");
    EXPECT_EQ(minutes_failure(unavailable), std::make_pair(std::string("UPSTREAM_ERROR"), std::string("Minutes backend request failed")));
    // A 503 may pass, so the caller is told that it can try again.
    EXPECT_TRUE(*answer_value(unavailable).find("retryable")->as_bool());
    // No fault is armed here: the service itself does not know the meeting, and its code reaches
    // the caller.
    EXPECT_EQ(minutes_failure(call(app, "minutes_get_meeting_detail", R"({"meetingId":"unknown"})")).first,
              "MEETING_NOT_FOUND");

    // Answers that do not echo what was asked.
    const std::string id = text(answer_value(call(app, "minutes_create_meeting")), "meetingId");
    // The meeting inside the answer is a real one taken from the list, so the answer decodes. What
    // is left to refuse is the sequence: 4 is reported as accepted where the call below sends 5.
    service_->server().fail_route("PUT", ".*/snapshot",
                                  Fault::respond(200, R"({"code":"SUCCESS","data":{"acceptedSequence":4,"confirmedSequence":4,"persisted":true,"meeting":)" +
                                                          answer_value(call(app, "minutes_list_meetings")).find("meetings")->as_array()->at(0).to_string() + "}}"),
                                  1);
    EXPECT_EQ(minutes_failure(call(app, "minutes_save_meeting_snapshot",
                                   R"({"meetingId":")" + id + R"(","streamId":"s","sequence":5,"transcript":null,"liveSummary":null})"))
                  .second,
              "invalid Minutes meeting snapshot response");
    // A well-formed success that names another meeting must not be taken as proof that this one
    // was deleted.
    service_->server().fail_route("DELETE", ".*", Fault::respond(200, R"({"code":"SUCCESS","data":{"meetingId":"other"}})"), 1);
    EXPECT_EQ(minutes_failure(call(app, "minutes_delete_meeting", R"({"meetingId":")" + id + R"(","revision":1})")).second,
              "invalid deleted Minutes meeting response");
  });
}

// An answer whose head came but whose body broke off is the command's decode failure, not a
// network failure to try again.
TEST_F(MinutesMeetingCommandsTest, ABodyThatBreaksOffAfterTheHeadIsTheCommandsDecodeFailure) {
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    service_->server().fail_route("GET", "/native/v1/meetings",
                                  Fault::truncated(R"({"code":"SUCCESS","data":{"meetings":[)", 4096), 1);
    auto cut = call(app, "minutes_list_meetings");
    const auto failure = minutes_failure(cut);
    // A connection dropped before any answer is reported as MINUTES_NETWORK and retryable; once
    // the head has arrived, the cut body counts as an answer that cannot be parsed.
    EXPECT_EQ(failure.first, "MINUTES_NATIVE_FAILURE") << cut.json();
    EXPECT_TRUE(failure.second.starts_with("parse Minutes meetings: ")) << failure.second;
    EXPECT_FALSE(*answer_value(cut).find("retryable")->as_bool());
  });
}

TEST_F(MinutesMeetingCommandsTest, ALiveSummaryIsTheServicesAnswerForThisRound) {
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    const std::string id = text(answer_value(call(app, "minutes_create_meeting", R"({"title":"t"})")), "meetingId");
    // The round is 2 and the only segment has sequence 7, two numbers that cannot be mistaken for
    // each other in the answer.
    const std::string args = R"({"meetingId":")" + id +
                             R"(","round":2,"title":"t","transcriptSegments":[{"text":"hi","finalSegment":true,"sequence":7,"speakerId":"s1"}],)"
                             R"("speakerNames":{"s1":"Alice"}})";
    auto summary = call(app, "minutes_generate_live_summary", args);
    ASSERT_TRUE(summary.ok()) << summary.json();
    const Value v = answer_value(summary);
    EXPECT_EQ(*v.find("round")->as_u64(), 2u);
    // The highest sequence sent is the 7 of the single segment.
    EXPECT_EQ(*v.find("lastSequence")->as_u64(), 7u);
    EXPECT_TRUE(summary.json().starts_with(R"({"meetingId":")" + id + R"(","commandId":")")) << summary.json();
    const std::string body = requests("POST", "/live-summary/commands").at(0).body;
    // The request's own fields are snake_case, but inside a segment "finalSegment" keeps the
    // caller's spelling. A conversation id and background that were not given are sent as null,
    // not left out.
    EXPECT_NE(body.find(R"("conversation_id":null,"title":"t","background":null,"transcript_segments":[{"text":"hi","finalSegment":true,"sequence":7,)"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find(R"("speaker_names":{"s1":"Alice"})"), std::string::npos) << body;

    // Another round in the answer is refused.
    service_->server().fail_route("POST", ".*/live-summary/commands",
                                  Fault::respond(200, R"({"code":"SUCCESS","data":{"meetingId":")" + id +
                                                          R"(","conversationId":"c","responseId":"r","round":3,"summary":"s","generatedAt":"g","commandId":"x"}})"),
                                  1);
    // The arguments still ask for round 2 and the answer says 3, so a summary of another round is
    // not shown as this one's.
    EXPECT_EQ(minutes_failure(call(app, "minutes_generate_live_summary", args)).second,
              "invalid Minutes live summary response");
  });
}

// Each typed meeting command's answer is held to the type the front end's contract gives it.
TEST_F(MinutesMeetingCommandsTest, EveryTypedMeetingCommandAnswersItsContractType) {
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    // Maps each command's name to the check built from its result type, so the list follows the
    // contract and not this test.
    std::map<std::string, ipc::TsShapeCheck> shapes;
    commands::minutes_contract::for_each_meeting_command([&](auto command) {
      shapes.emplace(std::string(command.name), &ipc::ts_shape_check<typename decltype(command)::Result>);
    });
    std::set<std::string> covered;
    // Returns a value, so it cannot use the ASSERT macros, which return nothing. It reports with
    // EXPECT and hands back null; for the first call the caller then stops on the empty id.
    auto run = [&](const std::string& command, const std::string& args) {
      auto answer = call(app, command, args);
      EXPECT_TRUE(answer.ok()) << command << " " << args << ": " << answer.json();
      if (!answer.ok()) return Value();
      auto value = base::json::read<Value>(answer.json());
      EXPECT_TRUE(value) << answer.json();
      if (!value) return Value();
      auto shape = shapes.find(command);
      EXPECT_NE(shape, shapes.end()) << command << " is not a typed command";
      if (shape != shapes.end()) {
        auto mismatch = shape->second(*value);
        EXPECT_FALSE(mismatch) << command << " answered " << answer.json() << ": " << *mismatch;
      }
      // Reached only when the command succeeded and its answer could be read, so a failed call
      // does not count as covered.
      covered.insert(command);
      return *value;
    };
    const std::string id = text(run("minutes_create_meeting", R"({"title":"Plan"})"), "meetingId");
    ASSERT_FALSE(id.empty());
    run("minutes_create_meeting", "{}");
    // Has neither a trailing comma nor a closing brace: each call adds a plain "}" or a comma with
    // more members.
    const std::string m = R"({"meetingId":")" + id + R"(")";
    run("minutes_list_meetings", R"({"keyword":"Plan","status":null})");
    run("minutes_get_meeting_detail", m + "}");
    run("minutes_share_meeting_summary", m + "}");
    run("minutes_generate_meeting_insight", m + "}");
    // The regenerations leave the meeting's revision alone: the context update after them is still
    // made at 1. From there each step raises it, with the stop at 2, the abandon at 3 and the
    // delete at 4, so these calls cannot be reordered.
    run("minutes_regenerate_artifact", m + R"(,"artifact":"chapters","revision":1,"artifactVersion":1})");
    run("minutes_regenerate_viewpoint_tree", m + R"(,"revision":1,"artifactVersion":2})");
    run("minutes_update_meeting_context", m + R"(,"revision":1,"background":"notes"})");
    run("minutes_stop_meeting", m + R"(,"revision":2,"streamId":"stream-1","artifactSequence":4})");
    run("minutes_abandon_meeting", m + R"(,"revision":3})");
    run("minutes_delete_meeting", m + R"(,"revision":4})");
    // A command added to the contract without a call above fails here by name.
    for (const auto& [command, check] : shapes) {
      EXPECT_TRUE(covered.count(command)) << command << " has no case";
    }
  });
}

// Checks the refusals first and then each update's body and answer. The context update raises the
// revision from 1 to 2, and the speaker update after it depends on that.
TEST_F(MinutesMeetingCommandsTest, ContextSpeakersActionItemsAndInsightGoToTheMeeting) {
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    const std::string id = text(answer_value(call(app, "minutes_create_meeting", R"({"title":"t"})")), "meetingId");
    const std::string m = R"({"meetingId":")" + id + R"(",)";
    // The checks before anything is sent.
    service_->server().clear_requests();
    // Blank or empty counts as nothing given: a title of spaces with no background, an empty map
    // of annotations, content of white space. The last case has good content, so the space in its
    // item id is what is refused.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"minutes_update_meeting_context", m + R"("revision":1,"title":"  "})"},
        {"minutes_update_speaker_overrides", m + R"("revision":1,"speakerAnnotations":{}})"},
        {"minutes_update_meeting_action_item", m + R"("actionItemId":"a-1","content":" \n "})"},
        {"minutes_update_meeting_action_item", m + R"("actionItemId":"a 1","content":"x"})"},
    };
    // Matched to the cases above by position, so both lists must be changed together.
    const std::vector<std::string> messages = {"至少提供标题或背景", "至少提供一项发言人映射", "待办内容不能为空",
                                               "invalid argument: invalid Minutes action_item_id"};
    for (std::size_t i = 0; i < refused.size(); ++i) {
      EXPECT_EQ(minutes_failure(call(app, refused[i].first, refused[i].second)),
                std::make_pair(std::string("MINUTES_INVALID_ARGUMENT"), messages[i]))
          << refused[i].first;
    }
    EXPECT_EQ(service_->server().request_count(), 0u);

    auto context = call(app, "minutes_update_meeting_context", m + R"("revision":1,"title":" Plan ","background":""})");
    ASSERT_TRUE(context.ok()) << context.json();
    EXPECT_EQ(text(answer_value(context), "title"), "Plan");
    // The generated command id stands in the middle of the body, so the two ends are compared
    // separately. The empty background is sent as an empty string, not dropped, and the title is
    // trimmed.
    EXPECT_TRUE(requests("PUT", "/context").at(0).body.starts_with(R"({"background":"","command_id":")"));
    EXPECT_TRUE(requests("PUT", "/context").at(0).body.ends_with(R"(,"revision":1,"title":"Plan"})"));

    // Only the segment names are given. One of the two maps is enough, and the other is sent as an
    // empty object.
    auto speakers = call(app, "minutes_update_speaker_overrides",
                         m + R"("revision":2,"segmentSpeakerNames":{"seg-1":"Bob"}})");
    ASSERT_TRUE(speakers.ok()) << speakers.json();
    // Revision 2 was sent and the service moved on to 3.
    EXPECT_EQ(*answer_value(speakers).find("revision")->as_u64(), 3u);
    EXPECT_TRUE(requests("PUT", "/speaker-overrides").at(0).body.ends_with(
        R"(,"revision":2,"segment_speaker_names":{"seg-1":"Bob"},"speaker_annotations":{}})"));

    // The item is addressed without a revision. Its content is trimmed, and an owner of spaces
    // comes back as null.
    auto item = call(app, "minutes_update_meeting_action_item",
                     m + R"("actionItemId":"a-1","content":"  Send notes ","owner":"  "})");
    ASSERT_TRUE(item.ok()) << item.json();
    const Value items = *answer_value(item).find("actionItems");
    ASSERT_EQ(items.as_array()->size(), 1u);
    EXPECT_EQ(text(items.as_array()->at(0), "content"), "Send notes");
    EXPECT_TRUE(items.as_array()->at(0).find("owner")->is_null());

    // Written out in full because the shared head ends in a comma and this command has nothing to
    // add after it.
    auto insight = call(app, "minutes_generate_meeting_insight", R"({"meetingId":")" + id + R"("})");
    ASSERT_TRUE(insight.ok()) << insight.json();
    EXPECT_EQ(text(answer_value(insight), "markdown"), "# Insight");
  });
}

}  // namespace
}  // namespace app::testing
