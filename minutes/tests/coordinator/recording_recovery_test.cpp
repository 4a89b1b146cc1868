// Recovery of an interrupted recording: what it reads before it writes, which manifests it
// refuses, and that an archive already whole is left as it is.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/json/value.hpp"
#include "base/sqlite/sqlite.hpp"
#include "minutes/archive/recording_archive.hpp"
#include "minutes/ledger/archive_files.hpp"
#include "minutes/ledger/runtime_ledger.hpp"

namespace minutes::coordinator {
namespace {

namespace fs = std::filesystem;

// Gives each test its own archive tree under a fresh temporary folder, with the meeting folder
// placed where the account, workspace and meeting ids of owner() put it. A test writes the
// manifest and the microphone part it needs, runs the recovery, then looks at the result, the
// folder and the ledger. The recovery answers in three ways: an error, true when it rebuilt
// something, and false when there was nothing to do, so the tests check both the result and the
// value in it.
class RecordingRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern is a mutable string, and root_ takes it
    // only after the call has put the real name in.
    std::string pattern = (fs::temp_directory_path() / "tovra-recovery-order-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    folder_ = root_ / "minutes" / "accounts" / ledger::subject_key("subject-1") / "workspaces" / "ws" /
              "meetings" / "m-1";
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // These ids must agree with the ones write_manifest puts down; a manifest that differs in the
  // organization alone is refused as another session's.
  RecoveryOwner owner() const { return RecoveryOwner{"m-1", "ws", "wexel", "org", ledger::subject_key("subject-1")}; }

  // A manifest of the owner's recording with `extra` members appended to its object.
  void write_manifest(const std::string& status, const std::string& extra) {
    // `extra` goes in just before the closing brace, so it is either empty or starts with a comma.
    // The stream is a temporary that closes at the end of the statement, so the manifest is
    // complete on disk before the recovery reads it.
    std::ofstream(folder_ / kRecordingManifest, std::ios::trunc)
        << R"({"meetingId": "m-1", "streamId": "s-1", "workspaceId": "ws", "workspacePlatform": "wexel",)"
        << R"( "organizationId": "org", "status": ")" << status
        << R"(", "createdAt": "2026-01-01T00:00:00+00:00")" << extra << "}";
  }
  void write_microphone() {
    // 3200 bytes are 1600 samples of 16 bits, each 0x1010, so the track is neither empty nor
    // silent.
    std::ofstream(folder_ / kMicrophonePart, std::ios::binary) << std::string(3200, '\x10');
  }

  fs::path root_;
  fs::path folder_;
};

TEST_F(RecordingRecoveryTest, OptionalMembersOfTheWrongTypeMakeTheManifestUnreadable) {
  write_microphone();
  auto ledger = ledger::RuntimeLedger::open(root_ / "minutes");
  ASSERT_TRUE(ledger);
  struct Case {
    std::string extra;
    bool parses;
  };
  // The two members treat null differently: `degraded` must be a boolean when present and null is
  // refused, while a null `degradationReason` is accepted like a string.
  for (const Case& c : {Case{R"(, "degraded": "yes")", false}, Case{R"(, "degraded": 1)", false},
                        Case{R"(, "degraded": null)", false}, Case{R"(, "degradationReason": 5)", false},
                        Case{R"(, "degradationReason": true)", false},
                        Case{R"(, "degradationReason": ["mic"])", false},
                        Case{R"(, "degraded": true, "degradationReason": null)", true},
                        Case{R"(, "degraded": false, "degradationReason": "mic lost")", true}}) {
    // Each case starts without a recording. The first accepted case may leave one behind, and the
    // next would then not start from an interrupted archive; removing a file that is not there is
    // no error.
    fs::remove(folder_ / kRecordingFile);
    write_manifest("recording", c.extra);
    auto recovered = recover_recording_archive(*ledger, folder_, owner(), std::chrono::system_clock::now());
    if (c.parses) {
      EXPECT_TRUE(recovered) << c.extra << ": " << recovered.error();
      continue;
    }
    ASSERT_FALSE(recovered) << c.extra;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the parser's own words after the prefix are left open.
    EXPECT_EQ(recovered.error().rfind("parse Minutes recovery manifest: ", 0), 0u) << recovered.error();
    EXPECT_FALSE(fs::exists(folder_ / kRecordingFile)) << c.extra;
  }
}

// This goes through the entry that takes the ledger's folder instead of an open ledger, so the
// recovery itself decides when to open it. Since the open is bound to fail here, each result below
// can only come from a step that ran before it.
TEST_F(RecordingRecoveryTest, TheManifestIsReadAndCheckedBeforeTheLedgerOpens) {
  // A ledger that cannot be opened: its database path is a folder.
  fs::create_directories(root_ / "minutes" / "runtime.sqlite3");
  // No manifest has been written yet: that is a success holding false, not an error.
  auto absent = recover_recording_archive_at(root_ / "minutes", folder_, owner(), std::chrono::system_clock::now());
  ASSERT_TRUE(absent) << absent.error();
  EXPECT_FALSE(*absent);

  // Only the organization differs from owner(), "org-2" against "org", so the identity check alone
  // can refuse it.
  std::ofstream(folder_ / kRecordingManifest, std::ios::trunc)
      << R"({"meetingId": "m-1", "streamId": "s-1", "workspaceId": "ws", "workspacePlatform": "wexel",)"
      << R"( "organizationId": "org-2", "status": "recording", "createdAt": "2026-01-01T00:00:00+00:00"})";
  auto foreign = recover_recording_archive_at(root_ / "minutes", folder_, owner(), std::chrono::system_clock::now());
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), "Minutes recovery archive identity does not match the active session");

  // The text ends inside a string, as a write cut short would leave it. It must be reported as a
  // parse failure, not taken for an absent manifest.
  std::ofstream(folder_ / kRecordingManifest, std::ios::trunc) << R"({"status": "recor)";
  auto torn = recover_recording_archive_at(root_ / "minutes", folder_, owner(), std::chrono::system_clock::now());
  ASSERT_FALSE(torn);
  EXPECT_EQ(torn.error().rfind("parse Minutes recovery manifest: ", 0), 0u) << torn.error();
}

TEST_F(RecordingRecoveryTest, TheLeaseIsReadBeforeTheRecordingIsWritten) {
  write_microphone();
  write_manifest("recording", "");
  {
    // The first open creates the database with its tables, and the scope closes it again before
    // the table is dropped through a separate connection.
    auto ledger = ledger::RuntimeLedger::open(root_ / "minutes");
    ASSERT_TRUE(ledger);
  }
  {
    // The sessions table gone: the lease cannot be read, the parts still can.
    auto db = base::sqlite::Database::open(root_ / "minutes" / "runtime.sqlite3");
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute("DROP TABLE capture_sessions"));
  }
  auto ledger = ledger::RuntimeLedger::open(root_ / "minutes");
  ASSERT_TRUE(ledger);
  auto recovered = recover_recording_archive(*ledger, folder_, owner(), std::chrono::system_clock::now());
  ASSERT_FALSE(recovered);
  // The error has to name the table, which ties the failure to the session read and not to the
  // manifest or the audio.
  EXPECT_NE(recovered.error().find("capture_sessions"), std::string::npos) << recovered.error();
  EXPECT_FALSE(fs::exists(folder_ / kRecordingFile));
  // The ledger must hold no trace either: part rows without a recording would describe a file that
  // does not exist.
  EXPECT_TRUE(ledger->meeting_parts("m-1").value().empty());
}

TEST_F(RecordingRecoveryTest, AWholeArchiveWithItsSessionStoppedIsLeftAsItIs) {
  write_microphone();
  write_manifest("recording", "");
  auto ledger = ledger::RuntimeLedger::open(root_ / "minutes");
  ASSERT_TRUE(ledger);
  auto rebuilt = recover_recording_archive(*ledger, folder_, owner(), std::chrono::system_clock::now());
  ASSERT_TRUE(rebuilt) << rebuilt.error();
  ASSERT_TRUE(*rebuilt);
  // Whole now; a manifest that names a degradation its session row does not have.
  std::ifstream in(folder_ / kRecordingManifest, std::ios::binary);
  // The manifest is read back instead of written anew, so everything the first recovery left in it
  // stays and only the two degradation members differ from the session row.
  auto manifest = base::json::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  ASSERT_TRUE(manifest);
  manifest->set("degraded", base::json::Value(true));
  manifest->set("degradationReason", base::json::Value(std::string("microphone lost")));
  ASSERT_TRUE(archive::write_manifest_value(folder_ / kRecordingManifest, *manifest));
  auto db = base::sqlite::Database::open(root_ / "minutes" / "runtime.sqlite3");
  ASSERT_TRUE(db);
  // Each call queries afresh. `updated_at` is part of the text so that a rewrite with otherwise
  // equal values shows too, and COALESCE is needed because in SQL joining a NULL makes the whole
  // text NULL.
  auto row = [&] {
    return db->query_all<std::string, std::string>(
        "SELECT updated_at || '|' || degraded || '|' || COALESCE(degradation_reason, '-'), status FROM "
        "capture_sessions WHERE meeting_id = 'm-1'");
  };
  auto before = row();
  ASSERT_TRUE(before);
  ASSERT_EQ(before->size(), 1u);
  // The event count catches a recovery that leaves the session row alone but still appends to the
  // event log.
  const auto events = db->query_all<std::int64_t>("SELECT COUNT(*) FROM events");

  auto again = recover_recording_archive(*ledger, folder_, owner(), std::chrono::system_clock::now());
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(*again);
  EXPECT_EQ(row().value(), *before);
  EXPECT_EQ(db->query_all<std::int64_t>("SELECT COUNT(*) FROM events").value(), events.value());

  // Whatever its session row says: a session a killed stop left "recording" stays as it is.
  ASSERT_TRUE(db->execute("UPDATE capture_sessions SET status = 'recording'"));
  // The row is taken again after the update, since `before` still holds the earlier status.
  auto left = row();
  ASSERT_TRUE(left);
  auto untouched = recover_recording_archive(*ledger, folder_, owner(), std::chrono::system_clock::now());
  ASSERT_TRUE(untouched) << untouched.error();
  EXPECT_FALSE(*untouched);
  EXPECT_EQ(row().value(), *left);
  EXPECT_EQ(std::get<1>(row().value().at(0)), "recording");
}

}  // namespace
}  // namespace minutes::coordinator
