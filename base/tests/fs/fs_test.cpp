/*
 * Runs the file helpers against a real folder and inspects the outcome with plain system and
 * std::filesystem calls. The fixture gives each test an empty root folder and deletes it
 * afterwards, so tests share no files. Errors that are hard to provoke, such as a full disk, are
 * injected with a ScopedFault that names the step and the errno. The central rule under test is
 * that an atomic write either leaves the old content with no stray file, or has taken effect once
 * the rename is done.
 */
#include "base/fs/fs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/fs/fault_injection.hpp"

namespace base::fs {
namespace {

namespace stdfs = std::filesystem;
using testing::FaultPoint;
using testing::ScopedFault;

// The folder name joins the process id and the test name, so test processes running in parallel do
// not collide. SetUp deletes the folder first because an aborted run with the same id may have
// left files there.
class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = stdfs::temp_directory_path() /
            ("base_fs_test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    stdfs::remove_all(root_);
    stdfs::create_directories(root_);
  }
  void TearDown() override { stdfs::remove_all(root_); }

  static mode_t mode_of(const stdfs::path& path) {
    struct stat st {};
    // EXPECT rather than ASSERT, because the fatal macros can only be used in functions returning
    // void. A failed stat leaves the zeroed struct, so the caller sees mode 0.
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Drops the file type bits and keeps the permissions with the setuid, setgid and sticky bits.
    return st.st_mode & 07777;
  }

  // Lists hidden files too, so a leftover temporary file shows up in the comparison. Directory
  // order is unspecified, hence the sort.
  std::vector<std::string> names_in(const stdfs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  stdfs::path root_;
};

TEST_F(FsTest, WriteAtomicCreatesAndReplacesContentWithPrivateModes) {
  const auto target = root_ / "a" / "b" / "state.json";
  ASSERT_TRUE(write_atomic(target, "first"));
  EXPECT_EQ(read_file(target).value(), "first");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(mode_of(root_ / "a"), 0700u);
  EXPECT_EQ(mode_of(root_ / "a" / "b"), 0700u);

  // The 3 MiB plus 17 bytes avoid a round size, and the empty write after it shows that replacing
  // a long file leaves none of its old tail.
  const std::string big(3 * 1024 * 1024 + 17, 'x');
  ASSERT_TRUE(write_atomic(target, big));
  EXPECT_EQ(read_file(target).value(), big);
  ASSERT_TRUE(write_atomic(target, ""));
  EXPECT_EQ(read_file(target).value(), "");
  EXPECT_EQ(names_in(root_ / "a" / "b"), std::vector<std::string>{"state.json"});
}

TEST_F(FsTest, WriteAtomicHonoursModeAndCreateParents) {
  const auto target = root_ / "shared.txt";
  ASSERT_TRUE(write_atomic(target, "x", {.mode = 0644, .create_parents = true}));
  EXPECT_EQ(mode_of(target), 0644u);

  auto missing_parent =
      write_atomic(root_ / "nope" / "f", "x", {.mode = 0600, .create_parents = false});
  ASSERT_FALSE(missing_parent);
  // With parent creation off, the missing folder is reported as ENOENT and must not appear as a
  // side effect.
  EXPECT_EQ(missing_parent.error().error_code, ENOENT);
  EXPECT_FALSE(stdfs::exists(root_ / "nope"));
}

// Each failure before the rename leaves the old content and no temporary file.
TEST_F(FsTest, FailureBeforeRenameKeepsTargetAndLeavesNoTemporaryFile) {
  const auto target = root_ / "data.json";
  ASSERT_TRUE(write_atomic(target, "old"));
  for (FaultPoint point :
       {FaultPoint::kCreateTemp, FaultPoint::kWrite, FaultPoint::kFsyncFile, FaultPoint::kRename}) {
    SCOPED_TRACE(static_cast<int>(point));
    // Lives for one pass of the loop, so just one step is made to fail at a time. It is still in
    // force during the checks below, which only read.
    ScopedFault fault(point, ENOSPC);
    auto result = write_atomic(target, "new");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().error_code, ENOSPC);
    EXPECT_NE(result.error().message.find(": No space left on device"), std::string::npos)
        << result.error().message;
    EXPECT_EQ(read_file(target).value(), "old");
    EXPECT_EQ(names_in(root_), std::vector<std::string>{"data.json"});
  }
}

TEST_F(FsTest, TargetThatIsAFolderFailsWithoutLeftovers) {
  const auto target = root_ / "folder";
  stdfs::create_directory(target);
  // The inner folder is a witness: it would vanish if the write cleared the target to make way.
  stdfs::create_directory(target / "inner");
  auto result = write_atomic(target, "bytes");
  ASSERT_FALSE(result);
  // A file cannot be renamed over a folder, so the failure comes at the last step, when a
  // temporary file already exists and has to be cleaned up.
  EXPECT_NE(result.error().message.find("rename"), std::string::npos) << result.error().message;
  EXPECT_TRUE(stdfs::is_directory(target / "inner"));
  EXPECT_EQ(names_in(root_), std::vector<std::string>{"folder"});
}

TEST_F(FsTest, FolderFsyncFailureAfterRenameIsCommittedAndReportedAsWarning) {
  const auto target = root_ / "session.json";
  ASSERT_TRUE(write_atomic(target, "old"));
  // Stays in force until the test ends, because the later write of "newer" must hit the same
  // failure.
  ScopedFault fault(FaultPoint::kFsyncDir, EIO);

  std::vector<FsError> warnings;
  auto result = write_atomic(target, "new", {}, [&](const FsError& e) { warnings.push_back(e); });
  // After the rename readers already see the new content, so reporting failure would be
  // misleading; the folder sync error goes to the callback instead.
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(read_file(target).value(), "new");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].error_code, EIO);

  // Without a per-call callback the process-wide handler hears about it.
  std::vector<FsError> global;
  auto previous = set_warning_handler([&](const FsError& e) { global.push_back(e); });
  ASSERT_TRUE(write_atomic(target, "newer"));
  // The handler is process-wide and refers to a local vector, so the previous one is put back
  // before that vector goes away.
  set_warning_handler(previous);
  EXPECT_EQ(global.size(), 1u);
  EXPECT_EQ(read_file(target).value(), "newer");
}

TEST_F(FsTest, CreatePrivateDirsLeavesExistingFoldersAndRefusesFiles) {
  stdfs::create_directory(root_ / "existing");
  // Set explicitly because the mode given at creation depends on the umask.
  stdfs::permissions(root_ / "existing", stdfs::perms(0755));
  ASSERT_TRUE(create_private_dirs(root_ / "existing" / "x" / "y"));
  // Only folders the call creates become 0700; one that was already there keeps its mode.
  EXPECT_EQ(mode_of(root_ / "existing"), 0755u);
  EXPECT_EQ(mode_of(root_ / "existing" / "x"), 0700u);
  EXPECT_EQ(mode_of(root_ / "existing" / "x" / "y"), 0700u);
  EXPECT_TRUE(create_private_dirs(root_ / "existing" / "x" / "y"));

  ASSERT_TRUE(write_atomic(root_ / "file", "x"));
  auto result = create_private_dirs(root_ / "file" / "sub");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().error_code, ENOTDIR);
}

TEST_F(FsTest, ReadFileDistinguishesMissingFromErrors) {
  // A missing file counts as success with an empty optional here, while read_file treats it as an
  // error.
  EXPECT_EQ(read_file_if_exists(root_ / "missing").value(), std::nullopt);
  auto missing = read_file(root_ / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error_code, ENOENT);

  // Only absence maps to the empty optional; a path that exists but cannot be read as a file still
  // fails.
  auto folder = read_file_if_exists(root_);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().error_code, EISDIR);

  // The explicit length is needed because construction from a plain C string would stop at the
  // zero byte.
  ASSERT_TRUE(write_atomic(root_ / "f", std::string("a\0b", 3)));
  EXPECT_EQ(read_file_if_exists(root_ / "f").value(), std::string("a\0b", 3));
}

TEST_F(FsTest, MoveAsideNeverOverwrites) {
  const auto file = root_ / "x.json";
  ASSERT_TRUE(write_atomic(file, "one"));
  auto first = move_aside_named(file, "corrupt");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_FALSE(stdfs::exists(file));
  EXPECT_TRUE(first->filename().string().starts_with("x.json.corrupt-"));

  // Same second, same suffix: the second file gets its own name.
  ASSERT_TRUE(write_atomic(file, "two"));
  auto second = move_aside_named(file, "corrupt");
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
  // Both contents are checked, since distinct names alone would not show that the first file was
  // left untouched.
  EXPECT_EQ(read_file(*first).value(), "one");
  EXPECT_EQ(read_file(*second).value(), "two");

  auto gone = move_aside(file, "corrupt");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().error_code, ENOENT);
}

TEST_F(FsTest, RemoveFileIfExistsAndPrivateAppend) {
  const auto file = root_ / "log.txt";
  {
    auto fd = open_private_append(file);
    ASSERT_TRUE(fd);
    ASSERT_TRUE(write_all(fd->get(), "a\n"));
  }
  {
    // The second open must append to the existing file; truncating it would lose the "a" line.
    auto fd = open_private_append(file);
    ASSERT_TRUE(fd);
    ASSERT_TRUE(write_all(fd->get(), "b\n"));
  }
  EXPECT_EQ(read_file(file).value(), "a\nb\n");
  EXPECT_EQ(mode_of(file), 0600u);

  // Opening also tightens a file that already exists, so a log left readable by others becomes
  // private again.
  stdfs::permissions(file, stdfs::perms(0666));
  ASSERT_TRUE(open_private_append(file));
  EXPECT_EQ(mode_of(file), 0600u);

  // The value tells whether a file was removed, so a second call succeeds with false rather than
  // failing.
  EXPECT_EQ(remove_file_if_exists(file).value(), true);
  EXPECT_EQ(remove_file_if_exists(file).value(), false);
  EXPECT_FALSE(remove_file_if_exists(root_));  // a folder is not a file
}

}  // namespace
}  // namespace base::fs
