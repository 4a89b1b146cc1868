// The archive upload run against the stand-in when things go wrong: retries and their delays, parts
// the recording contradicts, a refused session, a failed inventory, and the parts reconciling
// finds unnamed or unqueued.
#include <gtest/gtest.h>

#include <fstream>

#include "archive_fixture.hpp"

namespace minutes::upload {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveTest;
using testing::kMeeting;
using Numbers = std::vector<std::uint32_t>;

// The answer of a request that went out and met its time limit unanswered.
base::Task<std::expected<base::http::Response, base::http::HttpError>> unanswered_in_time(
    std::string what) {
  base::http::HttpError error;
  error.kind = base::http::HttpErrorKind::Timeout;
  error.what = std::move(what);
  error.causes = {"timed out after 20000 ms"};
  error.request_sent = true;
  co_return std::unexpected(std::move(error));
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

TEST_F(ArchiveTest, AMissingRecordingEndsTheRunAndKeepsItsPartsQueued) {
  record_parts(2);
  fs::remove(recording());
  auto result = upload();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "MINUTES_NATIVE_FAILURE");
  EXPECT_EQ(result.error().message, "read Minutes recording archive: " + recording().string() +
                                        ": No such file or directory");
  EXPECT_FALSE(result.error().retryable);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"pending+queued", "pending+queued"}));
  const auto held = service_->archive(kMeeting);
  EXPECT_TRUE(!held || held->parts.empty()) << "nothing was sent";
  EXPECT_TRUE(phases_.empty());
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
      // The array form in the record's order: revisions first, then the state.
      {testkit::Fault::respond(200, "{\"code\":\"SUCCESS\",\"data\":[\"pending\",0,0]}"),
       "MINUTES_NATIVE_FAILURE", "parse Minutes audio inventory: invalid type: string \"pending\", expected u64"},
      {testkit::Fault::respond(200, "{\"code\":\"FAIL\",\"data\":{\"settlementState\":\"pending\"}}"),
       "MINUTES_NATIVE_FAILURE",
       "inspect Minutes audio inventory: invalid Minutes audio inventory response"},
      // The answer's head came: a body that breaks off is an unreadable inventory, not a lost one.
      {testkit::Fault::truncated("{\"code\":\"SUCC", 40), "MINUTES_NATIVE_FAILURE",
       "parse Minutes audio inventory: "},
      // A body that is not UTF-8 is not JSON.
      {testkit::Fault::respond(200,
                               "{\"code\":\"SUCCESS\",\"data\":{\"settlementState\":\"p\xff\"}}"),
       "MINUTES_NATIVE_FAILURE", "parse Minutes audio inventory: "},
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

TEST_F(ArchiveTest, AnUploadAnswerThatIsNotUtf8IsAnUnreadableAnswer) {
  record_parts(1);
  service_->server().fail_route(
      "POST", testkit::MinutesService::archive_route("upload", 1),
      testkit::Fault::respond(
          200, "{\"code\":\"SUCCESS\xff\",\"data\":{\"partNumber\":1,\"uploaded\":true}}"),
      1);
  auto session = context_.sessions.session_for("wexel");
  ASSERT_TRUE(session);
  auto part = ledger_->pending_uploads().value().at(0);
  auto r = run(upload_archive_part(context_, *session, kMeeting, part, std::string(3200, '\0'),
                                   std::nullopt));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "MINUTES_NATIVE_FAILURE");
  EXPECT_FALSE(r.error().retryable);
  EXPECT_TRUE(r.error().message.starts_with("parse Minutes audio part upload: "))
      << r.error().message;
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

// Every key of an inventory may be absent or null: the revisions read as 0 and no part is missing;
// the run goes on from it.
TEST_F(ArchiveTest, AnInventoryWithoutItsKeysReadsAsItsDefaults) {
  record_parts(2);
  for (const char* data : {R"({})", R"({"settlementState":null,"workflowRevision":null,"settlementRevision":null,)"
                                    R"("missingPartNumbers":null,"recoveryExpiresAt":null})"}) {
    SCOPED_TRACE(data);
    service_->server().fail_route("GET", testkit::MinutesService::archive_route("recovery"),
                                  testkit::Fault::respond(200, std::string(R"({"code":"SUCCESS","data":)") + data + "}"),
                                  1);
    auto result = upload();
    ASSERT_TRUE(result) << result.error().code << ": " << result.error().message;
    EXPECT_EQ(result->settlement_state, "complete");
  }
}

// The part registration is answered by its status alone: a body that breaks off after a 2xx head
// still registers the part.
TEST_F(ArchiveTest, ARegistrationWhoseBodyBreaksOffAfterItsHeadCounts) {
  record_parts(1);
  service_->server().fail_route("POST", testkit::MinutesService::archive_route("register", 1),
                                testkit::Fault::truncated("{\"code\":\"SUCC", 60), 1);
  auto result = upload();
  ASSERT_TRUE(result) << result.error().code << ": " << result.error().message;
  EXPECT_EQ(result->uploaded_part_numbers, (Numbers{1}));
  EXPECT_TRUE(result->failed_part_numbers.empty());
}

// Every run declares with a command id of its own and reads the inventory before it does: a
// declaration that went out and met its time limit unanswered is a network failure to try again,
// not an outcome a retry with the same id would settle.
TEST_F(ArchiveTest, ADeclarationUnansweredInTimeIsANetworkFailure) {
  record_parts(1);
  auto send = context_.send_minutes_request;
  context_.send_minutes_request = [send](base::http::Request request) {
    if (request.method == "POST" && request.url.ends_with("/stop")) {
      return unanswered_in_time("POST " + request.url);
    }
    return send(std::move(request));
  };
  auto result = upload();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "MINUTES_NETWORK");
  EXPECT_TRUE(result.error().retryable);
  EXPECT_TRUE(result.error().message.starts_with("submit recovered Minutes audio declaration: "))
      << result.error().message;
  EXPECT_EQ(statuses(), (std::vector<std::string>{"pending+queued"}));
}

}  // namespace
}  // namespace minutes::upload
