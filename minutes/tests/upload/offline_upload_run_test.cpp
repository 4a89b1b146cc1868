// The upload run against the minutes service stand-in: files go up in chunks and end in analysis,
// a run cut off anywhere resumes from the last chunk the service acknowledged with the same
// command ids, revision conflicts are retried twice, and the analysis is followed on the virtual
// clock for at most 180 seconds.
#include "minutes/upload/offline_upload_run.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/runtime/clock.hpp"
#include "testkit/fault_plan.hpp"
#include "upload_fixture.hpp"
#include "eventually.hpp"

namespace minutes::upload {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using minutes::testing::eventually;
using testing::kOwner;
using testing::ProgressLog;
using testkit::Fault;

constexpr std::uint64_t kThreeChunks = 2 * kChunkBytes + 1;


class UploadRunTest : public testing::UploadTest {
 protected:
  void SetUp() override {
    UploadTest::SetUp();
    start_service();
  }

  // A session of one file of `size` bytes.
  fs::path pick(std::uint64_t size, const std::string& name = "talk.wav") {
    fs::path path = audio(name, size);
    auto session = add_files(minutes_, kOwner, {path.string()});
    EXPECT_TRUE(session) << session.error().message;
    return path;
  }
  SessionResult<AudioUploadSession> upload(ProgressLog* log = nullptr) {
    OfflineDraftClient c = client();
    return run(run_upload(minutes_, kOwner, c, log ? log->sink() : AudioUploadProgressSink{},
                          UploadRunOptions{.clock = &clock_}));
  }
  AudioUploadSession stored() { return load_session(minutes_, kOwner).value().value(); }
  std::size_t requests_to(std::string_view method, std::string_view path_end) {
    std::size_t n = 0;
    for (const auto& r : service_->server().requests()) {
      if (r.method == method && r.path.ends_with(path_end)) ++n;
    }
    return n;
  }
  std::string uploaded_bytes(const AudioUploadSession& s) {
    return service_->assembled(*s.draft_id, *s.files.at(0).file_id).value_or("");
  }

  base::VirtualClock clock_;
};

TEST_F(UploadRunTest, AFileGoesUpInChunksAndEndsReady) {
  const fs::path path = pick(kThreeChunks);
  ProgressLog log;
  auto session = upload(&log);
  ASSERT_TRUE(session) << session.error().message;
  const AudioUploadFile& f = session->files.at(0);
  EXPECT_EQ(f.status, "ready");
  EXPECT_EQ(session->status, "ready");
  EXPECT_EQ(uploaded_bytes(*session), contents(path));
  EXPECT_EQ(session->draft_revision, 3);  // created 1, file added 2, completed 3
  EXPECT_EQ(base::json::to_json(stored()), base::json::to_json(*session));

  std::vector<std::pair<std::string, std::uint64_t>> phases;
  for (const auto& p : log.all()) {
    EXPECT_EQ(p.total_bytes, kThreeChunks);
    EXPECT_EQ(p.draft_id, session->draft_id);
    phases.emplace_back(p.phase, p.uploaded_bytes);
  }
  EXPECT_EQ(phases, (std::vector<std::pair<std::string, std::uint64_t>>{
                        {"adding", 0},
                        {"uploading", 0},
                        {"uploading", kChunkBytes},
                        {"uploading", 2 * kChunkBytes},
                        {"uploading", kThreeChunks},
                        {"analyzing", kThreeChunks},
                        {"ready", kThreeChunks}}));
  EXPECT_EQ(requests_to("POST", "/upload/chunks/complete"), 1u);
  EXPECT_EQ(service_->repeated_chunks(), 0u);

  // A ready file is left alone: the draft is read, nothing is sent.
  service_->server().clear_requests();
  ASSERT_TRUE(upload());
  EXPECT_EQ(requests_to("POST", ""), 0u);
  EXPECT_EQ(service_->server().request_count(), 1u);
}

TEST_F(UploadRunTest, AnInterruptedChunkIsNeverCountedAndTheNextRunResumesAfterTheLastAcknowledged) {
  struct Case {
    const char* name;
    Fault fault;
    std::string code;
  };
  for (const Case& c : std::vector<Case>{
           {"dropped before the answer", Fault::drop(), "MINUTES_NETWORK"},
           {"stored, answer lost", Fault::drop_answer(), "MINUTES_NETWORK"},
           {"server error", Fault::respond(503, "<html>busy</html>", "text/html"), "INTERNAL_ERROR"},
           {"refused", Fault::respond(413, R"({"code":"CHUNK_TOO_LARGE"})"), "CHUNK_TOO_LARGE"},
           {"oversized answer", Fault::huge(4 * kMaxAnswerBytes), "MINUTES_NATIVE_FAILURE"},
           {"truncated answer", Fault::truncated(R"({"code":)", 5000), "MINUTES_NETWORK"},
       }) {
    SCOPED_TRACE(c.name);
    fs::remove_all(minutes_);
    const fs::path path = pick(kThreeChunks, std::string("f-") + std::to_string(c.code.size()) + ".wav");
    service_->server().clear_requests();
    service_->server().fail_route("POST", testkit::MinutesService::chunk_route(2), c.fault, 1);
    ProgressLog log;
    auto first = upload(&log);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->files[0].status, "failed");
    EXPECT_EQ(first->files[0].error_code, c.code);
    EXPECT_EQ(stored().files[0].status, "failed");
    std::uint64_t most = 0;
    for (const auto& p : log.all()) most = std::max(most, p.uploaded_bytes);
    EXPECT_EQ(most, kChunkBytes) << "chunk 2 was counted without the service's answer";
    EXPECT_EQ(log.all().back().phase, "failed");
    EXPECT_EQ(log.all().back().error_code, c.code);

    const std::size_t chunk_one = requests_to("POST", "/upload/chunks/1");
    auto second = upload();
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(second->files[0].status, "ready");
    EXPECT_EQ(uploaded_bytes(*second), contents(path));
    EXPECT_EQ(requests_to("POST", "/upload/chunks/1"), chunk_one) << "chunk 1 was sent again";
    EXPECT_EQ(service_->repeated_chunks(), 0u);
    EXPECT_EQ(requests_to("POST", "/files"), 1u) << "the file was added twice";
  }
}

TEST_F(UploadRunTest, AChunkIsAcknowledgedOnlyOnceTheServiceAnswered) {
  pick(kThreeChunks);
  auto release = std::make_shared<testkit::StopSignal>();
  service_->server().fail_route("POST", testkit::MinutesService::chunk_route(2),
                                Fault::hold_until(release), 1);
  ProgressLog log;
  auto running = std::async(std::launch::async, [&] { return upload(&log); });
  ASSERT_TRUE(eventually([&] { return requests_to("POST", "/upload/chunks/2") == 1; }));
  for (const auto& p : log.all()) EXPECT_LE(p.uploaded_bytes, kChunkBytes);
  EXPECT_EQ(stored().files[0].status, "uploading");
  release->raise();
  auto session = running.get();
  ASSERT_TRUE(session) << session.error().message;
  EXPECT_EQ(session->files[0].status, "ready");
}

TEST_F(UploadRunTest, ALostAddAnswerIsRepeatedWithTheSameCommandId) {
  pick(10);
  service_->server().fail_route("POST", ".*/files", Fault::drop_answer(), 1);
  auto first = upload();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->files[0].status, "failed");
  EXPECT_EQ(first->files[0].file_id, std::nullopt);
  auto second = upload();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->files[0].status, "ready");
  std::vector<std::string> adds;
  for (const auto& r : service_->server().requests()) {
    if (r.method == "POST" && r.path.ends_with("/files")) {
      adds.push_back(*base::json::parse(r.body)->find("commandId")->as_string());
    }
  }
  ASSERT_EQ(adds.size(), 2u);
  EXPECT_EQ(adds[0], adds[1]);
  EXPECT_EQ(service_->drafts().at(0).files.size(), 1u);
  EXPECT_EQ(service_->drafts().size(), 1u);
}

TEST_F(UploadRunTest, RevisionConflictsAreRefreshedTwiceThenReturned) {
  pick(10);
  service_->server().fail_route("POST", ".*/files", Fault::respond(409, R"({"code":"STALE"})"), 1);
  auto healed = upload();
  ASSERT_TRUE(healed);
  EXPECT_EQ(healed->files[0].status, "ready");
  EXPECT_EQ(requests_to("POST", "/files"), 2u);
  // The read before the uploads, and the one refresh.
  EXPECT_EQ(requests_to("GET", healed->draft_id.value()), 2u);

  fs::remove_all(minutes_);
  pick(10, "second.wav");
  service_->server().clear_requests();
  service_->server().fail_route("POST", ".*/files",
                                Fault::respond(409, R"({"code":"X","retryable":false})"), 3);
  auto refused = upload();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->files[0].status, "failed");
  EXPECT_EQ(refused->files[0].error_code, "X");
  EXPECT_EQ(requests_to("POST", "/files"), 3u);
  EXPECT_EQ(requests_to("GET", refused->draft_id.value()), 3u);

  // A draft another client moved on is adopted before the first request.
  fs::remove_all(minutes_);
  pick(10, "third.wav");
  {
    OfflineDraftClient c = client();
    auto session = stored();
    auto draft = run(c.create_draft(ensure_command_id(session.create_command_id)));
    ASSERT_TRUE(draft);
    session.draft_id = draft->draft_id;
    session.draft_revision = draft->revision;
    ASSERT_TRUE(save_session(minutes_, session));
    service_->bump_revision(draft->draft_id);
  }
  service_->server().clear_requests();
  auto adopted = upload();
  ASSERT_TRUE(adopted);
  EXPECT_EQ(adopted->files[0].status, "ready");
  EXPECT_EQ(requests_to("POST", "/files"), 1u);
}

TEST_F(UploadRunTest, ALocalFileThatChangedIsRefusedBeforeItsBytesGoOut) {
  const fs::path path = pick(kThreeChunks);
  service_->server().fail_route("POST", testkit::MinutesService::chunk_route(2), Fault::drop(), 1);
  ASSERT_TRUE(upload());
  // Same length, other bytes: the chunk the service holds no longer matches.
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.put('\x5a');
  }
  service_->server().clear_requests();
  auto mismatch = upload();
  ASSERT_TRUE(mismatch);
  EXPECT_EQ(mismatch->files[0].error_code, "MINUTES_INVALID_ARGUMENT");
  EXPECT_EQ(requests_to("POST", "/upload/chunks/2"), 0u);

  // Another length fails before any request.
  {
    std::ofstream(path, std::ios::app | std::ios::binary) << 'x';
  }
  service_->server().clear_requests();
  auto session = stored();
  OfflineDraftClient c = client();
  auto grown = run(upload_file(minutes_, session, c, session.files[0].client_file_id, {}));
  ASSERT_FALSE(grown);
  EXPECT_EQ(grown.error().message, "本地文件已在选择后发生变化：talk.wav");
  EXPECT_EQ(service_->server().request_count(), 0u);

  session.files[0].status = "failed";
  fs::resize_file(path, kThreeChunks);
  auto reopened = run(upload_file(minutes_, session, c, session.files[0].client_file_id, {}));
  ASSERT_FALSE(reopened);
  EXPECT_EQ(reopened.error().message, "本地音频与已上传分片不一致：" + fs::canonical(path).string());
}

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
  // One read before the uploads, then one at 0, 2, ..., 180 seconds.
  EXPECT_EQ(requests_to("GET", given_up->draft_id.value()), 92u);
}

TEST_F(UploadRunTest, ADraftTheServiceForgotIsReportedBeforeTheUploadsButEndsTheFollowingQuietly) {
  pick(10);
  service_->set_analysis(5);
  auto running = std::async(std::launch::async, [&] { return upload(); });
  ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 1; }));
  service_->expire_draft(service_->drafts().at(0).draft_id);
  clock_.advance(2s);
  auto followed = running.get();
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->files[0].status, "analyzing");

  auto expired = upload();
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().code, "OFFLINE_UPLOAD_SESSION_EXPIRED");
  EXPECT_EQ(expired.error().message, "上传会话已过期，请重新选择音频");
  EXPECT_FALSE(expired.error().retryable);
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

TEST_F(UploadRunTest, ARunNeedsASessionWithFiles) {
  auto none = upload();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "没有待上传的音频会话");
}

}  // namespace
}  // namespace minutes::upload
