// The upload run against the minutes service stand-in: files go up in chunks, a run cut off
// anywhere resumes from the last chunk the service acknowledged with the same command ids, and
// revision conflicts are retried twice. How a run ends is in offline_upload_run_end_test.cpp.
#include <gtest/gtest.h>

#include <future>

#include "base/runtime/clock.hpp"
#include "testkit/fault_plan.hpp"
#include "upload_run_fixture.hpp"
#include "eventually.hpp"

namespace minutes::upload {
namespace {

namespace fs = std::filesystem;
using minutes::testing::eventually;
using testing::ProgressLog;
using testing::UploadRunTest;
using testkit::Fault;

// One byte past two full chunks is the smallest size that takes three chunks, so the last chunk is
// a single byte and a wrong boundary or total shows at once.
constexpr std::uint64_t kThreeChunks = 2 * kChunkBytes + 1;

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
  // Both sides go through JSON, so the comparison covers the serialized form of the whole session:
  // what the run returns must already be on disk.
  EXPECT_EQ(base::json::to_json(stored()), base::json::to_json(*session));

  // Phase and byte count are kept as ordered pairs, so the comparison below fails on a missing,
  // repeated or reordered report. The count rises by kChunkBytes twice and then by 1, and stays at
  // the full size through the last two phases.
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

  // A ready file is left alone: nothing is sent and the draft is not read.
  service_->server().clear_requests();
  ASSERT_TRUE(upload());
  EXPECT_EQ(requests_to("POST", ""), 0u);
  EXPECT_EQ(service_->server().request_count(), 0u);
}

TEST_F(UploadRunTest, AnInterruptedChunkIsNeverCountedAndTheNextRunResumesAfterTheLastAcknowledged) {
  struct Case {
    const char* name;
    Fault fault;
    // The code expected on the file. The run itself still succeeds and returns a session whose
    // file is marked failed.
    std::string code;
  };
  for (const Case& c : std::vector<Case>{
           {"dropped before the answer", Fault::drop(), "MINUTES_NETWORK"},
           {"stored, answer lost", Fault::drop_answer(), "MINUTES_NETWORK"},
           {"server error", Fault::respond(503, "<html>busy</html>", "text/html"), "INTERNAL_ERROR"},
           {"refused", Fault::respond(413, R"({"code":"CHUNK_TOO_LARGE"})"), "CHUNK_TOO_LARGE"},
           {"oversized answer", Fault::huge(4 * kMaxAnswerBytes), "MINUTES_NATIVE_FAILURE"},
           // A refusal whose body breaks off is its status (a 2xx head is the chunk taken).
           {"refusal cut off", Fault::stalled(503, "<html>bu", 5000), "INTERNAL_ERROR"},
       }) {
    SCOPED_TRACE(c.name);
    // A fault that carries a release signal gets it raised beforehand, because nothing later in
    // the loop would raise it.
    if (c.fault.release) c.fault.release->raise();
    fs::remove_all(minutes_);
    // Names can repeat between cases: MINUTES_NETWORK and CHUNK_TOO_LARGE both have 15 characters
    // and give f-15.wav. That works because the earlier session is removed first.
    const fs::path path = pick(kThreeChunks, std::string("f-") + std::to_string(c.code.size()) + ".wav");
    service_->server().clear_requests();
    // The count of 1 spends the fault on the first run, so the second run meets a service that
    // answers normally.
    service_->server().fail_route("POST", testkit::MinutesService::chunk_route(2), c.fault, 1);
    ProgressLog log;
    auto first = upload(&log);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->files[0].status, "failed");
    EXPECT_EQ(first->files[0].error_code, c.code);
    EXPECT_EQ(stored().files[0].status, "failed");
    // The highest count ever reported must be exactly one chunk: less would lose the acknowledged
    // chunk 1, more would count chunk 2 on the strength of having sent it. This holds even in the
    // case where the service did store chunk 2.
    std::uint64_t most = 0;
    for (const auto& p : log.all()) most = std::max(most, p.uploaded_bytes);
    EXPECT_EQ(most, kChunkBytes) << "chunk 2 was counted without the service's answer";
    EXPECT_EQ(log.all().back().phase, "failed");
    EXPECT_EQ(log.all().back().error_code, c.code);

    // Taken between the runs, so the later comparison shows that the second run added no request
    // for chunk 1.
    const std::size_t chunk_one = requests_to("POST", "/upload/chunks/1");
    auto second = upload();
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(second->files[0].status, "ready");
    EXPECT_EQ(uploaded_bytes(*second), contents(path));
    EXPECT_EQ(requests_to("POST", "/upload/chunks/1"), chunk_one) << "chunk 1 was sent again";
    EXPECT_EQ(service_->repeated_chunks(), 0u);
    // The request log was last cleared before the first run, so this 1 covers both runs: the
    // resumed run reuses the file it added before.
    EXPECT_EQ(requests_to("POST", "/files"), 1u) << "the file was added twice";
  }
}

TEST_F(UploadRunTest, AChunkIsAcknowledgedOnlyOnceTheServiceAnswered) {
  pick(kThreeChunks);
  auto release = std::make_shared<testkit::StopSignal>();
  service_->server().fail_route("POST", testkit::MinutesService::chunk_route(2),
                                Fault::hold_until(release), 1);
  ProgressLog log;
  // The answer to chunk 2 is held until the signal is raised, so the run needs its own thread;
  // called directly, it would block the test before the raise.
  auto running = std::async(std::launch::async, [&] { return upload(&log); });
  // The checks below mean something only while chunk 2 is sent and unanswered, so the test first
  // waits for that request to arrive.
  ASSERT_TRUE(eventually([&] { return requests_to("POST", "/upload/chunks/2") == 1; }));
  for (const auto& p : log.all()) EXPECT_LE(p.uploaded_bytes, kChunkBytes);
  EXPECT_EQ(stored().files[0].status, "uploading");
  // This must come before running.get(), which would otherwise wait for an answer that is still
  // being held.
  release->raise();
  auto session = running.get();
  ASSERT_TRUE(session) << session.error().message;
  EXPECT_EQ(session->files[0].status, "ready");
}

TEST_F(UploadRunTest, ALostAddAnswerIsRepeatedWithTheSameCommandId) {
  pick(10);
  // The service carries out the add but the client never hears of it, so the client cannot tell
  // this from an add that was never received.
  service_->server().fail_route("POST", ".*/files", Fault::drop_answer(), 1);
  auto first = upload();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->files[0].status, "failed");
  // Without a file id the second run has nothing to resume and must send the add again.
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
  // Two requests but one file in one draft: the repeated command id lets the service treat the
  // second add as the first.
  ASSERT_EQ(adds.size(), 2u);
  EXPECT_EQ(adds[0], adds[1]);
  EXPECT_EQ(service_->drafts().at(0).files.size(), 1u);
  EXPECT_EQ(service_->drafts().size(), 1u);
}

TEST_F(UploadRunTest, RevisionConflictsAreRefreshedTwiceThenReturned) {
  pick(10);
  // One conflict costs one extra add and one draft read: POST, 409, GET, POST.
  service_->server().fail_route("POST", ".*/files", Fault::respond(409, R"({"code":"STALE"})"), 1);
  auto healed = upload();
  ASSERT_TRUE(healed);
  EXPECT_EQ(healed->files[0].status, "ready");
  EXPECT_EQ(requests_to("POST", "/files"), 2u);
  // The one refresh: nothing reads the draft before the uploads.
  EXPECT_EQ(requests_to("GET", healed->draft_id.value()), 1u);

  fs::remove_all(minutes_);
  pick(10, "second.wav");
  service_->server().clear_requests();
  // Three conflicts use up the first try and both retries, giving 3 adds and 2 reads, and the last
  // refusal's code lands on the file. The body says it is not retryable, yet the retries still
  // happen, so that flag does not stop them for a 409.
  service_->server().fail_route("POST", ".*/files",
                                Fault::respond(409, R"({"code":"X","retryable":false})"), 3);
  auto refused = upload();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->files[0].status, "failed");
  EXPECT_EQ(refused->files[0].error_code, "X");
  EXPECT_EQ(requests_to("POST", "/files"), 3u);
  EXPECT_EQ(requests_to("GET", refused->draft_id.value()), 2u);

  // A draft another client moved on is met by the first request and refreshed once.
  fs::remove_all(minutes_);
  pick(10, "third.wav");
  {
    OfflineDraftClient c = client();
    auto session = stored();
    auto draft = run(c.create_draft(ensure_command_id(session.create_command_id)));
    ASSERT_TRUE(draft);
    // The draft is set up by hand. The session keeps the revision from its creation, and the bump
    // afterwards leaves that stored revision behind the service's.
    session.draft_id = draft->draft_id;
    session.draft_revision = draft->revision;
    ASSERT_TRUE(save_session(minutes_, session));
    service_->bump_revision(draft->draft_id);
  }
  service_->server().clear_requests();
  auto adopted = upload();
  ASSERT_TRUE(adopted);
  EXPECT_EQ(adopted->files[0].status, "ready");
  EXPECT_EQ(requests_to("POST", "/files"), 2u);
  EXPECT_EQ(requests_to("GET", adopted->draft_id.value()), 1u);
}

TEST_F(UploadRunTest, ALocalFileThatChangedIsRefusedBeforeItsBytesGoOut) {
  const fs::path path = pick(kThreeChunks);
  service_->server().fail_route("POST", testkit::MinutesService::chunk_route(2), Fault::drop(), 1);
  ASSERT_TRUE(upload());
  // Same length, other bytes: the chunk the service holds no longer matches.
  {
    // Opening for both in and out keeps the existing contents, so put overwrites only the first
    // byte, which lies in chunk 1, and the length stays the same.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.put('\x5a');
  }
  service_->server().clear_requests();
  auto mismatch = upload();
  ASSERT_TRUE(mismatch);
  EXPECT_EQ(mismatch->files[0].error_code, "MINUTES_INVALID_ARGUMENT");
  // The mismatch in chunk 1 is found before the next chunk goes out.
  EXPECT_EQ(requests_to("POST", "/upload/chunks/2"), 0u);

  // Another length fails before any request.
  {
    std::ofstream(path, std::ios::app | std::ios::binary) << 'x';
  }
  service_->server().clear_requests();
  auto session = stored();
  OfflineDraftClient c = client();
  // upload_file is called directly here, so the failure comes back as an error with its message
  // instead of as a code on the file.
  auto grown = run(upload_file(minutes_, session, c, session.files[0].client_file_id, {}));
  ASSERT_FALSE(grown);
  EXPECT_EQ(grown.error().message, "本地文件已在选择后发生变化：talk.wav");
  EXPECT_EQ(service_->server().request_count(), 0u);

  session.files[0].status = "failed";
  // Cutting the appended byte restores the length, but the first byte is still the changed one.
  // The call therefore gets past the length check and stops at the comparison with the uploaded
  // chunk.
  fs::resize_file(path, kThreeChunks);
  auto reopened = run(upload_file(minutes_, session, c, session.files[0].client_file_id, {}));
  ASSERT_FALSE(reopened);
  EXPECT_EQ(reopened.error().message, "本地音频与已上传分片不一致：" + fs::canonical(path).string());
}

}  // namespace
}  // namespace minutes::upload
