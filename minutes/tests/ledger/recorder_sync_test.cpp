// The ledger's recorder sync tables: identifiers that also name folders, batches and their
// files through a sync, the idempotency keys of backend calls, and remembered imports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "minutes/ledger/runtime_ledger.hpp"
#include "ledger_fixture.hpp"

namespace minutes::ledger {
namespace {

using testing::LedgerTest;
using testing::ok;

// Checks the recorder side of the ledger, from the names it accepts to the batches, files, command
// keys and imports it stores. Identifiers are validated before a write because they also serve as
// folder names. A batch has to exist before its files, and its files and command keys disappear
// when it is deleted. Remembered imports are looked up by device, not through a batch. The tests
// drive the ledger's calls and read rows directly where a count or a damaged value matters.
TEST(SyncComponent, OnlySafeFolderNamesPass) {
  for (const std::string& good :
       {std::string("a"), std::string("Batch-01_x.y"), std::string(128, 'z'), std::string("..."),
        std::string("..a"), std::string("a..")}) {
    EXPECT_TRUE(validate_sync_component(good, "sync batch id")) << good;
  }
  for (const std::string& bad :
       {std::string(), std::string("."), std::string(".."), std::string("a/b"),
        std::string("a b"), std::string("caf\xc3\xa9"), std::string(129, 'z'),
        std::string("..\\x")}) {
    auto refused = validate_sync_component(bad, "sync batch id");
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().kind(), LedgerError::Kind::Io);
  }
  EXPECT_EQ(validate_sync_component("../etc", "sync batch id").error().display(),
            "Minutes runtime ledger IO error: refusing unsafe recorder sync sync batch id: "
            "\"../etc\"");
  EXPECT_EQ(validate_sync_component("a\"b\\c\n", "sync file id").error().message(),
            "refusing unsafe recorder sync sync file id: \"a\\\"b\\\\c\\n\"");
  // A name turned around by U+202E, or one with a C1 control, shows the character escaped.
  EXPECT_EQ(validate_sync_component("rec\xE2\x80\xAEvaw.mp3", "sync file id").error().message(),
            "refusing unsafe recorder sync sync file id: \"rec\\u{202e}vaw.mp3\"");
  EXPECT_EQ(validate_sync_component("a\xC2\x85" "b", "sync file id").error().message(),
            "refusing unsafe recorder sync sync file id: \"a\\u{85}b\"");
}

// Supplies an open ledger and valid records. Every batch it builds has the same owner, workspace
// and platform, so the pending lists find them unless a test changes one of these.
class RecorderSyncTest : public LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    ledger_.emplace(open());
  }
  RuntimeLedger& ledger() { return *ledger_; }

  static NewRecorderSyncBatch batch(std::string id, std::string status = "downloading") {
    return NewRecorderSyncBatch{std::move(id), "subject", "ws-1", "tovra", "pen-1", "SN42",
                                std::move(status)};
  }
  // The batch named here has to be stored first, or the insert is refused. The numbers are a size
  // of 1000 bytes and a duration of 60000 ms, against which later updates are compared.
  static NewRecorderSyncFile file(std::string id, std::string batch, std::string path) {
    return NewRecorderSyncFile{std::move(id), std::move(batch), std::move(path), "Recording",
                               1000, 60000, "listed"};
  }
  std::vector<std::string> ids(const std::vector<RecorderSyncBatchRecord>& batches) {
    std::vector<std::string> out;
    for (const auto& b : batches) out.push_back(b.id);
    return out;
  }
  // The table name is joined into the statement because SQL parameters can stand for values but
  // not for table names. Pass only fixed names from the tests.
  std::int64_t rows(const char* table) {
    return ledger()
        .connection()
        .query_row<std::int64_t>(std::string("SELECT COUNT(*) FROM ") + table)
        .value()
        .value();
  }

  std::optional<RuntimeLedger> ledger_;
};

TEST_F(RecorderSyncTest, ABatchIsRefusedBeforeAnyWriteWhenAnIdentifierIsUnsafe) {
  struct Case {
    NewRecorderSyncBatch batch;
    const char* label;
  };
  // Each case spoils a single identifier and leaves the others valid, so the label found in the
  // message shows which check refused the batch.
  auto platform = batch("b1");
  platform.workspace_platform = "to/vra";
  auto workspace = batch("b1");
  workspace.workspace_id = "..";
  for (const Case& c : {Case{batch("b/1"), "sync batch id"}, Case{workspace, "workspace id"},
                        Case{platform, "workspace platform"}}) {
    auto refused = ledger().insert_recorder_sync_batch(c.batch);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find(c.label), std::string::npos)
        << refused.error().display();
  }
  EXPECT_EQ(rows("recorder_sync_batches"), 0);
  ok(ledger().insert_recorder_sync_batch(batch("b1")));
  // A valid but repeated id passes the name check and is stopped by the database, hence the kind
  // Sqlite here. An insert never overwrites an existing batch.
  EXPECT_EQ(ledger().insert_recorder_sync_batch(batch("b1")).error().kind(),
            LedgerError::Kind::Sqlite);
}

TEST_F(RecorderSyncTest, BatchesMoveThroughASyncAndLeaveThePendingListWhenDone) {
  for (const char* id : {"b-old", "b-new", "b-done", "b-cancel"}) {
    ok(ledger().insert_recorder_sync_batch(batch(id)));
  }
  // This batch differs from the rest only in its subject key, so its absence from the list below
  // shows that the owner is part of the filter.
  auto other_owner = batch("b-other");
  other_owner.subject_key = "someone-else";
  ok(ledger().insert_recorder_sync_batch(other_owner));
  ok(ledger().update_recorder_sync_batch_status("b-done", "confirmed", std::nullopt));
  ok(ledger().update_recorder_sync_batch_status("b-cancel", "cancelled", std::nullopt));
  // A failed batch stays in the pending list so that its sync can be resumed. Only the confirmed
  // and cancelled ones drop out here.
  ok(ledger().update_recorder_sync_batch_status("b-old", "failed", "PEN_GONE"));
  ok(ledger().update_recorder_sync_batch_status("b-new", "uploading", std::nullopt));
  // Oldest update first: b-old was updated before b-new.
  EXPECT_EQ(ids(ok(ledger().recorder_sync_pending_batches("subject", "ws-1", "tovra"))),
            (std::vector<std::string>{"b-old", "b-new"}));

  ok(ledger().set_recorder_sync_draft("b-new", "draft-9", 3));
  ok(ledger().set_recorder_sync_network_restore_pending("b-new", true));
  auto read = ok(ledger().recorder_sync_batch("b-new"));
  ASSERT_TRUE(read);
  // The draft id, its revision 3 and the restore flag are set by separate calls, and the status
  // uploading from before must survive them.
  EXPECT_EQ(*read, (RecorderSyncBatchRecord{"b-new", "subject", "ws-1", "tovra", "pen-1", "SN42",
                                            "uploading", "draft-9", 3, true, std::nullopt}));
  EXPECT_EQ(ok(ledger().recorder_sync_batch("nope")), std::nullopt);
  // An absent error code clears the stored one.
  ok(ledger().update_recorder_sync_batch_status("b-old", "downloading", std::nullopt));
  EXPECT_EQ(ok(ledger().recorder_sync_batch("b-old"))->error_code, std::nullopt);

  EXPECT_EQ(ids(ok(ledger().recorder_sync_batches_with_restore_pending())),
            std::vector<std::string>{"b-new"});
  // The call clears the flag on all batches and returns how many it changed: 1 for b-new, then 0,
  // so repeating it does no harm.
  EXPECT_EQ(ok(ledger().clear_recorder_sync_network_restore_pending()), 1);
  EXPECT_EQ(ok(ledger().clear_recorder_sync_network_restore_pending()), 0);
  EXPECT_TRUE(ok(ledger().recorder_sync_batches_with_restore_pending()).empty());

  // Only confirmed batches qualify, so the cancelled one is left out even with a limit far in the
  // future. Limits in 9999 and 2000 keep the result independent of the clock.
  EXPECT_EQ(ids(ok(ledger().recorder_sync_confirmed_batches_before("9999-01-01T00:00:00+00:00"))),
            std::vector<std::string>{"b-done"});
  EXPECT_TRUE(
      ok(ledger().recorder_sync_confirmed_batches_before("2000-01-01T00:00:00+00:00")).empty());
}

TEST_F(RecorderSyncTest, FilesFollowTheirDownloadConversionDraftAndMeeting) {
  ok(ledger().insert_recorder_sync_batch(batch("b1")));
  ok(ledger().insert_recorder_sync_file(file("f1", "b1", "/rec/1.opus")));
  ok(ledger().insert_recorder_sync_file(file("f2", "b1", "/rec/2.opus")));
  // The same pen file twice in a batch, and a file of no batch, are refused by the table.
  EXPECT_FALSE(ledger().insert_recorder_sync_file(file("f3", "b1", "/rec/1.opus")));
  EXPECT_FALSE(ledger().insert_recorder_sync_file(file("f4", "missing", "/rec/4.opus")));
  auto negative = file("f5", "b1", "/rec/5.opus");
  negative.duration_ms = -1;
  EXPECT_EQ(ledger().insert_recorder_sync_file(negative).error().message(),
            "recorder sync file size and duration must not be negative");
  // The file id goes through the same name check as a batch id and fails with the kind Io before
  // the database is reached.
  EXPECT_EQ(ledger().insert_recorder_sync_file(file("../f", "b1", "/rec/6.opus")).error().kind(),
            LedgerError::Kind::Io);

  ok(ledger().update_recorder_sync_download("f1", 400, "sha-a"));
  ok(ledger().update_recorder_sync_download("f1", 1000, std::nullopt));  // keeps the checksum
  // The refused call must leave the 1000 bytes from the call before in place, which the full
  // comparison of f1 further down confirms.
  EXPECT_EQ(ledger().update_recorder_sync_download("f1", -1, std::nullopt).error().message(),
            "recorder sync downloaded bytes must not be negative");
  // The conversion stores the decoded duration over the listed one (60000 at the insert).
  ok(ledger().update_recorder_sync_conversion("f1", "/stage/1.opus", "/stage/1.wav", 1920044, 60020));
  // The two refusals spoil one number each, so each message is tied to its own argument. The
  // staged paths \"a\" and \"b\" must not reach the row.
  EXPECT_EQ(ledger().update_recorder_sync_conversion("f1", "a", "b", -5, 1).error().message(),
            "recorder sync WAV byte length must not be negative");
  EXPECT_EQ(ledger().update_recorder_sync_conversion("f1", "a", "b", 5, -1).error().message(),
            "recorder sync duration must not be negative");
  ok(ledger().update_recorder_sync_file_status("f1", "failed", "UPLOAD_FAILED"));
  // Leaving out the error code clears UPLOAD_FAILED, whereas leaving out a checksum or a workflow
  // id keeps the stored one. Mind this difference when passing nullopt.
  ok(ledger().update_recorder_sync_file_status("f1", "uploaded", std::nullopt));
  ok(ledger().set_recorder_sync_file_meeting("f1", "m-1", "wf-1"));
  ok(ledger().set_recorder_sync_file_meeting("f1", "m-2", std::nullopt));  // keeps the workflow
  ok(ledger().set_recorder_sync_file_draft("f1", "df-1"));
  ok(ledger().set_recorder_sync_draft("b1", "draft-1", std::nullopt));

  auto f1 = ok(ledger().recorder_sync_file("f1"));
  ASSERT_TRUE(f1);
  // The record sums up the calls above: duration 60020 from the conversion, checksum sha-a from
  // the first download update, meeting m-2 from the second call with workflow wf-1 from the first,
  // and no error code.
  EXPECT_EQ(*f1, (RecorderSyncFileRecord{"f1", "b1", "/rec/1.opus", "Recording", 1000, 60020,
                                         "sha-a", 1000, "/stage/1.opus", "/stage/1.wav", 1920044,
                                         "uploaded", "df-1", "m-2", "wf-1", std::nullopt}));
  // The draft file id is stored on the file and the draft id on its batch, so the lookup needs
  // both to match. With draft-2 the same df-1 finds nothing.
  auto for_draft = ok(ledger().recorder_sync_files_for_draft_file("draft-1", "df-1"));
  ASSERT_EQ(for_draft.size(), 1u);
  EXPECT_EQ(for_draft[0].id, "f1");
  EXPECT_TRUE(ok(ledger().recorder_sync_files_for_draft_file("draft-2", "df-1")).empty());

  // Clearing works by batch and only detaches the draft file ids; both files are still listed
  // afterwards.
  ok(ledger().clear_recorder_sync_file_drafts("b1"));
  EXPECT_EQ(ok(ledger().recorder_sync_file("f1"))->draft_file_id, std::nullopt);
  auto listed = ok(ledger().recorder_sync_files("b1"));
  ASSERT_EQ(listed.size(), 2u);
  ok(ledger().remove_recorder_sync_file("f2"));
  EXPECT_EQ(ok(ledger().recorder_sync_files("b1")).size(), 1u);
}

TEST_F(RecorderSyncTest, CommandKeysAreOnePerBatchOperationAndFileAndGoWithTheBatch) {
  ok(ledger().insert_recorder_sync_batch(batch("b1")));
  ok(ledger().insert_recorder_sync_file(file("f1", "b1", "/rec/1.opus")));
  ok(ledger().record_recorder_sync_command("b1", std::nullopt, "create_draft", "c-1", std::nullopt));
  ok(ledger().record_recorder_sync_command("b1", "f1", "add_file", "c-2", std::nullopt));
  EXPECT_EQ(ok(ledger().recorder_sync_command_id("b1", "create_draft", std::nullopt)), "c-1");
  // The lookup matches the file id exactly and does not fall back: a key for the whole batch is
  // not found through a file, nor a file's key through the batch.
  EXPECT_EQ(ok(ledger().recorder_sync_command_id("b1", "create_draft", "f1")), std::nullopt);
  EXPECT_EQ(ok(ledger().recorder_sync_command_id("b1", "add_file", std::nullopt)), std::nullopt);
  EXPECT_EQ(ok(ledger().recorder_sync_command_id("b1", "add_file", "f1")), "c-2");
  // An empty file id is the same key as none, in the lookup and in the table.
  EXPECT_EQ(ok(ledger().recorder_sync_command_id("b1", "create_draft", "")), "c-1");
  ok(ledger().record_recorder_sync_command("b1", "", "create_draft", "c-3", R"({"draftId":"d"})"));
  EXPECT_EQ(ok(ledger().recorder_sync_command_id("b1", "create_draft", std::nullopt)), "c-3");
  // Three keys were recorded but two rows remain, because c-3 replaced c-1 under the same batch,
  // operation and empty file id. A NULL in a unique key would not have collided, as SQLite treats
  // NULLs as distinct.
  EXPECT_EQ(rows("recorder_sync_commands"), 2);

  ok(ledger().clear_recorder_sync_commands("b1"));
  EXPECT_EQ(rows("recorder_sync_commands"), 0);
  // A key is recorded again after the clearing, so the deletion below has both a file and a key to
  // remove; otherwise the count of commands would be 0 anyway.
  ok(ledger().record_recorder_sync_command("b1", "f1", "add_file", "c-4", std::nullopt));
  // Deleting the batch takes its files and keys with it.
  ok(ledger().delete_recorder_sync_batch("b1"));
  EXPECT_EQ(rows("recorder_sync_files"), 0);
  EXPECT_EQ(rows("recorder_sync_commands"), 0);
}

TEST_F(RecorderSyncTest, ImportsAreRememberedPerDevicePathAndSize) {
  // White space in the Unicode sense: blanks, a tab, an ideographic and a no-break space.
  for (std::string blank : {"  \t", "\u3000", " \u00a0\u2003"}) {
    auto refused = ledger().record_recorder_imported_file(blank, "/rec/1.opus", 10, std::nullopt,
                                                          0, std::nullopt, std::nullopt);
    ASSERT_FALSE(refused) << blank;
    EXPECT_EQ(refused.error().message(), "refusing an empty recorder sync device key");
  }
  // None of the refused device keys may leave a row behind, or the count of 3 further down would
  // be off.
  EXPECT_EQ(rows("recorder_imported_files"), 0);
  ok(ledger().record_recorder_imported_file("pen-1", "/rec/1.opus", 10, "sha-1", 500, "b1", "f1"));
  const auto first = ledger()
                         .connection()
                         .query_row<std::string>("SELECT first_imported_at FROM recorder_imported_files")
                         .value()
                         .value();
  ok(ledger().record_recorder_imported_file("pen-1", "/rec/2.opus", 20, std::nullopt, 0,
                                            std::nullopt, std::nullopt));
  // Again: one row, its first import kept, the rest replaced (absent values too).
  ok(ledger().record_recorder_imported_file("pen-1", "/rec/1.opus", 10, std::nullopt, 700,
                                            std::nullopt, "f9"));
  // Another size is another file.
  ok(ledger().record_recorder_imported_file("pen-1", "/rec/1.opus", 11, std::nullopt, 0,
                                            std::nullopt, std::nullopt));
  // Four calls were accepted and three rows exist: path 1 with size 10, path 2 with size 20 and
  // path 1 with size 11. The repeated call for size 10 updated its row.
  EXPECT_EQ(rows("recorder_imported_files"), 3);
  EXPECT_EQ(ledger()
                .connection()
                .query_row<std::string>(
                    "SELECT first_imported_at FROM recorder_imported_files WHERE size_bytes = 10")
                .value()
                .value(),
            first);
  auto imports = ok(ledger().recorder_imported_files("pen-1"));
  ASSERT_EQ(imports.size(), 3u);
  // The list runs from the newest import to the oldest. Equal times are allowed, because imports
  // made in quick succession may carry the same timestamp.
  for (std::size_t i = 1; i < imports.size(); ++i) {
    EXPECT_GE(imports[i - 1].last_imported_at, imports[i].last_imported_at);
  }
  // The row is searched by its size, as equal timestamps would make its position uncertain.
  auto again = std::find_if(imports.begin(), imports.end(), [](const auto& r) {
    return r.size_bytes == 10;
  });
  ASSERT_NE(again, imports.end());
  // Unlike a file's download update, a repeated import does not keep old values: sha-1 and b1 are
  // gone because the second call left them out.
  EXPECT_EQ(again->sha256, std::nullopt);
  EXPECT_EQ(again->duration_ms, 700);
  EXPECT_EQ(again->batch_id, std::nullopt);
  EXPECT_EQ(again->file_id, "f9");
  EXPECT_TRUE(ok(ledger().recorder_imported_files("pen-2")).empty());
}

TEST_F(RecorderSyncTest, ARowThatDoesNotReadFailsTheWholeList) {
  ok(ledger().insert_recorder_sync_batch(batch("b1")));
  ok(ledger().insert_recorder_sync_batch(batch("b2")));
  // A text where the draft revision's integer belongs.
  ASSERT_TRUE(ledger().connection().exec(
      "UPDATE recorder_sync_batches SET draft_revision = 'three' WHERE id = 'b2'"));
  // Batch b1 is still readable, yet the call returns an error and no partial list, so a caller
  // cannot mistake a shortened list for the full one.
  auto listed = ledger().recorder_sync_pending_batches("subject", "ws-1", "tovra");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind(), LedgerError::Kind::Sqlite);
}

}  // namespace
}  // namespace minutes::ledger
