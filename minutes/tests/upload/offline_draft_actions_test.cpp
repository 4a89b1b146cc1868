// Confirming, removing, retrying and refreshing files of an offline upload batch against the
// minutes service stand-in: every id is saved before the request that carries it, revision
// conflicts are refreshed a bounded number of times, and an answer that does not match the batch
// marks nothing.
#include "minutes/upload/offline_draft_actions.hpp"

#include <gtest/gtest.h>

#include "minutes/upload/offline_upload_run.hpp"
#include "base/json/value.hpp"
#include "base/runtime/clock.hpp"
#include "testkit/fault_plan.hpp"
#include "upload_fixture.hpp"

namespace minutes::upload {
namespace {

namespace fs = std::filesystem;
using testing::kOwner;
using testkit::Fault;

class DraftActionsTest : public testing::UploadTest {
 protected:
  void SetUp() override {
    UploadTest::SetUp();
    start_service();
  }

  // A batch of `names` (10 bytes each), uploaded to the stand-in; "ready" unless the analysis
  // is set to fail.
  AudioUploadSession uploaded(std::vector<std::string> names = {"a.wav"}) {
    std::vector<std::string> paths;
    for (const auto& name : names) paths.push_back(audio(name, 10).string());
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value and so does not
    // compile in a function that returns a session.
    EXPECT_TRUE(add_files(minutes_, kOwner, paths));
    OfflineDraftClient c = client();
    auto session = run(run_upload(minutes_, kOwner, c, {}, UploadRunOptions{.clock = &clock_}));
    EXPECT_TRUE(session) << session.error().message;
    // The add, chunk and complete requests of the upload would otherwise be counted with those of
    // the action a test looks at.
    service_->server().clear_requests();
    return *session;
  }
  // The first value() unwraps the load, the second the session that may be absent, so this is for
  // tests that know a session is on disk.
  AudioUploadSession stored() { return load_session(minutes_, kOwner).value().value(); }
  // Matches on the end of the path, so "/confirm" finds the confirm of whichever draft, and a
  // draft id finds reads of the draft itself but not of paths below it. The requests are copied
  // out in recorded order, which callers rely on when they take the first or the last.
  std::vector<testkit::RecordedRequest> requests_to(std::string_view method, std::string_view end) {
    std::vector<testkit::RecordedRequest> out;
    for (auto& r : service_->server().requests()) {
      if (r.method == method && r.path.ends_with(end)) out.push_back(r);
    }
    return out;
  }
  static base::json::Value body_of(const testkit::RecordedRequest& r) {
    return base::json::parse(r.body).value();
  }
  // A missing key and a value that is not a string both read as "", so a comparison with a
  // non-empty id fails the test instead of dereferencing null.
  static std::string text(const base::json::Value& v, std::string_view key) {
    const base::json::Value* f = v.find(key);
    return f && f->as_string() ? *f->as_string() : "";
  }

  SessionResult<AudioUploadSession> confirm() {
    OfflineDraftClient c = client();
    return run(confirm_offline_draft(minutes_, kOwner, c));
  }
  SessionResult<AudioUploadSession> remove(const std::string& id) {
    OfflineDraftClient c = client();
    return run(remove_upload_file(minutes_, kOwner, c, id));
  }
  SessionResult<AudioUploadSession> retry(const std::string& id) {
    OfflineDraftClient c = client();
    return run(retry_upload_file(minutes_, kOwner, c, id));
  }
  SessionResult<AudioUploadSession> refresh() {
    OfflineDraftClient c = client();
    return run(refresh_offline_draft(minutes_, kOwner, c));
  }
  // Gives code and message as a pair so that a test can compare one or both. An unexpected success
  // is recorded as a failure and gives two empty strings, since there is no error to read then.
  static std::pair<std::string, std::string> failure(const SessionResult<AudioUploadSession>& r) {
    EXPECT_FALSE(r);
    if (r) return {};
    return {r.error().code, r.error().message};
  }

  // Lent by address to the upload run in uploaded(); the four actions take no clock.
  base::VirtualClock clock_;
};

// A conflict by its status as well as by its code. The 412 answer further down is one by its code
// alone.
const auto kConflict = Fault::respond(409, R"({"code":"REVISION_CONFLICT","message":"moved"})");

TEST_F(DraftActionsTest, ConfirmingTurnsEveryReadyFileIntoAMeetingUnderIdsChosenBeforehand) {
  AudioUploadSession before = uploaded({"a.wav", "b.wav"});
  auto done = confirm();
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->status, "confirmed");
  auto confirms = requests_to("POST", "/confirm");
  // One request carries the whole batch, not one per file.
  ASSERT_EQ(confirms.size(), 1u);
  const base::json::Value body = body_of(confirms[0]);
  EXPECT_EQ(text(body, "sourceLanguage"), "fspk");
  EXPECT_EQ(text(body, "initiatorName"), "Alice");
  EXPECT_EQ(text(body, "commandId"), done->confirm_command_id.value());
  // Position 0 is the opening brace, so 1 means that commandId is the first key: it sorts before
  // files, initiatorName and sourceLanguage.
  EXPECT_EQ(confirms[0].body.find("\"commandId\""), 1u);  // keys in byte order
  const auto& files = *body.find("files")->as_array();
  ASSERT_EQ(files.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const AudioUploadFile& f = done->files[i];
    EXPECT_EQ(f.status, "confirmed");
    // A UUID in text form: 32 hex digits and 4 hyphens.
    EXPECT_EQ(f.meeting_id.value().size(), 36u);
    // Index i is used on both sides, so this also pins that the request lists the files in batch
    // order.
    EXPECT_EQ(text(files[i], "meetingId"), *f.meeting_id);
    EXPECT_EQ(text(files[i], "fileId"), *f.file_id);
  }
  EXPECT_NE(done->files[0].meeting_id, done->files[1].meeting_id);
  // Comparing the whole JSON text covers every serialised field: the caller gets exactly what was
  // saved.
  EXPECT_EQ(base::json::to_json(stored()), base::json::to_json(*done));
  // A confirmed batch is not confirmed twice.
  service_->server().clear_requests();
  // The files are now "confirmed" and no longer "ready", which is enough to refuse from the saved
  // session, without a request.
  EXPECT_EQ(failure(confirm()).second, "所有音频都解析完成后才能生成听记");
  EXPECT_EQ(service_->server().request_count(), 0u);
}

TEST_F(DraftActionsTest, ConfirmConflictsAreRefreshedTwiceWithTheSameIds) {
  uploaded();
  service_->server().fail_route("POST", ".*/confirm", kConflict, 2);
  auto healed = confirm();
  ASSERT_TRUE(healed) << healed.error().message;
  auto confirms = requests_to("POST", "/confirm");
  ASSERT_EQ(confirms.size(), 3u);
  // The first and the last attempt share a command id, so a repeat stays the same command and does
  // not become a new one.
  EXPECT_EQ(text(body_of(confirms[0]), "commandId"), text(body_of(confirms[2]), "commandId"));
  // One read before the first confirm and one after each of the two conflicts: 1 + 2 = 3.
  EXPECT_EQ(requests_to("GET", healed->draft_id.value()).size(), 3u);

  // Three conflicts: the third is the answer, and the ids stay for the next attempt.
  fs::remove_all(minutes_);
  uploaded({"c.wav"});
  // The status is 412, so the conflict has to be recognised by the end of the code. Three faults
  // cover the first attempt and both repeats.
  service_->server().fail_route("POST", ".*/confirm", Fault::respond(412, R"({"code":"X_REVISION_CONFLICT"})"), 3);
  EXPECT_EQ(failure(confirm()).first, "X_REVISION_CONFLICT");
  const AudioUploadSession kept = stored();
  EXPECT_EQ(kept.files[0].status, "ready");
  // The ids are on disk although no confirm was accepted, which shows that they were saved before
  // the request went out.
  ASSERT_TRUE(kept.files[0].meeting_id && kept.confirm_command_id);
  // The three faults are used up, so this attempt is accepted.
  ASSERT_TRUE(confirm());
  const auto last = body_of(requests_to("POST", "/confirm").back());
  EXPECT_EQ(text(last, "commandId"), *kept.confirm_command_id);
  EXPECT_EQ(text((*last.find("files")->as_array())[0], "meetingId"), *kept.files[0].meeting_id);
}

TEST_F(DraftActionsTest, AConfirmAnswerThatDoesNotMatchTheBatchMarksNothing) {
  AudioUploadSession session = uploaded({"a.wav", "b.wav"});
  // Left open inside the workflows array; the loop closes it with "]}}" for the array, data and
  // the envelope.
  const std::string envelope_head = R"({"code":"SUCCESS","message":"ok","data":{"workflows":[)";
  struct Case {
    std::string workflows;
    std::string message;
  };
  const std::string f0 = *session.files[0].file_id, f1 = *session.files[1].file_id;
  // The meetingId "m" is wrong in all three cases, so the messages also show the order of the
  // checks: first the count (one workflow for two files), then the file ids ("other" is not in the
  // batch), and the meeting ids last.
  std::vector<Case> cases = {
      {R"({"fileId":")" + f0 + R"(","meetingId":"m","workflowId":"w","status":"queued"})",
       "后台返回的听记数量与上传文件不一致"},
      {R"({"fileId":"other","meetingId":"m","workflowId":"w","status":"q"},)"
       R"({"fileId":")" + f1 + R"(","meetingId":"m","workflowId":"w","status":"q"})",
       "后台返回的听记缺少文件映射"},
      {R"({"fileId":")" + f0 + R"(","meetingId":"m","workflowId":"w","status":"q"},)"
       R"({"fileId":")" + f1 + R"(","meetingId":"m","workflowId":"w","status":"q"})",
       "后台返回的 meetingId 与本地记录不一致"},
  };
  for (const Case& c : cases) {
    service_->server().fail_route("POST", ".*/confirm", Fault::respond(200, envelope_head + c.workflows + "]}}"), 1);
    EXPECT_EQ(failure(confirm()), std::make_pair(std::string("OFFLINE_UPLOAD_CONFIRM_MISMATCH"), c.message));
    // The files staying "ready" is also what lets the next case confirm the same batch again.
    for (const auto& f : stored().files) EXPECT_EQ(f.status, "ready");
  }
}

TEST_F(DraftActionsTest, ConfirmRefusesBatchesThatAreNotReadyBeforeAskingTheService) {
  EXPECT_EQ(failure(confirm()).second, "没有待上传的音频会话");
  ASSERT_TRUE(add_files(minutes_, kOwner, {audio("a.wav", 10).string()}));
  // The file was added but never uploaded, which gets a message of its own, apart from the one for
  // a missing session.
  EXPECT_EQ(failure(confirm()).second, "音频尚未上传，不能生成听记");
  fs::remove_all(minutes_);
  uploaded();
  // Ready here, still being analysed on the service: refused after the read, nothing saved.
  AudioUploadSession session = stored();
  // Serves as the witness that the refused confirm did not save the session again.
  const std::string saved_at = session.updated_at;
  // Replaces one draft read with an answer in which the file is still "analyzing", while the saved
  // session says "ready". The service's state has to win.
  service_->server().fail_route(
      "GET", ".*", Fault::respond(200, R"({"code":"SUCCESS","message":"","data":{"draftId":")" +
                                           *session.draft_id + R"(","revision":9,"status":"open","files":[{"fileId":")" +
                                           *session.files[0].file_id + R"(","status":"analyzing"}]}})"), 1);
  EXPECT_EQ(failure(confirm()).second, "仍有音频正在解析，请稍后重试");
  EXPECT_EQ(stored().updated_at, saved_at);
  EXPECT_FALSE(stored().files[0].meeting_id);
  EXPECT_TRUE(requests_to("POST", "/confirm").empty());
}

TEST_F(DraftActionsTest, RemovingAFileDeletesItOnTheServiceFirst) {
  AudioUploadSession session = uploaded({"a.wav", "b.wav", "c.wav"});
  // Local only: no request at all.
  ASSERT_TRUE(add_files(minutes_, kOwner, {audio("d.wav", 10).string()}));
  // New files go to the end of the batch, so d.wav follows a, b and c at index 3. It has no
  // counterpart on the service yet.
  const std::string local = stored().files[3].client_file_id;
  auto removed = remove(local);
  ASSERT_TRUE(removed) << removed.error().message;
  EXPECT_EQ(removed->files.size(), 3u);
  EXPECT_EQ(service_->server().request_count(), 0u);

  // On the service: deleted there with the draft's revision, then here.
  auto deleted = remove(session.files[0].client_file_id);
  ASSERT_TRUE(deleted) << deleted.error().message;
  ASSERT_EQ(service_->drafts().at(0).files.size(), 2u);
  // The revision from the delete's answer is taken over; the next request for this draft has to
  // carry it.
  EXPECT_EQ(deleted->draft_revision, service_->drafts().at(0).revision);
  EXPECT_EQ(stored().files.size(), 2u);

  // Two conflicts: the second is the answer; the file stays with its command id.
  service_->server().fail_route("DELETE", ".*", kConflict, 2);
  EXPECT_EQ(failure(remove(session.files[1].client_file_id)).first, "REVISION_CONFLICT");
  const AudioUploadSession kept = stored();
  ASSERT_EQ(kept.files.size(), 2u);
  // With a.wav gone, b.wav has moved from index 1 to index 0. Its command id was saved before the
  // first delete and is the one the second delete carries.
  ASSERT_TRUE(kept.files[0].delete_command_id);
  auto deletes = requests_to("DELETE", *session.files[1].file_id);
  ASSERT_EQ(deletes.size(), 2u);
  EXPECT_EQ(text(body_of(deletes[1]), "commandId"), *kept.files[0].delete_command_id);

  // Already gone on the service: removed here, the revision kept.
  service_->server().fail_route("DELETE", ".*", Fault::respond(404, R"({"code":"OFFLINE_DRAFT_NOT_FOUND"})"), 1);
  auto gone = remove(session.files[1].client_file_id);
  ASSERT_TRUE(gone);
  // A 404 brings no new revision, so the saved one has to stay as it was.
  EXPECT_EQ(gone->draft_revision, kept.draft_revision);

  // The draft expired: the batch forgets it; the last file takes the session file with it.
  service_->expire_draft(*session.draft_id);
  auto last = remove(session.files[2].client_file_id);
  ASSERT_TRUE(last) << last.error().message;
  // The emptied batch can be seen in the returned session alone: its file is deleted, so stored()
  // would find nothing here.
  EXPECT_TRUE(last->files.empty());
  EXPECT_FALSE(last->draft_id);
  EXPECT_FALSE(fs::exists(minutes_ / kSessionFileName));
}

TEST_F(DraftActionsTest, RemoveAndRetryRefuseWhatTheyCannotFind) {
  EXPECT_EQ(failure(remove("x")).second, "没有待上传的音频会话");
  EXPECT_EQ(failure(retry("x")).second, "没有待上传的音频会话");
  uploaded();
  EXPECT_EQ(failure(remove("x")), std::make_pair(std::string("MINUTES_INVALID_ARGUMENT"), std::string("上传文件不存在")));
  EXPECT_EQ(failure(retry("x")).second, "上传文件不存在");
  ASSERT_TRUE(confirm());
  service_->server().clear_requests();
  // A confirmed file belongs to a meeting, so the removal is refused from the saved session and
  // the service is not asked.
  EXPECT_EQ(failure(remove(stored().files[0].client_file_id)).second,
            "该音频已经生成听记，请删除听记而不是上传文件");
  EXPECT_EQ(service_->server().request_count(), 0u);
  EXPECT_EQ(stored().files.size(), 1u);
}

TEST_F(DraftActionsTest, RetryingAFailedAnalysisAsksTheServiceAgainWithOneCommandId) {
  service_->set_analysis(0, "ASR_FAILED");
  AudioUploadSession session = uploaded();
  ASSERT_EQ(session.files[0].status, "failed");
  const std::string id = session.files[0].client_file_id;
  // The analysis is made to succeed before the retry; left at ASR_FAILED, the retried file would
  // fail again.
  service_->set_analysis(0);
  service_->server().fail_route("POST", ".*/retry-analysis", kConflict, 2);
  auto retried = retry(id);
  ASSERT_TRUE(retried) << retried.error().message;
  auto retries = requests_to("POST", "/retry-analysis");
  ASSERT_EQ(retries.size(), 3u);
  for (const auto& r : retries) {
    // The command id has to be the same in all three requests. The check stops at the revision
    // key, since its value may change with the refresh after a conflict.
    EXPECT_TRUE(r.body.starts_with("{\"commandId\":\"" + retried->files[0].retry_command_id.value() +
                                   "\",\"revision\":"))
        << r.body;
  }
  EXPECT_EQ(retried->files[0].status, "ready");
  // The old ASR_FAILED must not outlive the failure it belonged to.
  EXPECT_FALSE(retried->files[0].error_code);
  EXPECT_EQ(base::json::to_json(stored()), base::json::to_json(*retried));

  // Not failed on the service: nothing asked, the service's state merged.
  service_->server().clear_requests();
  auto merged = retry(id);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->files[0].status, "ready");
  EXPECT_TRUE(requests_to("POST", "/retry-analysis").empty());

  // The draft expired.
  service_->expire_draft(*session.draft_id);
  // An expired draft is reported as an expired session, in words that tell the user to choose the
  // audio again.
  EXPECT_EQ(failure(retry(id)), std::make_pair(std::string("OFFLINE_UPLOAD_SESSION_EXPIRED"),
                                               std::string("上传会话已过期，请重新选择音频")));
}

// Only the first draft fetch reads a missing draft as an expired session: a draft that goes
// missing after the retry was asked for is the client's own error.
TEST_F(DraftActionsTest, ALaterDraftFetchOfARetryReportsTheClientsError) {
  service_->set_analysis(0, "ASR_FAILED");
  AudioUploadSession session = uploaded();
  ASSERT_EQ(session.files[0].status, "failed");
  const std::string draft_id = *session.draft_id;
  service_->set_analysis(0);
  // The hook runs on the answer to the retry and hands the body back unchanged. The draft
  // therefore exists for the first read and for the retry itself, and is gone for the read that
  // follows.
  service_->server().fail_route("POST", ".*/retry-analysis", Fault::edit_body([this, draft_id](std::string body) {
                                  service_->expire_draft(draft_id);
                                  return body;
                                }), 1);
  auto retried = retry(session.files[0].client_file_id);
  ASSERT_FALSE(retried);
  OfflineDraftClient c = client();
  // Reading the same expired draft directly gives the error to compare with, so the test does not
  // have to spell out the client's message.
  auto direct = run(c.get_draft(draft_id));
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().status, 404);
  EXPECT_NE(retried.error().code, "OFFLINE_UPLOAD_SESSION_EXPIRED");
  EXPECT_EQ(retried.error().message, direct.error().message);
  // The failed read afterwards must not cause a second retry request.
  EXPECT_EQ(requests_to("POST", "/retry-analysis").size(), 1u);
}

TEST_F(DraftActionsTest, RetryingAFileTheServiceNeverGotOrLostPutsItBackForUpload) {
  ASSERT_TRUE(add_files(minutes_, kOwner, {audio("a.wav", 10).string()}));
  AudioUploadSession local = stored();
  // Builds a failure that exists locally and nowhere else: the file never got a file id, so the
  // retry has nothing to ask the service.
  set_file_status(local, local.files[0].client_file_id, "failed", "MINUTES_NETWORK");
  ASSERT_TRUE(save_session(minutes_, local));
  auto reset = retry(local.files[0].client_file_id);
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->files[0].status, "selected");
  EXPECT_FALSE(reset->files[0].error_code);
  EXPECT_EQ(service_->server().request_count(), 0u);

  // Lost on the service: its server bindings go, the add command id stays.
  fs::remove_all(minutes_);
  AudioUploadSession session = uploaded();
  // The draft is still open but lists no files, which is how a lost file differs from an expired
  // draft.
  service_->server().fail_route(
      "GET", ".*", Fault::respond(200, R"({"code":"SUCCESS","message":"","data":{"draftId":")" +
                                           *session.draft_id + R"(","revision":7,"status":"open","files":[]}})"), 1);
  auto lost = retry(session.files[0].client_file_id);
  ASSERT_TRUE(lost) << lost.error().message;
  EXPECT_EQ(lost->files[0].status, "selected");
  EXPECT_FALSE(lost->files[0].file_id);
  EXPECT_FALSE(lost->files[0].complete_command_id);
  EXPECT_EQ(lost->files[0].add_file_command_id, session.files[0].add_file_command_id);
  // The revision of the read that showed the loss is saved too; the next request for this draft
  // has to carry it.
  EXPECT_EQ(lost->draft_revision, 7);
}

TEST_F(DraftActionsTest, RefreshingMergesTheDraftAndLeavesABatchWithoutOneAlone) {
  EXPECT_EQ(failure(refresh()).second, "没有待上传的音频会话");
  ASSERT_TRUE(add_files(minutes_, kOwner, {audio("a.wav", 10).string()}));
  const AudioUploadSession local = stored();
  auto same = refresh();
  ASSERT_TRUE(same);
  // An unchanged time shows that a batch without a draft is returned as it was and not saved
  // again.
  EXPECT_EQ(same->updated_at, local.updated_at);
  EXPECT_EQ(service_->server().request_count(), 0u);

  fs::remove_all(minutes_);
  service_->set_analysis(0, "ASR_FAILED");
  AudioUploadSession session = uploaded();
  AudioUploadSession stale = session;
  // Puts the saved session behind the service: "analyzing" here, already failed there. The refresh
  // has to bring over the status and the error code.
  set_file_status(stale, stale.files[0].client_file_id, "analyzing", std::nullopt);
  ASSERT_TRUE(save_session(minutes_, stale));
  auto fresh = refresh();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->files[0].status, "failed");
  EXPECT_EQ(fresh->files[0].error_code, "ASR_FAILED");
  EXPECT_EQ(fresh->status, "failed");

  service_->expire_draft(*session.draft_id);
  EXPECT_EQ(failure(refresh()).first, "OFFLINE_UPLOAD_SESSION_EXPIRED");
  // Refresh reports the expiry but keeps the draft id, unlike remove, which drops it from the
  // batch.
  EXPECT_EQ(stored().draft_id, session.draft_id);
}

}  // namespace
}  // namespace minutes::upload
