// How an upload run against the minutes service stand-in ends: chunks already done are not read
// again, the analysis is followed on the virtual clock for at most 180 seconds, a forgotten draft
// ends it quietly, a cancellation is answered, and a run needs a session with files.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/runtime/clock.hpp"
#include "testkit/fault_plan.hpp"
#include "upload_run_fixture.hpp"
#include "eventually.hpp"

namespace minutes::upload {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using minutes::testing::eventually;
using testing::kOwner;
using testing::ProgressLog;
using testing::UploadRunTest;
using testkit::Fault;

constexpr std::uint64_t kThreeChunks = 2 * kChunkBytes + 1;

TEST_F(UploadRunTest, CompletedChunksAreNotReadAgain) {
  const fs::path path = pick(kChunkBytes + 1);
  service_->server().fail_route("POST", ".*/files/[^/]+/complete", Fault::respond(500, ""), 1);
  auto first = upload();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->files[0].error_code, "INTERNAL_ERROR");
  // The service holds the whole file, so the local bytes are not compared again.
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.put('\x01');
  }
  auto second = upload();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->files[0].status, "ready");
  EXPECT_EQ(requests_to("POST", "/upload/chunks/complete"), 1u);
}

TEST_F(UploadRunTest, AnEmptyRecordedSizeSendsNoChunk) {
  pick(10);
  auto session = stored();
  session.files[0].size_bytes = 0;
  ASSERT_TRUE(save_session(minutes_, session));
  fs::resize_file(session.files[0].local_path, 0);
  auto done = upload();
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(requests_to("POST", "/upload/chunks/1"), 0u);
  auto finish = service_->server().requests();
  auto it = std::ranges::find_if(finish, [](const auto& r) { return r.path.ends_with("/chunks/complete"); });
  ASSERT_NE(it, finish.end());
  EXPECT_EQ(it->body, R"({"partCount":0,"totalBytes":0})");
}

TEST_F(UploadRunTest, TheAnalysisIsFollowedEveryTwoSecondsForAtMostThreeMinutes) {
  pick(10);
  service_->set_analysis(3);
  ProgressLog log;
  auto running = std::async(std::launch::async, [&] { return upload(&log); });
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 1 || running.wait_for(0s) == std::future_status::ready; }));
    if (running.wait_for(0s) == std::future_status::ready) break;
    EXPECT_EQ(*clock_.next_deadline() - clock_.monotonic_now(), base::Clock::Duration(2s));
    clock_.advance(2s);
    ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 0; }));
  }
  auto session = running.get();
  ASSERT_TRUE(session) << session.error().message;
  EXPECT_EQ(session->files[0].status, "ready");
  EXPECT_EQ(log.all().back().phase, "ready");

  fs::remove_all(minutes_);
  pick(10, "slow.wav");
  service_->set_analysis(1'000'000);
  service_->server().clear_requests();
  auto slow = std::async(std::launch::async, [&] { return upload(); });
  while (slow.wait_for(0s) != std::future_status::ready) {
    if (clock_.sleepers() == 1) clock_.advance(2s);
    std::this_thread::sleep_for(1ms);
  }
  auto given_up = slow.get();
  ASSERT_TRUE(given_up);
  EXPECT_EQ(given_up->files[0].status, "analyzing");
  // The draft is read only while following the analysis: at 0, 2, ..., 180 seconds.
  EXPECT_EQ(requests_to("GET", given_up->draft_id.value()), 91u);
}

TEST_F(UploadRunTest, ADraftTheServiceForgotEndsTheFollowingQuietly) {
  pick(10);
  service_->set_analysis(5);
  auto running = std::async(std::launch::async, [&] { return upload(); });
  ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 1; }));
  service_->expire_draft(service_->drafts().at(0).draft_id);
  clock_.advance(2s);
  auto followed = running.get();
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->files[0].status, "analyzing");

  // A file in analysis is not sent again: the run goes straight to following the draft, whose
  // failed read ends it with the session as it stands.
  service_->server().clear_requests();
  auto again = upload();
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->files[0].status, "analyzing");
  EXPECT_EQ(service_->server().requests().size(), 1u);
  EXPECT_EQ(requests_to("GET", again->draft_id.value()), 1u);
}

TEST_F(UploadRunTest, ACancelledRunAnswersTheSessionAsLastSaved) {
  pick(kThreeChunks);
  auto release = std::make_shared<testkit::StopSignal>();
  service_->server().fail_route("POST", testkit::MinutesService::chunk_route(2),
                                Fault::hold_until(release), 1);
  OfflineDraftClient c = client();
  auto guarded = [&] {
    return run(run_upload_guarded(minutes_, kOwner, c, {}, UploadRunOptions{.clock = &clock_}));
  };
  auto running = std::async(std::launch::async, guarded);
  ASSERT_TRUE(eventually([&] { return requests_to("POST", "/upload/chunks/2") == 1; }));
  request_upload_cancellation();
  auto cancelled = running.get();
  ASSERT_TRUE(cancelled) << cancelled.error().message;
  EXPECT_EQ(cancelled->files[0].status, "uploading");
  release->raise();

  // The next run goes on from chunk 2, and was not cancelled by the old request.
  clear_pending_upload_cancellation();
  auto resumed = guarded();
  ASSERT_TRUE(resumed) << resumed.error().message;
  EXPECT_EQ(resumed->files[0].status, "ready");
  EXPECT_EQ(requests_to("POST", "/upload/chunks/1"), 1u);

  // A session cleared while the run waits: the stopped run writes nothing back.
  fs::remove_all(minutes_);
  pick(kThreeChunks, "cleared.wav");
  auto hold = std::make_shared<testkit::StopSignal>();
  service_->server().clear_requests();
  service_->server().fail_route("POST", testkit::MinutesService::chunk_route(2),
                                Fault::hold_until(hold), 1);
  auto waiting = std::async(std::launch::async, guarded);
  ASSERT_TRUE(eventually([&] { return requests_to("POST", "/upload/chunks/2") == 1; }));
  ASSERT_TRUE(remove_session_file(minutes_));
  request_upload_cancellation();
  auto cleared = waiting.get();
  hold->raise();
  EXPECT_FALSE(fs::exists(minutes_ / kSessionFileName));
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().code, "MINUTES_INVALID_STATE");
  EXPECT_EQ(cleared.error().message, "上传会话已被清理");
}

// The run sees the cancellation itself, before the signal's side of the race is woken: the answer
// is still what is stored, not what the stopped run held in memory.
TEST_F(UploadRunTest, ARunThatStopsOnTheCancellationItselfAnswersWhatIsStored) {
  const fs::path path = pick(kThreeChunks);
  OfflineDraftClient c = client();
  bool cut = false;
  AudioUploadProgressSink sink = [&](const AudioUploadProgress& p) {
    if (cut || p.phase != "uploading" || p.uploaded_bytes == 0) return;
    cut = true;
    // After the first chunk: the session is cleared and the run cancelled, and the next chunk
    // cannot be read, so the run ends without waiting on the service.
    ASSERT_TRUE(remove_session_file(minutes_));
    request_upload_cancellation();
    fs::resize_file(path, 1);
  };
  auto cleared =
      run(run_upload_guarded(minutes_, kOwner, c, sink, UploadRunOptions{.clock = &clock_}));
  clear_pending_upload_cancellation();
  ASSERT_TRUE(cut);
  EXPECT_FALSE(fs::exists(minutes_ / kSessionFileName));
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().code, "MINUTES_INVALID_STATE");
  EXPECT_EQ(cleared.error().message, "上传会话已被清理");
}

// A cancellation pending when the run starts: whatever the routine would have answered, the
// answer is what is stored.
TEST_F(UploadRunTest, ARunCancelledFromItsStartAnswersWhatIsStored) {
  OfflineDraftClient c = client();
  auto guarded = [&] {
    return run(run_upload_guarded(minutes_, kOwner, c, {}, UploadRunOptions{.clock = &clock_}));
  };
  request_upload_cancellation();
  auto none = guarded();
  clear_pending_upload_cancellation();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, "MINUTES_INVALID_STATE");
  EXPECT_EQ(none.error().message, "上传会话已被清理");
  EXPECT_TRUE(service_->server().requests().empty());
}

TEST_F(UploadRunTest, ARunNeedsASessionWithFiles) {
  auto none = upload();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "没有待上传的音频会话");
}

}  // namespace
}  // namespace minutes::upload
