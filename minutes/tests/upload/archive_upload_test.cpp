// The archive upload run against the stand-in: what reaches the service, what the ledger records
// of each outcome, and the phase the run leaves.
#include <gtest/gtest.h>

#include <fstream>

#include "archive_fixture.hpp"
#include "base/json/value.hpp"
#include "minutes/service/meeting_api.hpp"
#include "minutes/service/meeting_requests.hpp"
#include "minutes/service/request_bodies.hpp"

namespace minutes::upload {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveTest;
using testing::kMeeting;
using testing::kStream;
using Numbers = std::vector<std::uint32_t>;
using Phase = std::pair<std::string, std::optional<std::string>>;

std::size_t archive_requests(testkit::MinutesService& service, std::string_view suffix) {
  std::size_t n = 0;
  for (const auto& r : service.server().requests()) {
    n += r.path.starts_with("/native/v1/meetings/") && r.path.ends_with(suffix);
  }
  return n;
}

TEST_F(ArchiveTest, UploadsRegistersDeclaresAndSettlesOnlyAfterTheServiceSettled) {
  record_parts(3);
  auto result = upload();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->uploaded_part_numbers, (Numbers{1, 2, 3}));
  EXPECT_TRUE(result->failed_part_numbers.empty());
  EXPECT_EQ(result->settlement_state, "complete");
  EXPECT_EQ(statuses(), (std::vector<std::string>{"uploaded", "uploaded", "uploaded"}));
  EXPECT_EQ(phases_, (std::vector<Phase>{{"settled", std::nullopt}}));

  auto held = service_->archive(kMeeting).value();
  ASSERT_EQ(held.parts.size(), 3u);
  for (const auto& p : parts()) {
    const auto& on_service = held.parts.at(static_cast<std::uint64_t>(p.part.part_number));
    EXPECT_EQ(on_service.sha256, p.part.sha256);
    EXPECT_EQ(on_service.client_instance_id, "client-a");
    EXPECT_EQ(on_service.session_epoch, 3u);
  }
  ASSERT_TRUE(held.declaration);
  EXPECT_EQ(held.declaration->final_part_number, 3u);
  EXPECT_EQ(held.declaration->total_bytes, 9600u);
  EXPECT_EQ(held.declaration->stream_id, "stream-1");
  EXPECT_EQ(archive_upload_result_json(*result),
            "{\"meetingId\":\"meeting-1\",\"uploadedPartNumbers\":[1,2,3],\"failedPartNumbers\":[],"
            "\"settlementState\":\"complete\",\"missingPartNumbers\":[],\"recoveryExpiresAt\":null}");

  // Nothing is due any more: the next run sends no part and declares again only.
  service_->server().clear_requests();
  auto again = upload();
  ASSERT_TRUE(again);
  EXPECT_EQ(archive_requests(*service_, "/upload"), 0u);
}

// The page stops the meeting first, at the meeting's revision, which moves it on; the archive's
// own declaration then follows at the revision the service reports now, and the settled audio
// turns the meeting's transcript into its minutes.
TEST_F(ArchiveTest, AMeetingStoppedFromTheWindowIsDeclaredAgainAtItsCurrentRevisionAndCompletes) {
  service_->put_meeting(minutes::testing::kAlice, kMeeting, "Design review", "recording",
                        testkit::MinutesService::time_text(std::chrono::seconds(0)));
  record_parts(2);
  auto send = [&](MeetingApiRequest request) { return run(send_meeting_request(context_, std::move(request))); };
  auto saved = send(requests::save_snapshot(
      kMeeting, kStream, 1,
      R"({"segments":[{"final":true,"sequence":"1","speaker_id":"1","text":"We ship on Friday."}],)"
      R"("speaker_map":{"1":"Alice"}})",
      "{}"));
  ASSERT_TRUE(saved) << saved.error().message;
  auto stopped = send(requests::stop_meeting(
      kMeeting, {.command_id = new_command_id(), .revision = 1, .stream_id = kStream, .artifact_sequence = 0,
                 .audio = MinutesStopAudio{2, 6400, 200}}));
  ASSERT_TRUE(stopped) << stopped.error().message;
  EXPECT_EQ(service_->meetings().at(0).status, "processing");

  auto result = upload();
  ASSERT_TRUE(result) << result.error().code << ": " << result.error().message;
  EXPECT_EQ(result->settlement_state, "complete");
  EXPECT_EQ(service_->archive(kMeeting)->stop_command_ids.size(), 2u);
  EXPECT_EQ(service_->meetings().at(0).status, "completed");
  auto detail = send(requests::meeting_detail(kMeeting));
  ASSERT_TRUE(detail) << detail.error().message;
  auto parsed = base::json::parse(*detail);
  ASSERT_TRUE(parsed);
  const base::json::Value* minutes = parsed->find("data")->find("artifacts")->find("minutes");
  ASSERT_TRUE(minutes);
  EXPECT_EQ(*minutes->find("status")->as_string(), "completed");
  const std::string content = minutes->find("content")->to_string();
  EXPECT_NE(content.find("We ship on Friday."), std::string::npos) << content;
  EXPECT_NE(content.find("\"schema_version\":\"3.0\""), std::string::npos) << content;
}

TEST_F(ArchiveTest, SettledStatesMarkThePendingPartsWithoutSendingThem) {
  struct Case {
    std::string state;
    bool settled;
  };
  const std::vector<Case> cases = {{"complete", true},   {"truncated", true}, {"abandoned", true},
                                   {"Complete", false},  {"completed", false}};
  int meeting = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    const std::string id = "meeting-s" + std::to_string(meeting++);
    ASSERT_TRUE(ledger_->upsert_capture_session(testing::capture_session(id)));
    std::string part(100, 'x');
    ASSERT_TRUE(record_archive_part(*ledger_, recording(id), id, testing::kStream, part, 3));
    service_->set_settlement_state(id, c.state);
    service_->server().clear_requests();
    auto result = upload(id);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(archive_requests(*service_, "/upload"), c.settled ? 0u : 1u);
    EXPECT_EQ(result->uploaded_part_numbers, (Numbers{1}));
    const auto stored = ledger_->meeting_parts(id).value();
    EXPECT_EQ(stored.at(0).part.status, c.settled ? "uploaded" : "pending");
    EXPECT_EQ(stored.at(0).queued, !c.settled);
    EXPECT_EQ(phases_.back().first, c.settled ? "settled" : "pending");
  }
}

// Faults on one part's requests: the part stays in the outbox (retried later or failed for good)
// and never counts as uploaded; the other parts are sent. The parts sent leave the outbox only
// when the service has settled the audio.
TEST_F(ArchiveTest, APartWhoseAnswerIsLostStaysQueuedAndIsSentAgain) {
  struct Case {
    std::string name;
    std::string route;
    testkit::Fault fault;
    bool retried;  // else failed for good
    bool settled;  // the service settled in spite of the fault
  };
  const std::vector<Case> cases = {
      {"connection cut mid-part", "upload", testkit::Fault::drop(), true, false},
      {"part held, answer lost", "upload", testkit::Fault::drop_answer(), true, false},
      {"registration answer lost", "register", testkit::Fault::drop_answer(), true, true},
      {"service error", "upload", testkit::Fault::respond(503, "{\"code\":\"UNAVAILABLE\"}"), true,
       false},
      {"acknowledgement cut on the way", "upload",
       testkit::Fault::truncated("{\"code\":\"SUCCESS\",\"da", 60), true, false},
      {"acknowledgement not JSON", "upload",
       testkit::Fault::respond(200, "{\"code\":\"SUCCESS\",\"da"), false, false},
      {"refused for good", "upload",
       testkit::Fault::respond(400, "{\"code\":\"BAD_PART\",\"message\":\"no\"}"), false, false},
  };
  int meeting = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case's retry is scheduled from now: cases before it (slow under a sanitizer) must not
    // have let a retry set from an earlier time of day come due.
    clock_.set_wall_now(std::chrono::system_clock::now());
    const std::string id = "meeting-f" + std::to_string(meeting++);
    ASSERT_TRUE(ledger_->upsert_capture_session(testing::capture_session(id)));
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(record_archive_part(*ledger_, recording(id), id, testing::kStream,
                                      std::string(64, static_cast<char>('a' + i)), 2));
    }
    service_->server().fail_route("POST", testkit::MinutesService::archive_route(c.route, 2),
                                  c.fault, 1);
    auto result = upload(id);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->uploaded_part_numbers, (Numbers{1, 3}));
    EXPECT_EQ(result->failed_part_numbers, (Numbers{2}));
    EXPECT_EQ(result->settlement_state, c.settled ? "complete" : "awaiting_parts");
    const Phase phase = c.settled ? Phase{"settled", std::nullopt}
                                  : Phase{"attention_required", "Minutes archive upload needs attention"};
    EXPECT_EQ(phases_.back(), phase);
    std::vector<std::string> got;
    const auto parts = ledger_->meeting_parts(id).value();
    for (const auto& p : parts) {
      got.push_back(p.part.status + (p.queued ? "+queued" : ""));
    }
    const std::string sent = c.settled ? "uploaded" : "pending+queued";
    EXPECT_EQ(got, (std::vector<std::string>{sent, c.retried ? "pending+queued" : "failed", sent}));
    if (!c.retried) continue;

    // The retry waits: the part is not due now, and is once its time is reset.
    auto due = ledger_->pending_uploads().value();
    EXPECT_FALSE(std::ranges::any_of(
        due, [&](const auto& r) { return r.meeting_id == id && r.part_number == 2; }));
    ASSERT_TRUE(ledger_->enqueue_upload(id, testing::kStream, 2, std::nullopt));
    service_->server().clear_requests();
    auto next = upload(id);
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_EQ(next->uploaded_part_numbers, (c.settled ? Numbers{2} : Numbers{1, 2, 3}));
    EXPECT_EQ(archive_requests(*service_, "/upload"), c.settled ? 0u : 3u);
    EXPECT_EQ(next->settlement_state, "complete");
    const auto settled = ledger_->meeting_parts(id).value();
    for (const auto& p : settled) {
      EXPECT_EQ(p.part.status, "uploaded");
      EXPECT_FALSE(p.queued);
    }
    EXPECT_EQ(service_->archive(id)->parts.at(2).bytes, std::string(64, 'b'));
  }
}

TEST_F(ArchiveTest, RetryDelaysDoubleFromTwoSecondsAndStopAtSixtyFour) {
  record_parts(1);
  service_->server().fail_route("POST", testkit::MinutesService::archive_route("upload", 1),
                                testkit::Fault::drop());
  const auto wall = std::chrono::system_clock::now();
  clock_.set_wall_now(wall);
  for (std::int64_t expected : {2, 4, 8, 16, 32, 64, 64}) {
    SCOPED_TRACE(expected);
    ASSERT_TRUE(upload());
    auto next = ledger_->connection().query_row<std::string>(
        "SELECT next_attempt_at FROM outbox WHERE meeting_id = ?1 AND part_number = 1", kMeeting);
    ASSERT_TRUE(next && *next);
    EXPECT_EQ(**next, ledger::ledger_timestamp(wall + std::chrono::seconds(expected)));
    ASSERT_TRUE(ledger_->enqueue_upload(kMeeting, testing::kStream, 1, std::nullopt));
  }
  EXPECT_EQ(ledger_->pending_uploads().value().at(0).attempts, 7);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"pending+queued"}));
}

TEST_F(ArchiveTest, APartTheRecordingLacksOrContradictsIsFailedWithItsReasonAndNotSent) {
  record_parts(3, 100);
  {
    // Part 2's bytes changed on disk, part 3's are cut off.
    std::fstream f(recording(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(150);
    f.put('!');
  }
  fs::resize_file(recording(), 250);
  auto result = upload();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->uploaded_part_numbers, (Numbers{1}));
  EXPECT_EQ(result->failed_part_numbers, (Numbers{2, 3}));
  EXPECT_EQ(statuses(), (std::vector<std::string>{"pending+queued", "failed", "failed"}));
  const auto held = service_->archive(kMeeting).value();
  EXPECT_EQ(held.parts.size(), 1u);
}

TEST_F(ArchiveTest, AnAuthorizationFailureRefreshesTheSessionOnceForThePart) {
  record_parts(2);
  service_->revoke_sessions();
  const std::size_t tickets = service_->tickets_issued();
  auto result = upload();
  // The inventory is read with the revoked token first: the run ends with its refusal.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "UNAUTHORIZED");

  // With the inventory answered, the first part meets the 401 and is sent again after a refresh.
  auto fresh = establish();
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(context_.sessions.store(*fresh));
  service_->server().fail_route("POST", testkit::MinutesService::archive_route("upload", 1),
                                testkit::Fault::respond(401, "{\"code\":\"UNAUTHORIZED\"}"), 1);
  const std::size_t before = service_->tickets_issued();
  auto second = upload();
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(service_->tickets_issued(), before + 1);
  EXPECT_GT(before, tickets) << "the test's own session";
  EXPECT_EQ(second->uploaded_part_numbers, (Numbers{1, 2}));
  EXPECT_EQ(second->settlement_state, "complete");
  EXPECT_NE(context_.sessions.session_for("wexel")->access_token, fresh->access_token);
}

TEST_F(ArchiveTest, InventoryFailuresEndTheRunAndLeaveThePartsQueued) {
  record_parts(2);
  // The first inventory unreadable or cut off: nothing else is sent.
  struct Case {
    testkit::Fault fault;
    std::string code, prefix;
  };
  const std::vector<Case> cases = {
      {testkit::Fault::respond(200, "{\"code\":\"SUCC"), "MINUTES_NATIVE_FAILURE",
       "parse Minutes audio inventory: "},
      {testkit::Fault::respond(200, "{\"code\":\"SUCCESS\",\"data\":{\"settlementState\":\"a\","
                                    "\"settlementState\":\"complete\"}}"),
       "MINUTES_NATIVE_FAILURE", "parse Minutes audio inventory: "},
      // An inventory is read whole: a settlement state that is not there is not "unsettled".
      {testkit::Fault::respond(200, "{\"code\":\"SUCCESS\",\"data\":{\"settlementRevision\":1,"
                                    "\"missingPartNumbers\":[]}}"),
       "MINUTES_NATIVE_FAILURE", "parse Minutes audio inventory: missing field `settlementState`"},
      {testkit::Fault::respond(200, "{\"code\":\"SUCCESS\",\"data\":{\"settlementState\":\"pending\","
                                    "\"missingPartNumbers\":null}}"),
       "MINUTES_NATIVE_FAILURE", "parse Minutes audio inventory: invalid type: null, expected a sequence"},
      {testkit::Fault::respond(200, "{\"code\":\"SUCCESS\",\"data\":{\"settlementState\":\"pending\","
                                    "\"workflowRevision\":null}}"),
       "MINUTES_NATIVE_FAILURE", "parse Minutes audio inventory: invalid type: null, expected u64"},
      // The array form in the record's order: revisions first, then the state.
      {testkit::Fault::respond(200, "{\"code\":\"SUCCESS\",\"data\":[\"pending\",0,0]}"),
       "MINUTES_NATIVE_FAILURE", "parse Minutes audio inventory: invalid type: string \"pending\", expected u64"},
      {testkit::Fault::respond(200, "{\"code\":\"FAIL\",\"data\":{\"settlementState\":\"pending\"}}"),
       "MINUTES_NATIVE_FAILURE",
       "inspect Minutes audio inventory: invalid Minutes audio inventory response"},
      {testkit::Fault::truncated("{\"code\":\"SUCC", 40), "MINUTES_NETWORK",
       "inspect Minutes audio inventory: "},
  };
  for (const auto& c : cases) {
    service_->server().fail_route("GET", testkit::MinutesService::archive_route("recovery"),
                                  c.fault, 1);
    auto first = upload();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().code, c.code);
    EXPECT_TRUE(first.error().message.starts_with(c.prefix)) << first.error().message << "\nnot after: " << c.prefix;
  }
  EXPECT_FALSE(service_->archive(kMeeting).has_value());
  EXPECT_TRUE(phases_.empty());

  // The declaration's inventory fails after the parts went: the run ends with its error, the
  // parts stay queued and the phase as it was. The first read passes, as the next-request fault
  // comes before the route's.
  service_->server().fail_route("GET", testkit::MinutesService::archive_route("recovery"),
                                testkit::Fault::respond(500, "{\"code\":\"BROKEN\",\"message\":\"down\"}"));
  service_->server().fail_next(testkit::Fault::delay(std::chrono::milliseconds(0)));
  auto last = upload();
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error().code, "BROKEN");
  EXPECT_EQ(service_->archive(kMeeting)->parts.size(), 2u);
  EXPECT_FALSE(service_->archive(kMeeting)->declaration);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"pending+queued", "pending+queued"}));
  EXPECT_TRUE(phases_.empty());
}

TEST_F(ArchiveTest, ReconcilingRegistersAnUnnamedTailAndRequeuesALostOutboxRow) {
  record_parts(1, 100);
  {
    std::ofstream f(recording(), std::ios::app | std::ios::binary);
    f << std::string(40, 'z');
  }
  ledger::PartRecord orphan{kMeeting, "stream-2", 1, 0, 0, 0, ledger::sha256_hex(""), 0, "pending"};
  ASSERT_TRUE(ledger_->register_part(orphan));
  auto repair = reconcile_archive_parts(*ledger_, recording(), kMeeting, testing::kStream);
  ASSERT_TRUE(repair) << repair.error().display();
  EXPECT_EQ(repair->registered_tail_part, 2);
  EXPECT_EQ(repair->requeued_parts, (std::vector<std::int64_t>{1}));
  const auto all = parts();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].part.start_byte, 100);
  EXPECT_EQ(all[1].part.end_byte, 140);
  EXPECT_EQ(all[1].part.sha256, ledger::sha256_hex(std::string(40, 'z')));
  EXPECT_TRUE(all[1].queued);
  EXPECT_TRUE(all[2].queued);
  // Reconciled, the recording takes the next part at its end.
  EXPECT_EQ(record_archive_part(*ledger_, recording(), kMeeting, testing::kStream, "abc", 1), 3);

  // A file cut shorter than its parts: the parts it lacks fail with the reason; nothing else.
  fs::resize_file(recording(), 90);
  auto cut = reconcile_archive_parts(*ledger_, recording(), kMeeting, testing::kStream);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->missing_parts, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_FALSE(cut->registered_tail_part);
}

}  // namespace
}  // namespace minutes::upload
