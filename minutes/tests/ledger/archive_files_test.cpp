// The minutes archive's files: folder keys, the disk preflight, pen staging folders, the WAV
// image and its durable write, raw tracks, upload parts of a rebuilt recording, and the purge of
// expired diagnostic files.
#include "minutes/ledger/archive_files.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "base/fs/fs.hpp"
#include "base/json/value.hpp"
#include "ledger_fixture.hpp"

namespace minutes {
namespace {

namespace fs = std::filesystem;
using ledger::testing::LedgerTest;

// A file that cannot be read comes back as "", the same as an empty one; the callers compare with
// text that is not empty, so a missing file still fails them.
std::string read(const fs::path& path) {
  return base::fs::read_file(path).value_or("");
}
// Missing parent folders are made first, and an existing file is replaced.
void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(ArchiveKeys, TheSubjectKeyIsTheDigestsFirstHalfAndCaseMatters) {
  EXPECT_EQ(ledger::sha256_hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The key is the first 32 of the digest's 64 hex digits. The subject is hashed as given, without
  // folding case, so two spellings of an address get two folders.
  EXPECT_EQ(ledger::subject_key("abc"), "ba7816bf8f01cfea414140de5dae2223");
  EXPECT_NE(ledger::subject_key("User@Example"), ledger::subject_key("user@example"));
  // An empty subject is not refused; it gets a key like any other.
  EXPECT_EQ(ledger::subject_key(""), ledger::sha256_hex("").substr(0, 32));
}

using ArchiveFilesTest = LedgerTest;

TEST_F(ArchiveFilesTest, ThePreflightCreatesTheFolderAndWeighsItsFreeSpace) {
  const fs::path dir = dir_ / "a" / "b";
  ASSERT_TRUE(ledger::disk_preflight(dir, 0));
  EXPECT_TRUE(fs::is_directory(dir));
  // The preflight tries a real write through a probe file, which must not stay behind in the
  // archive.
  EXPECT_FALSE(fs::exists(dir / ".minutes-write-probe"));
  // No volume has this much free, so the check is sure to fail, and its error then tells how much
  // space there really is.
  const auto max = std::numeric_limits<std::uint64_t>::max();
  auto short_of = ledger::disk_preflight(dir, max);
  ASSERT_FALSE(short_of);
  EXPECT_EQ(short_of.error().kind(), ledger::LedgerError::Kind::InsufficientSpace);
  EXPECT_EQ(short_of.error().needed_bytes(), max);
  // What the volume really has free passes exactly, one byte more does not.
  const auto available = short_of.error().available_bytes();
  // More than 1 MiB has to be free for the 4096 byte check that follows to mean anything.
  ASSERT_GT(available, 1u << 20);
  EXPECT_TRUE(ledger::disk_preflight(dir, 4096));
  auto over = ledger::disk_preflight(dir, max - 1);
  ASSERT_FALSE(over);
  // The free space is taken from this same error and not from the earlier one, because other
  // programs can change it between two calls.
  EXPECT_EQ(over.error().display(),
            "Minutes archive needs " + std::to_string(max - 1) + " bytes free but only " +
                std::to_string(over.error().available_bytes()) + " bytes are available");

  write(dir_ / "plain", "x");
  // "plain" is a regular file, so no folder can be made below it; the failure is reported at the
  // creating step, before any space is weighed.
  auto under_file = ledger::disk_preflight(dir_ / "plain" / "sub", 0);
  ASSERT_FALSE(under_file);
  EXPECT_TRUE(under_file.error().message().starts_with("create archive directory: "))
      << under_file.error().display();
}

TEST_F(ArchiveFilesTest, AFolderThatTakesNoWriteFailsThePreflightAfterTwoAttempts) {
  // Permission bits do not hold the superuser back, so the refusal could not be seen under that
  // user.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into any folder";
  const fs::path dir = dir_ / "locked";
  fs::create_directories(dir);
  ::chmod(dir.c_str(), 0500);
  // Mode 0500 lets the folder be read and entered but not written. The permissions are restored
  // before the asserts, so a failing check does not leave a locked folder behind.
  auto refused = ledger::disk_preflight(dir, 0);
  ::chmod(dir.c_str(), 0700);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("open write probe: "))
      << refused.error().display();
}

TEST_F(ArchiveFilesTest, StagingFoldersAreBuiltOnlyFromSafeIdentifiersInOrder) {
  // This form hashes the subject into the account folder's name; the one ending in
  // `for_subject_key`, used below, takes the key ready made.
  auto path = ledger::recorder_sync_file_directory(root_, "abc", "ws-1", "tovra", "b1", "f1");
  ASSERT_TRUE(path) << path.error().display();
  EXPECT_EQ(*path, root_ / "accounts" / "ba7816bf8f01cfea414140de5dae2223" / "workspaces" / "ws-1" /
                       "recorder-sync" / "tovra" / "b1" / "f1");
  EXPECT_FALSE(fs::exists(root_));  // nothing is created
  struct Case {
    const char *workspace, *platform, *batch, *file, *label;
  };
  // The first two cases hold two bad identifiers each, and the label names the earlier one: with
  // both workspace and platform "..", the workspace is reported. This pins the order of the checks
  // as workspace, platform, batch, file. The last two show that an empty identifier and one with a
  // space are refused too.
  for (const Case& c : {Case{"..", "..", "b", "f", "workspace id"},
                        Case{"ws", "a/b", "..", "f", "workspace platform"},
                        Case{"ws", "tovra", "", "f", "sync batch id"},
                        Case{"ws", "tovra", "b", "f 1", "sync file id"}}) {
    auto refused = ledger::recorder_sync_file_directory_for_subject_key(
        root_, "key", c.workspace, c.platform, c.batch, c.file);
    ASSERT_FALSE(refused) << c.label;
    EXPECT_TRUE(refused.error().message().starts_with(std::string("refusing unsafe recorder sync ") +
                                                      c.label + ": "))
        << refused.error().display();
  }
}

TEST_F(ArchiveFilesTest, RecordingPathsAreBuiltOnlyFromFolderIdentifiers) {
  // Capitals, a colon and an underscore are allowed in a meeting id and reach the path unchanged;
  // the "minutes" folder is added by the function, not by the caller.
  EXPECT_EQ(archive::recording_file_path(root_, "abc", "ws-1", "M:1_a"),
            root_ / "minutes" / "accounts" / "ba7816bf8f01cfea414140de5dae2223" / "workspaces" /
                "ws-1" / "meetings" / "M:1_a" / "recording.wav");
  // 256 characters is the longest identifier accepted; the table below refuses 257.
  EXPECT_FALSE(archive::recording_file_path(root_, "abc", std::string(256, 'w'), "m").empty());
  struct Case {
    std::string workspace, meeting;
  };
  // A refusal here is an empty path, not an error, so a caller has to test for it. Besides "..",
  // separators and empty ids, this covers a single dot inside a name, a space, a backslash and a
  // letter outside ASCII.
  for (const Case& c : {Case{"..", "m"}, Case{"ws", ".."}, Case{"ws", "a/b"}, Case{"", "m"},
                        Case{"ws", ""}, Case{"w.1", "m"}, Case{"ws", "m 1"}, Case{"ws", "m\\1"},
                        Case{std::string(257, 'w'), "m"}, Case{"ws", "m\u00e9"}}) {
    EXPECT_TRUE(archive::recording_file_path(root_, "abc", c.workspace, c.meeting).empty())
        << c.workspace << " " << c.meeting;
    // In each case at least one of the two ids must fail the predicate as well, so the path
    // builder and `is_folder_identifier` cannot drift apart.
    EXPECT_FALSE(archive::is_folder_identifier(c.workspace) && archive::is_folder_identifier(c.meeting));
  }
}

TEST_F(ArchiveFilesTest, AManifestIsWrittenForItsOwnerAlone) {
  fs::create_directories(root_);
  ASSERT_TRUE(archive::write_manifest_text(root_ / "manifest.json", "{}"));
  struct stat st {};
  ASSERT_EQ(::stat((root_ / "manifest.json").c_str(), &st), 0);
  // The mode is compared in full, special bits included: read and write for the owner and nothing
  // for anyone else.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(WavImage, AMono16kHeaderFollowedByTheSamplesLittleEndian) {
  const std::string empty = archive::wav_bytes({});
  ASSERT_EQ(empty.size(), 44u);
  // The header holds NULs, so its length of 44 is given explicitly. The RIFF size is 0x24 = 36,
  // the 44 bytes less the first 8; then come one channel, 0x3e80 = 16000 samples and 0x7d00 =
  // 32000 bytes a second, 2 bytes a frame and 16 bits a sample.
  const std::string want_header =
      std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\x3e\0\0\0\x7d\0\0\x02\0\x10\0data\0\0\0\0",
                  44);
  EXPECT_EQ(empty, want_header);
  const std::vector<std::int16_t> samples = {1, -1, 0x1234};
  const std::string image = archive::wav_bytes(samples);
  ASSERT_EQ(image.size(), 50u);
  // Both sizes follow the samples: three of them are 6 bytes of data, and the RIFF size is 50 - 8
  // = 42, or 0x2a.
  EXPECT_EQ(image.substr(4, 4), std::string("\x2a\0\0\0", 4));
  EXPECT_EQ(image.substr(40, 4), std::string("\x06\0\0\0", 4));
  // The low byte comes first: 1 is 01 00, -1 is ff ff and 0x1234 is 34 12.
  EXPECT_EQ(image.substr(44), std::string("\x01\x00\xff\xff\x34\x12", 6));
}

TEST_F(ArchiveFilesTest, TheRecordingIsReplacedWholeOrNotAtAll) {
  const fs::path meeting = archive::recording_file_path(dir_, "abc", "ws-1", "m-1");
  EXPECT_EQ(meeting, dir_ / "minutes" / "accounts" / "ba7816bf8f01cfea414140de5dae2223" /
                         "workspaces" / "ws-1" / "meetings" / "m-1" / "recording.wav");
  fs::create_directories(meeting.parent_path());
  ASSERT_TRUE(archive::write_recording(meeting, "first"));
  // The second write meets an existing recording and must replace all of it, leaving no temporary
  // file beside it.
  ASSERT_TRUE(archive::write_recording(meeting, "second take"));
  ASSERT_TRUE(archive::sync_directory(meeting.parent_path()));
  EXPECT_EQ(read(meeting), "second take");
  EXPECT_FALSE(fs::exists(meeting.parent_path() / "recording.wav.tmp"));

  // The temporary name is taken by a folder: the write fails and the recording stays as it was.
  fs::create_directories(meeting.parent_path() / "recording.wav.tmp");
  // The new bytes go to the temporary name first, so a failure there happens before the recording
  // is touched, and the second take can still be read.
  auto failed = archive::write_recording(meeting, "third");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("write Minutes recording: ")) << failed.error();
  EXPECT_EQ(read(meeting), "second take");
  auto no_dir = archive::sync_directory(dir_ / "missing");
  ASSERT_FALSE(no_dir);
  EXPECT_TRUE(no_dir.error().starts_with("sync Minutes archive directory: ")) << no_dir.error();
}

TEST_F(ArchiveFilesTest, RawTracksAreReadAsSamplesAndAnOddLengthIsRefused) {
  // An absent track is a success without a value, while an empty file is a track of no samples;
  // callers can tell the two apart.
  EXPECT_EQ(archive::read_pcm16_track(dir_ / "none.pcm").value(), std::nullopt);
  write(dir_ / "empty.pcm", "");
  EXPECT_EQ(archive::read_pcm16_track(dir_ / "empty.pcm").value(),
            std::optional<std::vector<std::int16_t>>(std::vector<std::int16_t>{}));
  // The second sample, 00 80, is -32768, the lowest value, which shows that the bytes are read low
  // first and with their sign.
  write(dir_ / "two.pcm", std::string("\x01\x00\x00\x80", 4));
  EXPECT_EQ(archive::read_pcm16_track(dir_ / "two.pcm").value(),
            std::optional<std::vector<std::int16_t>>(std::vector<std::int16_t>{1, -32768}));
  // Three bytes are one sample and a half. The whole track is refused instead of dropping the last
  // byte, unlike the loudness of a chunk, which ignores an odd one.
  write(dir_ / "odd.pcm", "abc");
  EXPECT_EQ(archive::read_pcm16_track(dir_ / "odd.pcm").error(),
            "Minutes track has a truncated PCM16 sample: " + (dir_ / "odd.pcm").string());
  // Despite its name, the function passes a present value through and makes an error only of an
  // absent one, with the label put into the message.
  EXPECT_EQ(archive::missing_recording_error(std::nullopt, "stream id").error(),
            "Minutes recording stream id is missing");
  EXPECT_EQ(archive::missing_recording_error("s-1", "stream id").value(), "s-1");
}

TEST(RecordingParts, MinuteLongPartsTheFirstCoveringTheHeader) {
  // An image that is only its header has no audio and so gives no parts.
  EXPECT_TRUE(archive::split_recording_parts(std::string(44, 'h')).empty());
  const std::string image(1'920'045, 'x');
  auto parts = archive::split_recording_parts(image);
  ASSERT_EQ(parts.size(), 2u);
  // The fields run: number from 1, start, end (exclusive), size, digest and milliseconds. Parts
  // are cut by image bytes, so the first includes the 44 header bytes, which are no audio:
  // (1,920,000 - 44) / 32 bytes a millisecond is 59,998.6, cut to 59,998.
  EXPECT_EQ(parts[0], (archive::RecoveredRecordingPart{
                          1, 0, 1'920'000, 1'920'000,
                          ledger::sha256_hex(std::string_view(image).substr(0, 1'920'000)), 59'998}));
  // The last part takes the remainder, 45 bytes, and has no header to subtract: 45 / 32 is cut to
  // 1 ms.
  EXPECT_EQ(parts[1], (archive::RecoveredRecordingPart{2, 1'920'000, 1'920'045, 45,
                                                       ledger::sha256_hex(std::string(45, 'x')), 1}));
  // An image of exactly one part's size is one part.
  EXPECT_EQ(archive::split_recording_parts(std::string(1'920'000, 'y')).size(), 1u);
}

// Builds archives that differ only in status, age and the retained flag, so each test can show
// which of these decides whether the purge removes the diagnostic files.
class DiagnosticsPurgeTest : public LedgerTest {
 protected:
  // An archive folder under the accounts tree with its manifests and every diagnostic file.
  fs::path archive(const std::string& name, const std::string& status, const std::string& updated,
                   bool retained) {
    const fs::path dir = dir_ / "minutes" / "accounts" / "key" / "workspaces" / "ws" / "meetings" / name;
    // The extra member is one the purge has no use for; the manifest stays readable with it.
    write(dir / "manifest.json",
          R"({"status":")" + status + R"(","updatedAt":")" + updated + R"(","extra":1})");
    // `gain` and `sources` are there to be found again after the purge rewrites this file: it must
    // change its own members and keep the others.
    write(dir / "audio-manifest.json",
          std::string(R"({"retainedForDiagnostics":)") + (retained ? "true" : "false") +
              R"(,"gain":1.0,"sources":["mic"]})");
    for (const char* file : kDiagnostics) write(dir / file, "data");
    write(dir / "recording.wav", "wav");
    return dir;
  }
  static constexpr const char* kDiagnostics[] = {"microphone.part.pcm", "system-audio.part.pcm",
                                                 "recording-pen.part.pcm", "audio-telemetry.jsonl",
                                                 "source-events.jsonl"};
  // The purge takes the time as an argument, so with this fixed moment, midnight UTC, the ages
  // below do not depend on the day the tests run.
  const std::chrono::system_clock::time_point now_ =
      std::chrono::sys_days{std::chrono::year{2025} / 6 / 1};
};

TEST_F(DiagnosticsPurgeTest, OnlyCompletedExpiredArchivesKeptForDiagnosticsLoseTheirFiles) {
  const auto week = std::chrono::seconds(7 * 86400);
  // The offset counts: this is 22:00 UTC on April 30, a month before `now_` and well past the
  // week.
  const fs::path old = archive("old", "completed", "2025-05-01T00:00:00+02:00", true);
  // Each of these four fails a single condition: this one is a day and a half old, `running` is
  // not completed, `purged` is no longer retained, and the age of `broken` cannot be read, which
  // keeps its files.
  const fs::path young = archive("young", "completed", "2025-05-30T12:00:00Z", true);
  const fs::path running = archive("running", "recording", "2025-01-01T00:00:00Z", true);
  const fs::path purged = archive("purged", "completed", "2025-01-01T00:00:00Z", false);
  const fs::path broken = archive("broken", "completed", "not a time", true);
  // The walk finds archives at any depth below the accounts folder.
  const fs::path deep = dir_ / "minutes" / "accounts" / "key2" / "x" / "y";
  // A time with a fraction of a second must be understood as well, or this archive would be kept
  // like the broken one.
  write(deep / "manifest.json", R"({"status":"completed","updatedAt":"2025-05-01T00:00:00.5Z"})");
  write(deep / "audio-manifest.json", R"({"retainedForDiagnostics":true})");
  write(deep / "source-events.jsonl", "x");

  auto removed = diagnostic::purge_expired(dir_, week, now_);
  ASSERT_TRUE(removed) << removed.error();
  // The count is of files, not archives: five from `old` and the single one in `deep`.
  EXPECT_EQ(*removed, 6u);
  for (const char* file : kDiagnostics) {
    EXPECT_FALSE(fs::exists(old / file)) << file;
    for (const fs::path& kept : {young, running, purged, broken}) {
      EXPECT_TRUE(fs::exists(kept / file)) << kept << " " << file;
    }
  }
  EXPECT_TRUE(fs::exists(old / "recording.wav"));
  EXPECT_TRUE(fs::exists(old / "manifest.json"));
  // The rewritten manifest has its keys in order, two-space indents and a final newline; the purge
  // time is `now_`, and 1.0 stays 1.0 instead of turning into 1. The flag set to false is what
  // keeps a later run from taking this archive again.
  EXPECT_EQ(read(old / "audio-manifest.json"),
            "{\n"
            "  \"diagnosticsPurgedAt\": \"2025-06-01T00:00:00+00:00\",\n"
            "  \"gain\": 1.0,\n"
            "  \"retainedForDiagnostics\": false,\n"
            "  \"sources\": [\n"
            "    \"mic\"\n"
            "  ]\n"
            "}\n");
  // Purged once: a second run finds nothing more to remove.
  EXPECT_EQ(diagnostic::purge_expired(dir_, week, now_).value(), 0u);
}

TEST_F(DiagnosticsPurgeTest, NoRetentionOrNoArchiveRemovesNothing) {
  // There is no accounts folder yet; that counts as nothing to purge, not as an error.
  EXPECT_EQ(diagnostic::purge_expired(dir_, std::chrono::seconds(86400), now_).value(), 0u);
  const fs::path old = archive("old", "completed", "2020-01-01T00:00:00Z", true);
  // The archive is years old, so only the retention can spare it: absent, zero and negative all
  // turn the purge off and do not mean "remove at once".
  for (std::optional<std::chrono::seconds> none :
       {std::optional<std::chrono::seconds>(), std::optional(std::chrono::seconds(0)),
        std::optional(std::chrono::seconds(-5))}) {
    EXPECT_EQ(diagnostic::purge_expired(dir_, none, now_).value(), 0u);
  }
  EXPECT_TRUE(fs::exists(old / "microphone.part.pcm"));
}

TEST_F(DiagnosticsPurgeTest, StartUpPurgesWithTheRetentionOfTheEnvironment) {
  const fs::path old = archive("old", "completed", "2025-05-24T00:00:00Z", true);  // 8 days
  ::setenv("MINUTES_DIAGNOSTIC_RETENTION_DAYS", " off ", 1);
  // The spaces around "off" are ignored, and the purge does not run.
  diagnostic::purge_expired_at_startup(dir_, now_, "app");
  EXPECT_TRUE(fs::exists(old / "microphone.part.pcm"));
  ::setenv("MINUTES_DIAGNOSTIC_RETENTION_DAYS", "9", 1);
  // Nine days of retention still cover an archive eight days old.
  diagnostic::purge_expired_at_startup(dir_, now_, "app");
  EXPECT_TRUE(fs::exists(old / "microphone.part.pcm"));
  ::unsetenv("MINUTES_DIAGNOSTIC_RETENTION_DAYS");
  // With the variable unset the default of seven days applies, and the same archive has now
  // expired.
  diagnostic::purge_expired_at_startup(dir_, now_, "app");
  for (const char* file : kDiagnostics) EXPECT_FALSE(fs::exists(old / file)) << file;
  EXPECT_TRUE(fs::exists(old / "recording.wav"));
}

TEST(DiagnosticsRetention, ReadFromTheEnvironmentInDays) {
  struct Case {
    const char* value;  // nullptr: unset
    std::optional<std::int64_t> days;
  };
  // Text that is empty or no whole number, or that does not fit 64 bits, gives the default of 7;
  // zero, "off" and "false" in any case turn the purge off; negative numbers become 1.
  // -106751991167301 fits, but times 86400 it would not, so the limit of 1 has to be applied
  // before days become seconds. The last cases show that Unicode spaces are trimmed like plain
  // ones, and that text made only of them counts as empty.
  for (const Case& c : {Case{nullptr, 7}, Case{"", 7}, Case{"  ", 7}, Case{"3", 3},
                        Case{" +12 ", 12}, Case{"-4", 1}, Case{"0", std::nullopt},
                        Case{"OFF", std::nullopt}, Case{" False", std::nullopt},
                        Case{"two", 7}, Case{"1.5", 7}, Case{"99999999999999999999", 7},
                        Case{"-9223372036854775808", 1}, Case{"-106751991167301", 1},
                        Case{"-9223372036854775809", 7}, Case{"9223372036854775808", 7},
                        Case{"\u300010", 10}, Case{"\u00A0off\u00A0", std::nullopt},
                        Case{"\u00855\u2003", 5}, Case{"\u3000", 7}}) {
    // A null value stands for the unset variable, which is different from one set to "", though
    // both give 7 days.
    if (c.value) {
      ::setenv("MINUTES_DIAGNOSTIC_RETENTION_DAYS", c.value, 1);
    } else {
      ::unsetenv("MINUTES_DIAGNOSTIC_RETENTION_DAYS");
    }
    auto got = diagnostic::retention_from_env();
    if (c.days) {
      EXPECT_EQ(got, std::optional(std::chrono::seconds(*c.days * 86400))) << (c.value ? c.value : "unset");
    } else {
      // The unset case expects 7 days and so never gets here, which is why the value can be
      // printed without a null check.
      EXPECT_EQ(got, std::nullopt) << c.value;
    }
  }
  ::unsetenv("MINUTES_DIAGNOSTIC_RETENTION_DAYS");
}

}  // namespace
}  // namespace minutes
