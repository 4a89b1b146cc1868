// The recorder sync batch commands in the real application: alice's minutes session for a
// workspace, and batches in the runtime ledger of her data folder.
#include <gtest/gtest.h>

#include <fstream>

#include "recorder_sync_fixture.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// The ledger is seeded as a run cut off in the middle would leave it. Listing the pending batches
// must turn that batch into a failed one, and the discard must then clear both its row and its
// folder.
TEST_F(RecorderSyncCommandsTest, PendingBatchesAreListedAfterRecoveryAndDiscardedByTheirOwner) {
  with_app([&](shell::FakeApp& app) {
    // The key comes from the session's own answer. Rows seeded below carry it, which ties them to
    // alice; the batches then differ by workspace.
    const auto [root, key] = open_session(app);
    {
      // The handle lives in this block, so it is closed before the first command runs.
      auto ledger = minutes::ledger::RuntimeLedger::open(root).value();
      // "transferring" is a status of work under way, but no sync is running here. The listing
      // therefore has to report the batch as failed with SYNC_INTERRUPTED.
      ASSERT_TRUE(ledger.insert_recorder_sync_batch({"b1", key, "ws-1", "tovra", "pen-1", "SN7", "transferring"}));
      ASSERT_TRUE(ledger.insert_recorder_sync_file({"f1", "b1", "0:/REC/a.opus", "REC/a.opus", 10, 2500, "downloading"}));
      // Same owner and pen but workspace ws-2, while the session is for ws-1. It must be absent
      // from the list and refuse the discard.
      ASSERT_TRUE(ledger.insert_recorder_sync_batch({"other", key, "ws-2", "tovra", "pen-1", std::nullopt, "ready"}));
    }
    // Without this folder the check after the discard, that b1's folder is gone, would pass even
    // if the discard deleted nothing.
    std::filesystem::create_directories(root / "accounts" / key / "workspaces" / "ws-1" / "recorder-sync" / "tovra" / "b1" / "f1");

    auto pending = call(app, "minutes_recorder_sync_pending");
    ASSERT_TRUE(pending.ok()) << pending.json();
    // The whole text is compared, so field order and the null meetingId count too. The file's 2500
    // comes back as durationMs, its "downloading" has become "failed", and hotspotSsid, which was
    // not seeded, is "AP_" before the serial number SN7.
    EXPECT_EQ(pending.json(),
              R"([{"batchId":"b1","status":"failed","deviceId":"pen-1","deviceSn":"SN7","hotspotSsid":"AP_SN7",)"
              R"("networkRestorePending":false,"errorCode":"SYNC_INTERRUPTED","resumableUploads":0,"confirmedFiles":0,)"
              R"("failedFiles":1,"files":[{"fileId":"f1","devicePath":"0:/REC/a.opus","displayName":"REC/a.opus",)"
              R"("status":"failed","durationMs":2500,"errorCode":"SYNC_INTERRUPTED","meetingId":null}]}])");

    // The batch exists, so the answer is a session mismatch rather than the invalid argument an
    // unknown id gets.
    EXPECT_EQ(code_of(call(app, "minutes_recorder_sync_discard", R"({"batchId":"other"})")), "NATIVE_SESSION_MISMATCH");
    // Used as a path component, this id would climb out of the batch's parent folder. It has to be
    // refused even though a batch b1 exists.
    EXPECT_EQ(code_of(call(app, "minutes_recorder_sync_discard", R"({"batchId":"../b1"})")), "MINUTES_INVALID_ARGUMENT");
    EXPECT_EQ(code_of(call(app, "minutes_recorder_sync_discard", R"({"batchId":"gone"})")), "MINUTES_INVALID_ARGUMENT");
    auto discarded = call(app, "minutes_recorder_sync_discard", R"({"batchId":"b1"})");
    ASSERT_TRUE(discarded.ok()) << discarded.json();
    EXPECT_EQ(discarded.json(), "null");
    // The batch's own folder must go, not just the file folder f1 inside it.
    EXPECT_FALSE(std::filesystem::exists(root / "accounts" / key / "workspaces" / "ws-1" / "recorder-sync" / "tovra" / "b1"));
    EXPECT_EQ(call(app, "minutes_recorder_sync_pending").json(), "[]");
    auto ledger = minutes::ledger::RuntimeLedger::open(root).value();
    // The inner value is an optional, so this checks that the row is still there: neither the
    // refused discard nor the one of b1 took it along.
    EXPECT_TRUE(ledger.recorder_sync_batch("other").value());
  });
}

// The batch goes through upload, then confirmation, then a second confirmation of a half-finished
// state. Each step relies on what the one before left in the ledger and at the service.
TEST_F(RecorderSyncCommandsTest, AReadyBatchIsUploadedIntoOneDraftThenConfirmedIntoMeetings) {
  with_app([&](shell::FakeApp& app) {
    // The seeded file has a real WAV on disk, with its path and length in the ledger, so the
    // upload has something to send.
    const auto [root, key] = seed_ready_batch(app);
    auto uploaded = call(app, "minutes_recorder_sync_upload", R"({"batchId":"b1"})");
    ASSERT_TRUE(uploaded.ok()) << uploaded.json();
    const Value result = answer_value(uploaded);
    EXPECT_EQ(*result.find("batchId")->as_string(), "b1");
    // An uploaded batch is "ready" just as it was before the upload; the draftId is what tells the
    // two apart in this answer.
    EXPECT_EQ(*result.find("status")->as_string(), "ready");
    // An assertion rather than an expectation, because the next check indexes the first draft.
    ASSERT_EQ(service_->drafts().size(), 1u);
    EXPECT_EQ(*result.find("draftId")->as_string(), service_->drafts()[0].draft_id);
    EXPECT_EQ(code_of(call(app, "minutes_recorder_sync_upload", R"({"batchId":"nope"})")), "MINUTES_INVALID_ARGUMENT");

    // Confirmed into one meeting; the file is remembered as imported from the pen.
    auto confirmed = call(app, "minutes_recorder_sync_confirm", R"({"batchId":"b1"})");
    ASSERT_TRUE(confirmed.ok()) << confirmed.json();
    const Value confirmation = answer_value(confirmed);
    EXPECT_EQ(*confirmation.find("status")->as_string(), "confirmed");
    ASSERT_EQ(confirmation.find("meetings")->as_array()->size(), 1u);
    EXPECT_EQ(*(*confirmation.find("meetings")->as_array())[0].find("fileId")->as_string(), "f1");
    auto ledger = minutes::ledger::RuntimeLedger::open(root).value();
    EXPECT_EQ(ledger.recorder_sync_batch("b1").value()->status, "confirmed");
    // The first value() unwraps the ledger's result, the second the optional row, so a missing f1
    // ends the test here.
    const auto file = ledger.recorder_sync_file("f1").value().value();
    EXPECT_EQ(file.status, "confirmed");
    EXPECT_TRUE(file.meeting_id);
    // Imports are looked up by the pen's serial number SN7, not by its device id pen-1.
    const auto imported = ledger.recorder_imported_files("SN7").value();
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0].device_path, "0:/REC/a.opus");

    // A confirmation cut off after its file was stored, before the batch was: asked again, the
    // file already confirmed counts as done.
    ASSERT_TRUE(ledger.update_recorder_sync_batch_status("b1", "ready", std::nullopt));
    auto again = call(app, "minutes_recorder_sync_confirm", R"({"batchId":"b1"})");
    ASSERT_TRUE(again.ok()) << again.json();
    EXPECT_EQ(*answer_value(again).find("status")->as_string(), "confirmed");
    EXPECT_EQ(ledger.recorder_sync_batch("b1").value()->status, "confirmed");
    // The meeting id must be the one from the first confirmation; a second meeting made for the
    // same recording would show up here.
    EXPECT_EQ(ledger.recorder_sync_file("f1").value().value().meeting_id, file.meeting_id);
  });
}

TEST_F(RecorderSyncCommandsTest, FilesAreRemovedFromTheDraftAndTheLastOneCancelsTheBatch) {
  with_app([&](shell::FakeApp& app) {
    const auto [root, key] = seed_ready_batch(app);
    {
      auto ledger = minutes::ledger::RuntimeLedger::open(root).value();
      // f2 is "failed" and has no converted audio, so the upload below succeeds with f1 alone and
      // the draft holds one file.
      ASSERT_TRUE(ledger.insert_recorder_sync_file({"f2", "b1", "0:/REC/b.opus", "REC/b.opus", 10, 1000, "failed"}));
    }
    const auto staging = root / "accounts" / key / "workspaces" / "ws-1" / "recorder-sync" / "tovra" / "b1";
    std::filesystem::create_directories(staging / "f2");
    ASSERT_TRUE(call(app, "minutes_recorder_sync_upload", R"({"batchId":"b1"})").ok());
    ASSERT_EQ(service_->drafts().size(), 1u);
    ASSERT_EQ(service_->drafts()[0].files.size(), 1u);

    // A file that never reached the draft: only this computer's copy goes.
    auto unbound = call(app, "minutes_recorder_sync_remove_file", R"({"batchId":"b1","fileId":"f2"})");
    ASSERT_TRUE(unbound.ok()) << unbound.json();
    // cancelled is false because f1 is still in the batch.
    EXPECT_EQ(unbound.json(), R"({"batchId":"b1","fileId":"f2","cancelled":false})");
    EXPECT_FALSE(std::filesystem::exists(staging / "f2"));
    // The last file: out of the draft too, and the batch is finished.
    auto bound = call(app, "minutes_recorder_sync_remove_file", R"({"batchId":"b1","fileId":"f1"})");
    ASSERT_TRUE(bound.ok()) << bound.json();
    EXPECT_EQ(*answer_value(bound).find("cancelled")->as_bool(), true);
    // The draft itself remains at the service, emptied of its file.
    EXPECT_TRUE(service_->drafts()[0].files.empty());
    auto ledger = minutes::ledger::RuntimeLedger::open(root).value();
    // The batch row is kept with its final status while its file rows are deleted, so the batch
    // can still be looked up by id.
    EXPECT_EQ(ledger.recorder_sync_batch("b1").value()->status, "cancelled");
    EXPECT_TRUE(ledger.recorder_sync_files("b1").value().empty());
    EXPECT_EQ(code_of(call(app, "minutes_recorder_sync_remove_file", R"({"batchId":"b1","fileId":"a/b"})")),
              "MINUTES_INVALID_ARGUMENT");
  });
}

// What the front end gets when a batch command fails: the whole answer, for the commands' own
// checks and for failures of the upload, the confirmation and the removal alike.
TEST_F(RecorderSyncCommandsTest, BatchCommandFailuresAnswerTheMinutesErrorObject) {
  with_app([&](shell::FakeApp& app) {
    const auto [root, key] = seed_ready_batch(app);
    {
      auto ledger = minutes::ledger::RuntimeLedger::open(root).value();
      // b2 has a file ready to upload, so the owed network restore set below is its one obstacle
      // to an upload.
      ASSERT_TRUE(ledger.insert_recorder_sync_batch({"b2", key, "ws-1", "tovra", "pen-1", "SN7", "ready"}));
      ASSERT_TRUE(ledger.insert_recorder_sync_file({"g1", "b2", "0:/REC/g.opus", "REC/g.opus", 10, 1000, "ready_to_upload"}));
      ASSERT_TRUE(ledger.set_recorder_sync_network_restore_pending("b2", true));
      ASSERT_TRUE(ledger.insert_recorder_sync_batch({"b3", key, "ws-1", "tovra", "pen-1", "SN7", "ready"}));
      // In a draft, one file still analysed.
      ASSERT_TRUE(ledger.insert_recorder_sync_batch({"b4", key, "ws-1", "tovra", "pen-1", "SN7", "analyzing"}));
      // draft-4 exists in the ledger alone: the service never issued it, and its list of drafts
      // must still be empty at the end.
      ASSERT_TRUE(ledger.set_recorder_sync_draft("b4", "draft-4", 1));
      ASSERT_TRUE(ledger.insert_recorder_sync_file({"h1", "b4", "0:/REC/h.opus", "REC/h.opus", 10, 1000, "ready"}));
      // h1 is ready and h2 is not: one unfinished file is enough to hold back the confirmation of
      // the whole batch.
      ASSERT_TRUE(ledger.insert_recorder_sync_file({"h2", "b4", "0:/REC/i.opus", "REC/i.opus", 10, 1000, "analyzing"}));
      ASSERT_TRUE(ledger.set_recorder_sync_file_draft("h1", "df-1"));
      ASSERT_TRUE(ledger.set_recorder_sync_file_draft("h2", "df-2"));
    }
    struct Case {
      std::string command;
      std::string args;
      std::string answer;
    };
    // Answers come in two shapes: an object with code, retryable and message, or a plain JSON
    // string when a required key is missing. The same code can differ in retryable:
    // WIFI_RESTORE_FAILED is true from the upload and false from the confirmation. The cases share
    // one ledger, and none may succeed, or a later one could meet a changed batch.
    const std::vector<Case> cases = {
        {"minutes_recorder_sync_upload", R"({"batchId":"b/1"})",
         R"({"code":"MINUTES_INVALID_ARGUMENT","retryable":false,"message":"invalid argument: invalid Minutes recorder_sync_batch_id"})"},
        {"minutes_recorder_sync_confirm", R"({"batchId":"nope"})",
         R"({"code":"MINUTES_INVALID_ARGUMENT","retryable":false,"message":"同步批次 nope 不存在"})"},
        {"minutes_recorder_sync_upload", R"({})",
         R"("invalid args `batchId` for command `minutes_recorder_sync_upload`: )"
         R"(command minutes_recorder_sync_upload missing required key batchId")"},
        // The upload refuses a batch still owing its network; the confirmation refuses it itself.
        {"minutes_recorder_sync_upload", R"({"batchId":"b2"})",
         R"({"code":"WIFI_RESTORE_FAILED","retryable":true,"message":"restore the previous Wi-Fi network before uploading recorder files"})"},
        // A batch left without files has nothing to put into a draft.
        {"minutes_recorder_sync_upload", R"({"batchId":"b3"})",
         R"({"code":"NATIVE_UPLOAD_FAILED","retryable":true,"message":"recorder sync batch has no files"})"},
        {"minutes_recorder_sync_confirm", R"({"batchId":"b2"})",
         R"({"code":"WIFI_RESTORE_FAILED","retryable":false,"message":"原 Wi-Fi 尚未恢复，暂不能上传录音"})"},
        {"minutes_recorder_sync_confirm", R"({"batchId":"b1"})",
         R"({"code":"NATIVE_CONFIRM_FAILED","retryable":true,"message":"recorder sync batch has no draft"})"},
        {"minutes_recorder_sync_confirm", R"({"batchId":"b4"})",
         R"({"code":"NATIVE_CONFIRM_FAILED","retryable":true,"message":"仍有文件未完成分析，请先重试或移除失败文件"})"},
        {"minutes_recorder_sync_remove_file", R"({"batchId":"b1","fileId":"g1"})",
         R"({"code":"NATIVE_UPLOAD_FAILED","retryable":true,"message":"录音文件不属于当前同步批次"})"},
        {"minutes_recorder_sync_remove_file", R"({"batchId":"b1","fileId":"f.1"})",
         R"({"code":"MINUTES_INVALID_ARGUMENT","retryable":false,"message":"invalid argument: invalid Minutes recorder_sync_file_id"})"},
        {"minutes_recorder_sync_remove_file", R"({"batchId":"b1"})",
         R"("invalid args `fileId` for command `minutes_recorder_sync_remove_file`: )"
         R"(command minutes_recorder_sync_remove_file missing required key fileId")"},
    };
    // Expectations let the remaining cases run after a mismatch, and the streamed command and
    // arguments say which case it was.
    for (const auto& c : cases) {
      auto answer = call(app, c.command, c.args);
      EXPECT_FALSE(answer.ok()) << c.command << " " << c.args;
      EXPECT_EQ(answer.json(), c.answer) << c.command << " " << c.args;
    }
    // Nothing of it reached the service or changed a batch.
    EXPECT_TRUE(service_->drafts().empty());
    auto ledger = minutes::ledger::RuntimeLedger::open(root).value();
    EXPECT_EQ(ledger.recorder_sync_batch("b1").value()->status, "ready");
    // g1 belongs to b2 but its removal was asked for through b1, so it must still be here.
    EXPECT_EQ(ledger.recorder_sync_files("b2").value().size(), 1u);
    const auto b4_files = ledger.recorder_sync_files("b4").value();
    // Even h1, which was ready, has no meeting: the refused confirmation did not confirm part of
    // the batch.
    for (const auto& f : b4_files) EXPECT_EQ(f.meeting_id, std::nullopt) << f.id;
  });
}

TEST_F(RecorderSyncCommandsTest, UploadAndConfirmReadTheBatchBeforeTheySeekTheService) {
  // Signed out: the batch is looked for first, so an unknown one is named as such.
  with_app(
      [&](shell::FakeApp& app) {
        // No session is opened and no batch seeded. If either command sought the service first,
        // being signed out would give another error than the unknown batch.
        for (const std::string command : {"minutes_recorder_sync_upload", "minutes_recorder_sync_confirm"}) {
          auto answer = call(app, command, R"({"batchId":"nope"})");
          EXPECT_FALSE(answer.ok()) << command;
          EXPECT_EQ(answer.json(), R"({"code":"MINUTES_INVALID_ARGUMENT","retryable":false,"message":"同步批次 nope 不存在"})")
              << command;
        }
      },
      false);
}

}  // namespace
}  // namespace app::testing
