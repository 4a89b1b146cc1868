/*
 * Tests the listing of pending batches, the purge of confirmed ones and the discarding of a single
 * one against a real ledger in a temporary folder. Each test inserts a batch and then its files
 * through the fixture, sets single columns with SQL where the helpers cannot, calls the function
 * and reads back the rows or the staging folders.
 */
#include "minutes/recorder_sync/recovery.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "minutes/recorder_sync/hotspot.hpp"
#include "testkit/temp_dir.hpp"

namespace minutes::recorder_sync {
namespace {

constexpr std::string_view kSubject = "0123456789abcdef0123456789abcdef";

struct Recovery : ::testing::Test {
  // Must stay declared before the ledger: members are initialised in order, and the ledger opens
  // on this folder's path.
  testkit::TempDir root{"pensync-recovery"};
  ledger::RuntimeLedger ledger = ledger::RuntimeLedger::open(root.path()).value();

  void batch(const std::string& id, const std::string& status, std::optional<std::string> sn = std::nullopt,
             const std::string& platform = "tovra") {
    // A failed ASSERT here leaves only this helper; the test that called it goes on.
    ASSERT_TRUE(ledger.insert_recorder_sync_batch({id, std::string(kSubject), "ws1", platform, "pen-1", sn, status}));
  }
  void file(const std::string& batch_id, const std::string& id, const std::string& status) {
    ASSERT_TRUE(ledger.insert_recorder_sync_file({id, batch_id, "0:/REC/" + id, "REC/" + id, 10, 1, status}));
  }
  std::vector<PendingRecorderSyncBatch> pending() {
    return list_pending(root.path(), ledger, std::string(kSubject), "ws1", "tovra", std::chrono::system_clock::now()).value();
  }
  std::filesystem::path staging(const std::string& id, const std::string& platform = "tovra") {
    // Spells out the folder layout by hand instead of asking staging_directory, so a change of
    // layout makes the purge and discard tests fail.
    return root.path() / "accounts" / kSubject / "workspaces" / "ws1" / "recorder-sync" / platform / id;
  }
};

TEST_F(Recovery, InterruptedRunsBecomeFailedAndKeepTheirOwedRestore) {
  batch("b1", "restoring_network", "S1");
  ASSERT_TRUE(ledger.set_recorder_sync_network_restore_pending("b1", true));
  file("b1", "f1", "downloading");
  file("b1", "f2", "listed");
  file("b1", "f3", "ready_to_upload");
  // The helper sets no duration, so SQL writes the negative one; the listing must report it as 0
  // rather than let it wrap round in an unsigned field.
  ASSERT_TRUE(ledger.connection().execute("UPDATE recorder_sync_files SET duration_ms = -5 WHERE id = 'f3'"));
  batch("b2", "ready");
  file("b2", "g1", "decoding");
  const auto listed = pending();
  ASSERT_EQ(listed.size(), 2u);
  // The order in which the two batches are listed is not part of what is checked.
  const auto& b1 = listed[0].id == "b1" ? listed[0] : listed[1];
  const auto& b2 = listed[0].id == "b1" ? listed[1] : listed[0];
  EXPECT_EQ(b1.status, "failed");
  EXPECT_EQ(b1.error_code, "SYNC_INTERRUPTED");
  EXPECT_TRUE(b1.network_restore_pending);
  EXPECT_EQ(b1.hotspot_ssid, "AP_S1");
  std::map<std::string, PendingRecorderSyncFile> files;
  for (const auto& f : b1.files) files[f.id] = f;
  EXPECT_EQ(files["f1"].status, "failed");
  EXPECT_EQ(files["f1"].error_code, "SYNC_INTERRUPTED");
  EXPECT_EQ(files["f2"].status, "listed");
  EXPECT_EQ(files["f3"].status, "ready_to_upload");
  EXPECT_EQ(files["f3"].duration_ms, 0u);
  // Only f3 counts as resumable and only f1 as failed; f2, still listed, is in neither count.
  EXPECT_EQ(b1.resumable_uploads, 1u);
  EXPECT_EQ(b1.failed_files, 1u);
  EXPECT_EQ(b2.status, "ready");  // not in flight: left alone
  EXPECT_EQ(b2.files[0].status, "decoding");
  EXPECT_EQ(b2.hotspot_ssid, std::nullopt);
}

TEST_F(Recovery, ConfirmedBatchesArePurgedAfterADay) {
  batch("old", "confirmed");
  batch("new", "confirmed");
  std::filesystem::create_directories(staging("old") / "f");
  std::filesystem::create_directories(staging("new") / "f");
  const auto now = std::chrono::system_clock::now();
  // Ages of 25 and 23 hours lie on either side of the 24-hour limit, so exactly one batch goes.
  ASSERT_TRUE(ledger.connection().execute("UPDATE recorder_sync_batches SET updated_at = ?1 WHERE id = 'old'",
                                          ledger::ledger_timestamp(now - std::chrono::hours(25))));
  ASSERT_TRUE(ledger.connection().execute("UPDATE recorder_sync_batches SET updated_at = ?1 WHERE id = 'new'",
                                          ledger::ledger_timestamp(now - std::chrono::hours(23))));
  EXPECT_EQ(purge_expired(root.path(), ledger, now, std::chrono::hours(24)).value(), 1u);
  EXPECT_FALSE(std::filesystem::exists(staging("old")));
  EXPECT_TRUE(std::filesystem::exists(staging("new")));
  EXPECT_FALSE(ledger.recorder_sync_batch("old").value());
}

TEST_F(Recovery, DiscardRemovesTheStagingFolderButNeverOutsideIt) {
  batch("b1", "failed");
  std::filesystem::create_directories(staging("b1") / "f1");
  discard(root.path(), ledger, ledger.recorder_sync_batch("b1").value().value()).value();
  EXPECT_FALSE(std::filesystem::exists(staging("b1")));
  EXPECT_FALSE(ledger.recorder_sync_batch("b1").value());
  // A platform that would name another folder is refused; the row goes, nothing else does.
  batch("b2", "failed");
  // With this value the path recorder-sync/../b2 would lead to ws1/b2, outside the platform
  // folders.
  ASSERT_TRUE(ledger.connection().execute("UPDATE recorder_sync_batches SET workspace_platform = '..' WHERE id = 'b2'"));
  std::filesystem::create_directories(root.path() / "keep");
  auto record = ledger.recorder_sync_batch("b2").value().value();
  EXPECT_FALSE(staging_directory(root.path(), record));
  // Succeeds although no staging folder can be named, so such a row does not stay listed for good.
  EXPECT_TRUE(discard(root.path(), ledger, record));
  EXPECT_TRUE(std::filesystem::exists(root.path() / "keep"));
  EXPECT_FALSE(ledger.recorder_sync_batch("b2").value());
}

}  // namespace
}  // namespace minutes::recorder_sync
