// The upload of a recording pen's sync batch into one offline draft of the stand-in: what reaches
// the service, what the ledger keeps, how an interrupted run resumes, and the batch's outcome.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <mutex>

#include "base/json/value.hpp"
#include "minutes/ledger/archive_files.hpp"
#include "minutes/upload/recorder_sync_upload.hpp"
#include "upload_fixture.hpp"

namespace minutes::upload {
namespace {

namespace fs = std::filesystem;
using Progress = RecorderSyncUploadProgress;

// The batch under test is always "batch-1", and the real upload and confirm functions run on it
// against a service started for each test. What must outlast one call lives in the ledger:
// `upload()` and `confirm()` read the batch record anew each time, so a second call in a test
// starts from what the first one stored. `add_file` puts the files in place before that.
class RecorderSyncUploadTest : public testing::UploadTest {
 protected:
  // The base set-up goes first, because the service and the `minutes_` folder used here come from
  // the base class. A failed ASSERT in SetUp keeps googletest from running the test body, so the
  // tests may take `ledger_` as filled.
  void SetUp() override {
    UploadTest::SetUp();
    start_service();
    auto opened = ledger::RuntimeLedger::open(minutes_);
    ASSERT_TRUE(opened);
    ledger_.emplace(std::move(*opened));
    // The nullopt is the serial number the pen does not have. Imported files are therefore looked
    // up by the device id "pen-1" in the confirmation test.
    ASSERT_TRUE(ledger_->insert_recorder_sync_batch(ledger::NewRecorderSyncBatch{
        "batch-1", testing::kOwner.subject_key, "ws-1", "wexel", "pen-1", std::nullopt,
        "downloaded"}));
  }

  // A pen file converted to a WAV of `size` bytes; none without a WAV when `size` is 0.
  void add_file(const std::string& id, std::uint64_t size, unsigned seed = 7) {
    // The row has to exist before the conversion update below, which finds it by id. It starts as
    // "converted" even when no WAV follows.
    ASSERT_TRUE(ledger_->insert_recorder_sync_file(ledger::NewRecorderSyncFile{
        id, "batch-1", "/rec/" + id + ".opus", id + ".wav", static_cast<std::int64_t>(size), 1500,
        "converted"}));
    // Leaving here keeps the row without a WAV path while its status still says "converted". Tests
    // that want a failed file set that status themselves.
    if (size == 0) return;
    const fs::path wav = audio(id + ".wav", size, seed);
    // The bytes are kept as first written, so they can be compared with what the service put
    // together even if a test rewrites the WAV later.
    wavs_[id] = contents(wav);
    ASSERT_TRUE(ledger_->update_recorder_sync_conversion(id, (dir_ / (id + ".opus")).string(),
                                                         wav.string(), static_cast<std::int64_t>(size),
                                                         1500));
  }
  // The first `value()` unwraps the query, the second the row. A failed query or a missing row
  // throws, which googletest reports as a failure of the running test.
  ledger::RecorderSyncBatchRecord batch() { return ledger_->recorder_sync_batch("batch-1").value().value(); }
  ledger::RecorderSyncFileRecord file(const std::string& id) {
    return ledger_->recorder_sync_file(id).value().value();
  }

  // The default limit for polling is 180'000 ms, three minutes, and the run is given the virtual
  // clock for it. Passing 0 puts the deadline at once.
  std::expected<RecorderSyncUploadResult, RecorderSyncError> upload(
      std::chrono::milliseconds poll_for = std::chrono::milliseconds(180'000)) {
    // The options hold a pointer to `clock_` and a lambda that captures the fixture. Both stay
    // valid, since `run` hands back the finished result before this method returns.
    RecorderSyncUploadOptions options;
    options.send = [this](base::http::Request request) {
      return send_on_fresh_client(runtime_.executor(), std::move(request));
    };
    options.clock = &clock_;
    options.poll_for = poll_for;
    // `batch()` is read at the moment of the call, so a draft id stored by an earlier run goes
    // into this one. Handing over an older record would hide what that run left behind.
    return run(upload_batch(
        RecorderSyncUploadContext{service_->base_url(), token_, "Alice"},
        SharedLedger{mutex_, *ledger_}, batch(),
        [this](const Progress& p) { progress_.push_back(p); }, options));
  }

  // Unlike `upload()`, this also passes the `minutes_` root, under which the staging folders of
  // the files lie (see `staging`). No progress callback is involved.
  std::expected<RecorderSyncConfirmResult, RecorderSyncError> confirm() {
    RecorderSyncUploadOptions options;
    options.send = [this](base::http::Request request) {
      return send_on_fresh_client(runtime_.executor(), std::move(request));
    };
    options.clock = &clock_;
    return run(confirm_recorder_sync_batch(RecorderSyncUploadContext{service_->base_url(), token_, "Alice"},
                                           minutes_, SharedLedger{mutex_, *ledger_}, batch(), options));
  }
  std::size_t confirm_requests() const {
    std::size_t n = 0;
    // The comparison adds 0 or 1 for each request. A request answered by an injected fault counts
    // as well: one refusal and one accepted repeat make 2.
    for (const auto& r : service_->server().requests()) n += r.method == "POST" && r.path.ends_with("/confirm");
    return n;
  }

  // Optional because the ledger can only be made by `open`, which may fail; `SetUp` fills it
  // before a test body runs.
  std::optional<ledger::RuntimeLedger> ledger_;
  std::mutex mutex_;
  base::VirtualClock clock_;
  // Reports of every `upload()` in a test pile up here and nothing clears them, so a test that
  // compares a whole sequence or the last entry should run the upload once.
  std::vector<Progress> progress_;
  // Keyed by the ledger's file id, such as "f1", not by the draft file id the service gives out.
  std::map<std::string, std::string> wavs_;
};

TEST_F(RecorderSyncUploadTest, UploadsEveryWavIntoOneDraftAndEndsReady) {
  // A chunk is 5242880 bytes, so this file of 5242881 splits into one full chunk and one of a
  // single byte. The second file gets another seed, so that contents swapped between the files
  // would show.
  add_file("f1", kChunkBytes + 1);
  add_file("f2", 1000, 9);
  service_->set_analysis(1);
  auto result = upload();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status, "ready");
  EXPECT_EQ(result->error_code, std::nullopt);

  const auto drafts = service_->drafts();
  ASSERT_EQ(drafts.size(), 1u);
  // The same draft id must turn up in the result, at the service and in the ledger; a later run
  // finds the draft again only through the ledger's copy.
  EXPECT_EQ(result->draft_id, drafts[0].draft_id);
  EXPECT_EQ(batch().draft_id, drafts[0].draft_id);
  EXPECT_EQ(batch().status, "ready");
  ASSERT_EQ(drafts[0].files.size(), 2u);
  for (const std::string id : {"f1", "f2"}) {
    const auto local = file(id);
    ASSERT_TRUE(local.draft_file_id);
    EXPECT_EQ(local.status, "ready");
    // The service's chunks joined in order must equal the local WAV byte for byte, which catches a
    // chunk that is lost, doubled or cut at the wrong offset.
    EXPECT_EQ(service_->assembled(drafts[0].draft_id, *local.draft_file_id), wavs_[id]);
  }
  // The two-chunk file reports each chunk, then its analysis.
  std::vector<Progress> f1;
  for (const auto& p : progress_) {
    if (p.file_id == "f1") f1.push_back(p);
  }
  const std::uint64_t size = kChunkBytes + 1;
  // The byte counts run 0, 5242880, 5242881: one report before any chunk and one after each of the
  // two. The "analyzing" report then repeats the full size on both sides.
  EXPECT_EQ(f1, (std::vector<Progress>{{"batch-1", "f1", "uploading", 0, size},
                                       {"batch-1", "f1", "uploading", kChunkBytes, size},
                                       {"batch-1", "f1", "uploading", size, size},
                                       {"batch-1", "f1", "analyzing", size, size}}));
  EXPECT_EQ(recorder_sync_upload_progress_json(f1[1]),
            "{\"batchId\":\"batch-1\",\"fileId\":\"f1\",\"phase\":\"uploading\",\"uploadedBytes\":"
            "5242880,\"totalBytes\":5242881}");
  const std::string json = recorder_sync_upload_result_json(*result);
  // Only the beginning is compared, because the next value is the draft file id, which the test
  // does not know beforehand. The full text is checked with fixed values in the JSON test at the
  // end.
  EXPECT_TRUE(json.starts_with("{\"batchId\":\"batch-1\",\"draftId\":\"" + drafts[0].draft_id +
                               "\",\"status\":\"ready\",\"errorCode\":null,\"files\":[{\"fileId\":"
                               "\"f1\",\"devicePath\":\"/rec/f1.opus\",\"displayName\":\"f1.wav\","
                               "\"status\":\"ready\",\"draftFileId\":"))
      << json;
}

TEST_F(RecorderSyncUploadTest, AnInterruptedRunResumesWithTheSameCommandIdsAndChunks) {
  // With 10485770 bytes the file has three chunks: two full ones and one of 10 bytes. Chunk routes
  // count from 1, so the fault below meets the middle chunk.
  add_file("f1", 2 * kChunkBytes + 10);
  service_->set_analysis(1);
  // Only the answer is lost, and only once. The client cannot tell from its own side whether the
  // chunk arrived, so the next run has to go by what the service says it holds.
  service_->server().fail_route("POST", testkit::MinutesService::chunk_route(2),
                                testkit::Fault::drop_answer(), 1);
  auto first = upload();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().code, recorder_sync::RecorderSyncErrorCode::NativeUploadFailed);
  // The code in front is fixed, while the text after it comes from the transport, so only the
  // prefix is compared.
  EXPECT_TRUE(first.error().message.starts_with("MINUTES_NETWORK: ")) << first.error().message;
  EXPECT_EQ(batch().status, "uploading");
  // The command id for adding the file is in the ledger even though the run failed. That lets the
  // next run repeat the command under the same id instead of adding the file a second time.
  const std::string add_id = ledger_->recorder_sync_command_id("batch-1", "add-file", "f1").value().value();
  EXPECT_EQ(add_id.size(), 32u);

  auto second = upload();
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(second->status, "ready");
  const auto drafts = service_->drafts();
  ASSERT_EQ(drafts.size(), 1u);
  // One file in one draft shows that neither the draft nor the file was created again by the
  // second run.
  ASSERT_EQ(drafts[0].files.size(), 1u);
  EXPECT_EQ(service_->assembled(drafts[0].draft_id, *file("f1").draft_file_id), wavs_["f1"]);
  // No chunk the service already had was sent again: the resumed run goes on after the chunks that
  // arrived.
  EXPECT_EQ(service_->repeated_chunks(), 0u);
  EXPECT_EQ(ledger_->recorder_sync_command_id("batch-1", "add-file", "f1").value(), add_id);
}

TEST_F(RecorderSyncUploadTest, AGoneDraftIsReplacedAndEveryFileAddedAgain) {
  add_file("f1", 500);
  service_->set_analysis(1);
  ASSERT_TRUE(upload());
  const std::string old_draft = batch().draft_id.value();
  // The ledger still names the old draft and f1 is bound to a file in it. The next run has to drop
  // both, since the old draft file id means nothing in a new draft.
  service_->expire_draft(old_draft);
  auto again = upload();
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_NE(again->draft_id, old_draft);
  EXPECT_EQ(batch().draft_id, again->draft_id);
  const auto drafts = service_->drafts();
  ASSERT_EQ(drafts.size(), 1u);
  // `file("f1")` is read again here, so its draft file id must already be the one from the new
  // draft.
  EXPECT_EQ(service_->assembled(drafts[0].draft_id, *file("f1").draft_file_id), wavs_["f1"]);
}

// Whether the draft is gone is told by the answer's status or the service's code, not by the
// words of its message.
TEST_F(RecorderSyncUploadTest, AGoneDraftIsToldByStatusOrCodeNotByItsMessage) {
  struct Case {
    int status;
    std::string body;
    bool gone;
    std::string message;  // of the failed run
  };
  // The first answer has the status but no code, the second has 410 together with the code. The
  // third has "404" only in its words, so it is an ordinary failure; as it brings no code of its
  // own, the error carries "INTERNAL_ERROR".
  const std::vector<Case> cases = {
      {404, R"({"message":"no such draft"})", true, ""},
      {410, R"({"code":"OFFLINE_DRAFT_NOT_FOUND","message":"draft expired"})", true, ""},
      {502, R"({"message":"gateway answered HTTP 404"})", false, "INTERNAL_ERROR: gateway answered HTTP 404"},
  };
  add_file("f1", 500);
  service_->set_analysis(1);
  ASSERT_TRUE(upload());
  for (const Case& c : cases) {
    // Read in each round, because a gone draft has been replaced by then: the second case starts
    // from the draft that the first one created.
    const std::string before = batch().draft_id.value();
    // The fault answers one read of the draft and is then used up, so the requests that build the
    // replacement reach the service normally.
    service_->server().fail_route("GET", "/native/v1/offline-drafts/[^/]+",
                                  testkit::Fault::respond(c.status, c.body), 1);
    auto again = upload();
    if (c.gone) {
      ASSERT_TRUE(again) << c.body << ": " << again.error().message;
      EXPECT_NE(batch().draft_id, before) << c.body;
    } else {
      ASSERT_FALSE(again) << c.body;
      EXPECT_EQ(again.error().code, recorder_sync::RecorderSyncErrorCode::NativeUploadFailed) << c.body;
      EXPECT_EQ(again.error().message, c.message);
      EXPECT_EQ(batch().draft_id, before) << c.body;
      // A failure that does not prove the draft gone must leave the draft and the file's binding
      // in place, or the next run would upload everything again.
      EXPECT_TRUE(file("f1").draft_file_id) << c.body;
    }
  }
}

TEST_F(RecorderSyncUploadTest, ABatchWithoutFilesFailsBeforeAnyRequest) {
  auto empty = upload();
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), (RecorderSyncError{recorder_sync::RecorderSyncErrorCode::NativeUploadFailed,
                                              "recorder sync batch has no files"}));
  EXPECT_EQ(service_->server().request_count(), 0u);
  // No draft is created for an empty batch, and the status keeps the value given at set-up.
  EXPECT_FALSE(batch().draft_id);
  EXPECT_EQ(batch().status, "downloaded");
}

TEST_F(RecorderSyncUploadTest, BatchesThatCannotOrNeedNotBeSentEndBeforeAnyRequest) {
  // Every file confirmed already.
  add_file("f1", 100);
  // The file is bound to a meeting without a workflow. That is enough for the upload to report the
  // batch as "confirmed" and send nothing.
  ASSERT_TRUE(ledger_->set_recorder_sync_file_meeting("f1", "meeting-9", std::nullopt));
  auto confirmed = upload();
  ASSERT_TRUE(confirmed);
  EXPECT_EQ(confirmed->status, "confirmed");
  EXPECT_EQ(confirmed->files.at(0).meeting_id, "meeting-9");

  // The pen's hotspot still holds the Wi-Fi.
  ASSERT_TRUE(ledger_->set_recorder_sync_network_restore_pending("batch-1", true));
  // The batch is still the confirmed one from above, yet the call now fails. The pending restore
  // is thus checked before the shortcut for confirmed files.
  auto restore = upload();
  ASSERT_FALSE(restore);
  EXPECT_EQ(restore.error().code, recorder_sync::RecorderSyncErrorCode::WifiRestoreFailed);
  // The count covers both calls of this test.
  EXPECT_EQ(service_->server().request_count(), 0u);
}

TEST_F(RecorderSyncUploadTest, AFileWithoutWavEndsTheBatchFailedWhileTheOthersGoUp) {
  add_file("f0", 0);
  ASSERT_TRUE(ledger_->update_recorder_sync_file_status("f0", "failed", std::string("TCP_READ_FAILED")));
  add_file("f1", 300);
  add_file("f2", 0);
  ASSERT_TRUE(ledger_->update_recorder_sync_file_status("f2", "failed", std::string("OTHER_CODE")));
  service_->set_analysis(1);
  auto result = upload();
  // A batch that ends "failed" is still a successful result here. `RecorderSyncError` is for a run
  // that could not be carried through, so callers have to look at the status as well.
  ASSERT_TRUE(result) << result.error().message;
  // The first file without a WAV names the failure; the other file still went up.
  EXPECT_EQ(result->status, "failed");
  EXPECT_EQ(result->error_code, "TCP_READ_FAILED");
  EXPECT_EQ(batch().status, "failed");
  EXPECT_EQ(batch().error_code, "TCP_READ_FAILED");
  EXPECT_EQ(file("f1").status, "ready");
  EXPECT_EQ(service_->assembled(batch().draft_id.value(), file("f1").draft_file_id.value()), wavs_["f1"]);
  // Without a WAV there is nothing to add to the draft, so the file gets no draft file id and
  // keeps its own status and code.
  EXPECT_FALSE(file("f0").draft_file_id);
  EXPECT_EQ(file("f0").status, "failed");
  EXPECT_EQ(file("f0").error_code, "TCP_READ_FAILED");
}

TEST_F(RecorderSyncUploadTest, AFileWithoutWavOrCodeEndsTheBatchFailedWithLocalStorage) {
  add_file("f1", 300);
  // f2 is still "converted" and has no error code, so there is no code to pass on and the batch
  // falls back to "LOCAL_STORAGE_FAILED".
  add_file("f2", 0);
  service_->set_analysis(1);
  auto result = upload();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status, "failed");
  EXPECT_EQ(result->error_code, "LOCAL_STORAGE_FAILED");
  EXPECT_EQ(batch().error_code, "LOCAL_STORAGE_FAILED");
  EXPECT_EQ(file("f1").status, "ready");
}

TEST_F(RecorderSyncUploadTest, AFileBoundToADraftFileTheDraftDoesNotListIsUploadedUnderIt) {
  add_file("f1", 300);
  service_->set_analysis(1);
  ASSERT_TRUE(upload());
  const std::string draft = batch().draft_id.value();
  add_file("f2", 400, 9);
  // The binding is written by hand after the first run. The draft exists and lists f1, but knows
  // nothing of the id stored for f2.
  ASSERT_TRUE(ledger_->set_recorder_sync_file_draft("f2", "df-not-in-the-draft"));
  service_->server().clear_requests();
  auto result = upload();
  // The stand-in knows no such draft file, so its chunks are refused; nothing was added for it.
  ASSERT_FALSE(result);
  // The same code in answer to the draft read would have led to a new draft. Here it answers a
  // request about one file's chunks, so the run ends with it and the draft stays.
  EXPECT_EQ(result.error(), (RecorderSyncError{recorder_sync::RecorderSyncErrorCode::NativeUploadFailed,
                                               "OFFLINE_DRAFT_NOT_FOUND: No such file"}));
  std::vector<std::string> sent;
  for (const auto& r : service_->server().requests()) sent.push_back(r.method + " " + r.path);
  // The draft is read, then the chunks held for f2 are asked for. No POST adds the file, because a
  // stored draft file id counts as added, and f1 causes no request since it is ready.
  EXPECT_EQ(sent, (std::vector<std::string>{
                      "GET /native/v1/offline-drafts/" + draft,
                      "GET /native/v1/offline-drafts/" + draft + "/files/df-not-in-the-draft/upload/chunks"}));
  EXPECT_EQ(file("f2").draft_file_id, "df-not-in-the-draft");
  // The file was marked "uploading" before its chunks were asked for, and the refusal does not
  // take that back.
  EXPECT_EQ(file("f2").status, "uploading");
  ASSERT_EQ(service_->drafts().size(), 1u);
  EXPECT_EQ(service_->drafts()[0].files.size(), 1u);
}

// A refused confirmation is asked again only for a revision conflict: status 409 or the code
// "REVISION_CONFLICT" itself.
TEST_F(RecorderSyncUploadTest, AConfirmationIsRepeatedOnlyForARevisionConflict) {
  struct Case {
    int status;
    std::string code;
    bool repeated;
  };
  add_file("f1", 300);
  service_->set_analysis(1);
  ASSERT_TRUE(upload());
  // The first case is told by its code despite status 400, the second by 409 despite another code.
  // The third merely contains the words of the code, so a comparison by substring would wrongly
  // repeat it. It comes last because nothing is confirmed in it and no reset is needed.
  for (const Case& c : {Case{400, "REVISION_CONFLICT", true}, Case{409, "FILE_BUSY", true},
                        Case{400, "DRAFT_REVISION_CONFLICT", false}}) {
    service_->server().clear_requests();
    service_->server().fail_route("POST", "/native/v1/offline-drafts/[^/]+/confirm",
                                  testkit::Fault::respond(c.status, R"({"code":")" + c.code + R"(","message":"refused"})"),
                                  1);
    auto result = confirm();
    if (c.repeated) {
      ASSERT_TRUE(result) << c.code << ": " << result.error().message;
      // One refused request and one accepted: the fault is used up after the first.
      EXPECT_EQ(confirm_requests(), 2u) << c.code;
      // Confirmed: the next case starts from a file that is ready again.
      ASSERT_TRUE(ledger_->update_recorder_sync_file_status("f1", "ready", std::nullopt));
    } else {
      ASSERT_FALSE(result) << c.code;
      EXPECT_EQ(result.error().code, recorder_sync::RecorderSyncErrorCode::NativeUploadFailed);
      // The service's code and message are joined with ": ", here "DRAFT_REVISION_CONFLICT:
      // refused".
      EXPECT_EQ(result.error().message, c.code + ": refused");
      EXPECT_EQ(confirm_requests(), 1u) << c.code;
    }
  }
}

// Files uploaded and analysed: the batch is ready for its confirmation.
class RecorderSyncConfirmTest : public RecorderSyncUploadTest {
 protected:
  // Returns void because the ASSERT macros need it. The requests of the upload are cleared at the
  // end, so a test sees only what its confirmation sends.
  void ready(const std::vector<std::string>& ids) {
    for (const auto& id : ids) add_file(id, 300);
    service_->set_analysis(1);
    auto uploaded = upload();
    ASSERT_TRUE(uploaded) << uploaded.error().message;
    ASSERT_EQ(uploaded->status, "ready");
    service_->server().clear_requests();
  }
  // The result holds copies of the requests, so a list taken earlier can still be compared after
  // `clear_requests()`.
  std::vector<testkit::RecordedRequest> requests(const std::string& method,
                                                 const std::string& suffix) const {
    std::vector<testkit::RecordedRequest> out;
    for (auto& r : service_->server().requests()) {
      if (r.method == method && r.path.ends_with(suffix)) out.push_back(r);
    }
    return out;
  }
  std::size_t draft_reads() {
    // The path has to end with the draft id, so reads below the draft, such as those of a file's
    // chunks, are not counted. Without a draft the "?" stands in the path and nothing is expected
    // to match.
    return requests("GET", "/offline-drafts/" + batch().draft_id.value_or("?")).size();
  }
  // The {"fileId","meetingId"} pairs a confirm request carried, and its command id.
  static std::pair<std::string, std::vector<std::pair<std::string, std::string>>> sent(
      const testkit::RecordedRequest& r) {
    auto body = base::json::parse(r.body);
    EXPECT_TRUE(body) << r.body;
    // A body that is not JSON has been recorded as a failure just above; the empty pair only lets
    // the test go on to its other checks.
    if (!body) return {};
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& f : *body->find("files")->as_array()) {
      // The "fileId" in this request is the draft file's id, not the ledger's "f1". Expected
      // values therefore have to be built from `draft_file_id`.
      files.emplace_back(*f.find("fileId")->as_string(), *f.find("meetingId")->as_string());
    }
    return {*body->find("commandId")->as_string(), std::move(files)};
  }
  fs::path staging(const std::string& file_id) {
    // Subject key, workspace and the other parts must be the ones given to the batch in `SetUp`;
    // with any other value the folder would not be the one the confirmation cleans up.
    auto dir = ledger::recorder_sync_file_directory_for_subject_key(
        minutes_, testing::kOwner.subject_key, "ws-1", "wexel", "batch-1", file_id);
    EXPECT_TRUE(dir);
    return dir.value_or(fs::path{});
  }
};

// A file that is not ready (still analysing, uploading or failed) keeps the whole batch from
// being confirmed: nothing is asked of the service and no meeting is bound.
TEST_F(RecorderSyncConfirmTest, AFileNotReadyRefusesTheConfirmationAndChangesNothing) {
  ready({"f1", "f2"});
  for (const std::string status : {"analyzing", "uploading", "failed"}) {
    // Only f2 changes, while f1 and the batch itself stay "ready". The refusal therefore has to
    // come from looking at each file, not from the batch status.
    ASSERT_TRUE(ledger_->update_recorder_sync_file_status("f2", status, std::nullopt));
    auto result = confirm();
    ASSERT_FALSE(result) << status;
    EXPECT_EQ(result.error(),
              (RecorderSyncError{recorder_sync::RecorderSyncErrorCode::NativeConfirmFailed,
                                 "仍有文件未完成分析，请先重试或移除失败文件"}))
        << status;
    EXPECT_TRUE(service_->server().requests().empty()) << status;
    // The ready file has no meeting either, so the check of all files comes before any meeting is
    // chosen.
    EXPECT_EQ(file("f1").meeting_id, std::nullopt) << status;
    EXPECT_EQ(file("f1").status, "ready") << status;
    EXPECT_EQ(batch().status, "ready") << status;
  }
}

// Each conflict reads the draft again and asks again with the same command id and meetings; the
// third conflict in a row ends the confirmation.
TEST_F(RecorderSyncConfirmTest, AThirdConflictInARowEndsTheConfirmationAfterThreeDraftReads) {
  ready({"f1"});
  // Three faults match the three attempts of one confirmation. The call further down finds none
  // left and is accepted.
  service_->server().fail_route(
      "POST", "/native/v1/offline-drafts/[^/]+/confirm",
      testkit::Fault::respond(409, R"({"code":"REVISION_CONFLICT","message":"stale"})"), 3);
  auto result = confirm();
  ASSERT_FALSE(result);
  // A refusal by the service comes back as `NativeUploadFailed` with the service's text, also
  // during confirmation. `NativeConfirmFailed` is used for reasons found on this side.
  EXPECT_EQ(result.error(),
            (RecorderSyncError{recorder_sync::RecorderSyncErrorCode::NativeUploadFailed,
                               "REVISION_CONFLICT: stale"}));
  EXPECT_EQ(draft_reads(), 3u);
  const auto asked = requests("POST", "/confirm");
  ASSERT_EQ(asked.size(), 3u);
  // Command id, draft files and meetings are compared together. A new command id would make the
  // repeat a different command to the service.
  for (const auto& r : asked) EXPECT_EQ(sent(r), sent(asked[0]));
  // The meeting chosen for f1 is in the ledger although the file is not confirmed, which is what
  // allows the same one to go out again later.
  EXPECT_EQ(sent(asked[0]).second, (std::vector<std::pair<std::string, std::string>>{
                                       {*file("f1").draft_file_id, *file("f1").meeting_id}}));
  EXPECT_EQ(file("f1").status, "ready");
  EXPECT_EQ(batch().status, "ready");

  // Asked again once the service accepts: the same command id and meeting go out.
  service_->server().clear_requests();
  auto again = confirm();
  ASSERT_TRUE(again) << again.error().message;
  ASSERT_EQ(requests("POST", "/confirm").size(), 1u);
  EXPECT_EQ(sent(requests("POST", "/confirm")[0]), sent(asked[0]));
}

// The draft read before the request is not repeated, even when it meets a conflict.
TEST_F(RecorderSyncConfirmTest, AFailedDraftReadEndsTheConfirmationAtOnce) {
  ready({"f1"});
  // The same answer to the confirm request itself would be followed by another attempt; only the
  // request it meets makes the difference.
  service_->server().fail_route(
      "GET", "/native/v1/offline-drafts/[^/]+",
      testkit::Fault::respond(409, R"({"code":"REVISION_CONFLICT","message":"busy"})"), 1);
  auto result = confirm();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            (RecorderSyncError{recorder_sync::RecorderSyncErrorCode::NativeUploadFailed,
                               "REVISION_CONFLICT: busy"}));
  EXPECT_EQ(draft_reads(), 1u);
  EXPECT_TRUE(requests("POST", "/confirm").empty());
  EXPECT_EQ(file("f1").status, "ready");
}

// An answer that does not name every file once fails before any file is stored as confirmed;
// the meetings chosen for the files stay and go out again.
TEST_F(RecorderSyncConfirmTest, AnAnswerThatDoesNotMapEveryFileFailsBeforeAnyFileIsConfirmed) {
  struct Case {
    std::string name;
    std::function<std::string(std::string)> edit;
    std::string message;
  };
  const std::string first = "{\"fileId\":\"";
  const std::vector<Case> cases = {
      {"one workflow fewer",
       [](std::string body) {
         // The last entry is cut from its leading comma up to the closing bracket, so [A,B,C]
         // becomes [A,B] and stays valid JSON. This needs at least two entries, since the first
         // has no comma before it.
         const auto cut = body.rfind(",{\"fileId\"");
         body.erase(cut, body.find(']', cut) - cut);
         return body;
       },
       "离线会议确认结果数量不一致"},
      {"an unknown draft file",
       [first](std::string body) {
         // `at` is the first character of the first id, and the text up to the next quote is
         // replaced. Three entries remain, so the check of the count passes and the failure has to
         // come from the mapping.
         const auto at = body.find(first) + first.size();
         body.replace(at, body.find('"', at) - at, "df-unknown");
         return body;
       },
       "离线会议确认结果缺少文件映射"},
  };
  // The files are prepared once for both cases, so the second case shows that the command id and
  // the meetings outlast a failed confirmation.
  ready({"f1", "f2", "f3"});
  std::optional<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>
      first_sent;
  for (const auto& c : cases) {
    service_->server().clear_requests();
    service_->server().fail_route("POST", "/native/v1/offline-drafts/[^/]+/confirm",
                                  testkit::Fault::edit_body(c.edit), 1);
    auto result = confirm();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(
        result.error(),
        (RecorderSyncError{recorder_sync::RecorderSyncErrorCode::NativeConfirmFailed, c.message}))
        << c.name;
    for (const std::string id : {"f1", "f2", "f3"}) {
      EXPECT_EQ(file(id).status, "ready") << c.name << " " << id;
      // The meeting is bound before the request, the workflow only with a usable answer. A file
      // with a meeting and no workflow is thus one whose confirmation has not gone through.
      EXPECT_TRUE(file(id).meeting_id) << c.name << " " << id;
      EXPECT_EQ(file(id).workflow_id, std::nullopt) << c.name << " " << id;
    }
    EXPECT_EQ(batch().status, "ready") << c.name;
    const auto asked = requests("POST", "/confirm");
    ASSERT_EQ(asked.size(), 1u) << c.name;
    // Kept from the first case and compared in both.
    if (!first_sent) first_sent = sent(asked[0]);
    EXPECT_EQ(sent(asked[0]), *first_sent) << c.name;
  }
}

// Two new files get two meetings of their own; a file that has its meeting keeps it. Each
// confirmed file loses its "source.opus" and keeps its WAV; a file whose "source.opus" is gone
// already is confirmed all the same.
TEST_F(RecorderSyncConfirmTest, EachFileGetsItsOwnMeetingAndKeepsOnlyItsWav) {
  ready({"f1", "f2", "f3"});
  const std::string kept = "1b4e28ba-2fa1-4d2b-a3b5-6c7d8e9f0a1b";
  ASSERT_TRUE(ledger_->set_recorder_sync_file_meeting("f3", kept, std::nullopt));
  const fs::path f1 = staging("f1");
  fs::create_directories(f1);
  // The temporary stream is closed at the end of the statement, so the file is complete on disk
  // before the confirmation runs.
  std::ofstream(f1 / "source.opus") << "opus";
  std::ofstream(f1 / "converted.wav") << "wav";
  // f2 has no staging folder at all, f3 one without its "source.opus".
  fs::create_directories(staging("f3"));

  auto result = confirm();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status, "confirmed");
  EXPECT_EQ(batch().status, "confirmed");
  EXPECT_FALSE(fs::exists(f1 / "source.opus"));
  EXPECT_TRUE(fs::exists(f1 / "converted.wav"));
  for (const std::string id : {"f1", "f2", "f3"}) {
    EXPECT_EQ(file(id).status, "confirmed") << id;
    // This is the WAV named in the ledger, not the "converted.wav" in the staging folder. A
    // missing path becomes "", for which `exists` gives false.
    EXPECT_TRUE(fs::exists(file(id).wav_path.value_or(""))) << id;
  }

  const auto asked = requests("POST", "/confirm");
  ASSERT_EQ(asked.size(), 1u);
  const auto entries = sent(asked[0]).second;
  ASSERT_EQ(entries.size(), 3u);
  // Looked up by draft file id, so the test does not depend on the order of the entries in the
  // request.
  std::map<std::string, std::string> by_draft_file(entries.begin(), entries.end());
  const std::string m1 = by_draft_file[*file("f1").draft_file_id];
  const std::string m2 = by_draft_file[*file("f2").draft_file_id];
  EXPECT_EQ(by_draft_file[*file("f3").draft_file_id], kept);
  // 36 characters is the text form of a UUID, 32 hex digits and 4 hyphens, the same form as
  // `kept`.
  EXPECT_EQ(m1.size(), 36u);
  EXPECT_EQ(m2.size(), 36u);
  EXPECT_NE(m1, m2);
  EXPECT_NE(m1, kept);
  std::map<std::string, std::string> meetings;
  // In the result the files go by their ledger ids again, so the confirmation has mapped the
  // service's draft files back to them.
  for (const auto& m : result->meetings) meetings[m.file_id] = m.meeting_id;
  EXPECT_EQ(meetings, (std::map<std::string, std::string>{{"f1", m1}, {"f2", m2}, {"f3", kept}}));
  // Each file keeps the service's meeting and workflow and counts as imported from its pen (the
  // batch has no serial number: the pen is known by its device id).
  for (const auto& m : result->meetings) {
    EXPECT_EQ(file(m.file_id).meeting_id, m.meeting_id) << m.file_id;
    EXPECT_EQ(file(m.file_id).workflow_id, m.workflow_id) << m.file_id;
    EXPECT_FALSE(m.workflow_id.empty()) << m.file_id;
  }
  auto imported = ledger_->recorder_imported_files("pen-1");
  ASSERT_TRUE(imported);
  std::map<std::string, std::string> paths;
  for (const auto& r : *imported) {
    EXPECT_EQ(r.batch_id, "batch-1");
    EXPECT_EQ(r.size_bytes, 300);
    paths[r.file_id.value_or("")] = r.device_path;
  }
  EXPECT_EQ(paths, (std::map<std::string, std::string>{
                       {"f1", "/rec/f1.opus"}, {"f2", "/rec/f2.opus"}, {"f3", "/rec/f3.opus"}}));
}

TEST_F(RecorderSyncUploadTest, AnAnalysisStillRunningAtTheDeadlineEndsAnalyzing) {
  add_file("f1", 300);
  service_->set_analysis(1000);
  // Running out of time is not an error: the result is a success whose status says that the
  // analysis is still going on.
  auto result = upload(std::chrono::milliseconds(0));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status, "analyzing");
  // A report made while waiting carries 0 of 0 bytes, unlike the "analyzing" report right after an
  // upload, which carries the full size. A progress display must not read it as lost bytes.
  EXPECT_EQ(progress_.back(), (Progress{"batch-1", "f1", "analyzing", 0, 0}));
}

TEST_F(RecorderSyncUploadTest, AWavThatNoLongerMatchesItsUploadedChunksFailsTheRun) {
  add_file("f1", kChunkBytes + 5);
  service_->set_analysis(1);
  // The first chunk reaches the service, then the run is cut off.
  service_->server().fail_route("POST", testkit::MinutesService::chunk_route(2),
                                testkit::Fault::drop(), 1);
  ASSERT_FALSE(upload());
  // The new WAV has the same length and differs only in content (seed 99 instead of 7), so
  // comparing sizes would not notice it. Going on would join the old first chunk to the new last 5
  // bytes.
  audio("f1.wav", kChunkBytes + 5, 99);
  auto result = upload();
  ASSERT_FALSE(result);
  // The message tells the user that the local WAV no longer matches the uploaded chunks and that
  // the file should be removed and synced again. It has no service code in front, as it is found
  // on this side.
  EXPECT_EQ(result.error(), (RecorderSyncError{recorder_sync::RecorderSyncErrorCode::NativeUploadFailed,
                                               "本地 WAV 与已上传分片不一致，请移除该文件后重新同步"}));
}

TEST_F(RecorderSyncUploadTest, DraftFilesSumUpAsTheBatchStatus) {
  using Files = std::vector<minutes::records::OfflineDraftFileDto>;
  auto f = [](std::string status, std::optional<std::string> code = std::nullopt) {
    minutes::records::OfflineDraftFileDto d;
    d.file_id = "x";
    d.status = std::move(status);
    d.error_code = std::move(code);
    return d;
  };
  using Outcome = std::pair<std::string, std::optional<std::string>>;
  // No files at all count as "uploading", and so does a status the summary does not treat
  // specially, such as "queued". A file still "uploading" makes the batch "analyzing". A failed
  // file outweighs ready ones, and the first failed one gives the code: "BAD_AUDIO", not "OTHER".
  // A failure without a code becomes "NATIVE_ANALYSIS_FAILED".
  const std::vector<std::pair<Files, Outcome>> cases = {
      {{}, {"uploading", std::nullopt}},
      {{f("ready"), f("ready")}, {"ready", std::nullopt}},
      {{f("ready"), f("analyzing")}, {"analyzing", std::nullopt}},
      {{f("uploading")}, {"analyzing", std::nullopt}},
      {{f("ready"), f("failed", "BAD_AUDIO"), f("failed", "OTHER")}, {"failed", "BAD_AUDIO"}},
      {{f("failed")}, {"failed", "NATIVE_ANALYSIS_FAILED"}},
      {{f("queued")}, {"uploading", std::nullopt}},
  };
  for (const auto& [files, outcome] : cases) EXPECT_EQ(summarize_draft_files(files), outcome);
}

// A confirmation names every file by its draft file and its meeting; a file that lacks either is
// refused under the reason it lacks, the draft file first.
TEST(RecorderConfirmFileEntries, EveryFileGoesWithItsDraftFileAndMeetingOrTheReasonItCannot) {
  auto f = [](std::optional<std::string> draft_file, std::optional<std::string> meeting) {
    ledger::RecorderSyncFileRecord r;
    r.id = "f";
    r.status = "ready";
    r.draft_file_id = std::move(draft_file);
    r.meeting_id = std::move(meeting);
    return r;
  };
  const auto refused = [](std::string message) {
    return std::optional<RecorderSyncError>(recorder_sync::sync_error(
        recorder_sync::RecorderSyncErrorCode::NativeConfirmFailed, std::move(message)));
  };
  using Entries = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::vector<ledger::RecorderSyncFileRecord> files;
    Entries entries;
    std::optional<RecorderSyncError> error;
  };
  // An empty list gives empty entries, not an error. One incomplete file refuses the whole list,
  // even after a complete one, so no partial confirmation can go out. The file lacking both ids
  // gets the message that it is not yet uploaded to the draft; the one with only a draft file gets
  // the message about the missing meeting id.
  const std::vector<Case> cases = {
      {{f("df1", "m1"), f("df2", "m2")}, {{"df1", "m1"}, {"df2", "m2"}}, std::nullopt},
      {{}, {}, std::nullopt},
      {{f("df1", "m1"), f(std::nullopt, "m2")}, {}, refused("批次文件尚未上传到离线草稿")},
      {{f(std::nullopt, std::nullopt)}, {}, refused("批次文件尚未上传到离线草稿")},
      {{f("df1", std::nullopt), f("df2", "m2")}, {}, refused("批次文件缺少会议标识")},
  };
  for (const auto& c : cases) {
    auto got = recorder_confirm_file_entries(c.files);
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *c.error);
    } else {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, c.entries);
    }
  }
}

// What the front end reads: every key in its place, an absent value as null, texts escaped.
TEST(RecorderSyncUploadJson, ResultsAndProgressAreWrittenWholeInTheirKeyOrder) {
  // Each optional field of a file occurs once with a value and once as null. The first display
  // name mixes a quote, a backslash and the control character 1, which must be escaped, with
  // Chinese characters, which are written as they are.
  const RecorderSyncUploadResult upload{
      "b1", "d1", "failed", "NATIVE_ANALYSIS_FAILED",
      {{"f1", "0:/REC/a.opus", "a\"b \\ 录音\x01", "failed", "df1", std::nullopt, std::nullopt, "BAD_AUDIO"},
       {"f2", "0:/REC/b.opus", "b", "confirmed", std::nullopt, "m2", "w2", std::nullopt}}};
  EXPECT_EQ(recorder_sync_upload_result_json(upload),
            R"({"batchId":"b1","draftId":"d1","status":"failed","errorCode":"NATIVE_ANALYSIS_FAILED","files":[)"
            R"({"fileId":"f1","devicePath":"0:/REC/a.opus","displayName":"a\"b \\ 录音\u0001","status":"failed",)"
            R"("draftFileId":"df1","meetingId":null,"workflowId":null,"errorCode":"BAD_AUDIO"},)"
            R"({"fileId":"f2","devicePath":"0:/REC/b.opus","displayName":"b","status":"confirmed",)"
            R"("draftFileId":null,"meetingId":"m2","workflowId":"w2","errorCode":null}]})");
  // An empty draft id is written as "" and not as null, and an empty file list as []. Only the
  // optional fields can become null.
  EXPECT_EQ(recorder_sync_upload_result_json({"b1", "", "uploading", std::nullopt, {}}),
            R"({"batchId":"b1","draftId":"","status":"uploading","errorCode":null,"files":[]})");

  const RecorderSyncConfirmResult confirm{
      "b1", "d1", "confirmed", {{"f1", "m1", "w1", "processing"}, {"f2", "m2", "w2", "done"}}};
  EXPECT_EQ(recorder_sync_confirm_result_json(confirm),
            R"({"batchId":"b1","draftId":"d1","status":"confirmed","meetings":[)"
            R"({"fileId":"f1","meetingId":"m1","workflowId":"w1","status":"processing"},)"
            R"({"fileId":"f2","meetingId":"m2","workflowId":"w2","status":"done"}]})");
  EXPECT_EQ(recorder_sync_confirm_result_json({"b1", "d1", "confirmed", {}}),
            R"({"batchId":"b1","draftId":"d1","status":"confirmed","meetings":[]})");

  // The total is the largest 64-bit unsigned value. It must come out digit for digit, which
  // neither a signed integer nor a double could hold.
  EXPECT_EQ(recorder_sync_upload_progress_json({"b1", "f\"1", "analyzing", 0, 18'446'744'073'709'551'615u}),
            R"({"batchId":"b1","fileId":"f\"1","phase":"analyzing","uploadedBytes":0,"totalBytes":18446744073709551615})");
}

}  // namespace
}  // namespace minutes::upload
