// The archive upload run against the stand-in: what reaches the service, what the ledger records
// of each outcome, and the phase the run leaves. Its failures are in archive_upload_failure_test.cpp.
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "archive_fixture.hpp"
#include "eventually.hpp"
#include "minutes/archive/archive_transfers.hpp"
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

TEST(ArchiveDecisionsTest, TheDeclarationIsSentOnlyWhenKnownAndNotSettled) {
  struct Case {
    bool known;
    std::optional<std::string> state;
    bool submit;
  };
  for (const auto& c : std::vector<Case>{{true, std::nullopt, true},
                                         {true, "pending", true},
                                         {true, "complete", false},
                                         {true, "truncated", false},
                                         {true, "abandoned", false},
                                         {false, std::nullopt, false},
                                         {false, "pending", false}}) {
    EXPECT_EQ(should_submit_audio_declaration(c.known, c.state), c.submit)
        << c.known << " " << c.state.value_or("(none)");
  }
}

TEST(ArchiveDecisionsTest, APartTravelsAsBase64WithItsLengthAndType) {
  EXPECT_EQ(minutes_audio_part_proxy_payload(""),
            R"({"audioBase64":"","byteLength":0,"contentType":"audio/wav"})");
  EXPECT_EQ(minutes_audio_part_proxy_payload("abc"),
            R"({"audioBase64":"YWJj","byteLength":3,"contentType":"audio/wav"})");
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

// The run holds the meeting's archive transfer lock, the process-wide one every other user of
// the archive (the recovery of the meeting's audio, say) takes as well, for as long as it sends.
TEST_F(ArchiveTest, TheRunHoldsTheMeetingsSharedArchiveTransferLockWhileItSends) {
  record_parts(1);
  auto release = std::make_shared<testkit::StopSignal>();
  service_->server().fail_route("POST", testkit::MinutesService::archive_route("upload", 1),
                                testkit::Fault::hold_until(release), 1);
  auto running = std::async(std::launch::async, [&] { return upload(); });
  ASSERT_TRUE(minutes::testing::eventually([&] { return archive_requests(*service_, "/upload") == 1; }));
  auto shared = archive_transfer::ArchiveTransfers::for_meeting("wexel", testing::alice_subject(),
                                                                "ws-1", kMeeting);
  EXPECT_FALSE(shared->try_lock().has_value());
  release->raise();
  auto result = running.get();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->uploaded_part_numbers, (Numbers{1}));
  EXPECT_TRUE(shared->try_lock().has_value());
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

// A recovery offers the whole recording again; the parts the ledger had seen through to the
// service, unchanged and not missing in the inventory read before it, are not sent twice. A part
// the rebuild added is.
TEST_F(ArchiveTest, ARecoveryReRegistersOnlyWhatTheServiceLacks) {
  record_parts(2);
  ASSERT_TRUE(upload());
  ASSERT_EQ(statuses(), (std::vector<std::string>{"uploaded", "uploaded"}));
  service_->set_settlement_state(kMeeting, "awaiting_parts");
  service_->server().clear_requests();
  int recoveries = 0;
  auto context = archive_context();
  context.recover_local_archive = [&](MinutesNativeSession, fs::path, std::string meeting)
      -> base::Task<SessionResult<void>> {
    ++recoveries;
    const auto stored = ledger_->meeting_parts(meeting).value();
    for (auto p : stored) {
      p.part.status = "pending";
      EXPECT_TRUE(ledger_->register_part(p.part));
      EXPECT_TRUE(ledger_->enqueue_upload(meeting, p.part.stream_id, p.part.part_number, std::nullopt));
    }
    EXPECT_TRUE(record_archive_part(*ledger_, recording(), meeting, kStream, std::string(3200, 'r'), 100));
    co_return SessionResult<void>{};
  };
  auto result = run(upload_pending_archives_for_meeting(context, kMeeting));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(recoveries, 1);
  EXPECT_EQ(archive_requests(*service_, "/upload"), 1u);
  EXPECT_EQ(result->uploaded_part_numbers, (Numbers{3}));
  const auto stored = parts();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].part.status, "uploaded");
  EXPECT_FALSE(stored[0].queued);
  EXPECT_EQ(stored[1].part.status, "uploaded");
  EXPECT_FALSE(stored[1].queued);
  EXPECT_EQ(service_->archive(kMeeting)->parts.at(3).bytes, std::string(3200, 'r'));
}

}  // namespace
}  // namespace minutes::upload
