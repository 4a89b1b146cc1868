/*
 * Tests the account registry file and the store that changes it, against real files in a temporary
 * folder. Most tests start from store_with, which gives memory and disk the same registry, then
 * make a change and compare both sides. Injected file system failures check that a change which
 * was not committed leaves the old state in memory and on disk. The remaining tests cover the JSON
 * layout, the validation texts, the account folders and the removal helpers.
 */
#include "matrix_core/account/account_store.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/crypto/uuid.hpp"
#include "base/fs/fault_injection.hpp"
#include "base/fs/fs.hpp"
#include "client/testing/log_capture.hpp"
#include "matrix_core/account/atomic_json.hpp"

namespace matrix_core::account {
namespace {

using base::fs::testing::FaultPoint;
using base::fs::testing::ScopedFault;

// Well-formed ids, so that a refusal in a test comes from the rule under test and not from the
// id's format.
constexpr const char* kA = "11111111-1111-4111-8111-111111111111";
constexpr const char* kB = "22222222-2222-4222-8222-222222222222";
constexpr const char* kC = "33333333-3333-4333-8333-333333333333";

// Sets just the three fields a record must have in the file; the others keep their defaults and
// are left out when written.
AccountRecord record(std::string id, std::string user) {
  AccountRecord r;
  r.id = std::move(id);
  r.user_id = std::move(user);
  r.homeserver = "https://hs.example";
  return r;
}

class AccountStoreTest : public ::testing::Test {
 protected:
  // The process id and the test name keep parallel runs apart. Leftovers of an earlier run under
  // the same name are removed first, since several tests look at exactly which files exist.
  void SetUp() override {
    data_ = std::filesystem::temp_directory_path() /
            ("account_store_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(data_);
    std::filesystem::create_directories(data_ / "accounts");
  }
  void TearDown() override { std::filesystem::remove_all(data_); }

  // Creates a folder for each record and writes the registry itself, because constructing the
  // store is not relied on to write anything. Arm an injected failure after this call, or it hits
  // the setup instead of the change under test.
  AccountStore store_with(std::vector<AccountRecord> records, std::optional<std::string> active) {
    AccountRegistry registry{
        .version = 1, .active_account_id = std::move(active), .accounts = std::move(records)};
    for (const auto& r : registry.accounts)
      std::filesystem::create_directories(data_ / "accounts" / r.id);
    AccountStore store(data_, registry);
    EXPECT_TRUE(write_json_atomically(store.registry_path(), "account registry",
                                      serialize_registry(registry)));
    return store;
  }
  // Needs accounts.json to exist; the result is dereferenced without a check, as is the parsed
  // registry in on_disk.
  std::string file() { return *base::fs::read_file(data_ / "accounts.json"); }
  AccountRegistry on_disk() { return *parse_registry(file()); }

  std::filesystem::path data_;
};

// Pins the exact bytes: two-space indent, fixed key order and no newline at the end. Absent
// optional fields and an auto-accept flag of true are not written, so the second record has three
// keys and the first has five.
TEST_F(AccountStoreTest, FileLayoutOmitsDefaultsAndReadsThemBack) {
  AccountRegistry empty;
  EXPECT_EQ(serialize_registry(empty), "{\n  \"version\": 1,\n  \"accounts\": []\n}");
  auto r = record(kA, "@a:hs");
  r.auto_accept_contact_invites = false;
  r.display_name = "Ann";
  AccountRegistry one{.version = 1, .active_account_id = kA, .accounts = {r, record(kB, "@b:hs")}};
  auto text = serialize_registry(one);
  EXPECT_EQ(text,
            "{\n  \"version\": 1,\n  \"active_account_id\": \"" + std::string(kA) +
                "\",\n  \"accounts\": [\n    {\n      \"id\": \"" + kA +
                "\",\n      \"user_id\": \"@a:hs\",\n      \"homeserver\": \"https://hs.example\","
                "\n      \"display_name\": \"Ann\",\n      \"auto_accept_contact_invites\": false\n"
                "    },\n    {\n      \"id\": \"" +
                kB +
                "\",\n      \"user_id\": \"@b:hs\",\n      \"homeserver\": \"https://hs.example\"\n"
                "    }\n  ]\n}");
  // Reading the text back must fill in the omitted defaults, or the two registries would differ.
  EXPECT_EQ(*parse_registry(text), one);
}

TEST_F(AccountStoreTest, ReadingRefusesDuplicatesAndMissingFieldsAndIgnoresUnknownOnes) {
  auto dup = parse_registry(R"({"version":1,"version":1})");
  ASSERT_FALSE(dup);
  EXPECT_NE(dup.error().find("duplicate field `version`"), std::string::npos);
  auto missing = parse_registry(R"({"accounts":[]})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("missing field `version`"), std::string::npos);
  // Unknown keys are skipped at both levels, even with nested values. The record has no
  // auto-accept flag, which must read as true.
  auto extra = parse_registry(
      R"({"version":1,"x":[1,{"y":2}],"accounts":[{"id":"i","user_id":"u","homeserver":"h","z":0}]})");
  ASSERT_TRUE(extra);
  EXPECT_TRUE(extra->accounts[0].auto_accept_contact_invites);
  // Text after the closing brace fails the whole file.
  EXPECT_FALSE(parse_registry(R"({"version":1} x)"));
  // 4294967296 is 2 to the 32nd, one more than an unsigned 32-bit number can hold; it must be
  // refused, not wrapped to 0.
  EXPECT_FALSE(parse_registry(R"({"version":4294967296})"));
}

// Only a missing auto-accept flag means true; null is no boolean and fails the file.
TEST_F(AccountStoreTest, ANullAutoAcceptFlagFailsTheRegistry) {
  auto null_flag = parse_registry(
      R"({"version":1,"accounts":[{"id":"i","user_id":"u","homeserver":"h",)"
      R"("auto_accept_contact_invites":null}]})");
  ASSERT_FALSE(null_flag);
  EXPECT_NE(null_flag.error().find("null"), std::string::npos) << null_flag.error();
  auto off = parse_registry(
      R"({"version":1,"accounts":[{"id":"i","user_id":"u","homeserver":"h",)"
      R"("auto_accept_contact_invites":false}]})");
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->accounts[0].auto_accept_contact_invites);
}

// Each case breaks a single rule, so the text shows which check refused it: the version, the form
// of an id, or an active id without a record.
TEST_F(AccountStoreTest, ValidationTexts) {
  struct Case {
    AccountRegistry registry;
    std::string text;
  } cases[] = {
      {{.version = 2, .active_account_id = {}, .accounts = {}},
       "unsupported account registry version 2"},
      {{.version = 1, .active_account_id = {}, .accounts = {record("nope", "@a:hs")}},
       "invalid account id"},
      {{.version = 1, .active_account_id = kB, .accounts = {record(kA, "@a:hs")}},
       "active account is missing from account registry"},
  };
  for (const auto& c : cases) {
    auto valid = validate_registry(c.registry);
    ASSERT_FALSE(valid) << c.text;
    EXPECT_EQ(valid.error(), CoreError::storage(c.text));
  }
  // An id in braces is accepted as well, so a valid id need not have the 36-character form.
  AccountRegistry braced{.version = 1,
                         .active_account_id = {},
                         .accounts = {record("{11111111-1111-4111-8111-111111111111}", "@a:hs")}};
  EXPECT_TRUE(validate_registry(braced));
  // A default registry is valid: it has version 1, no accounts and no active id.
  EXPECT_TRUE(validate_registry(AccountRegistry{}));
}

TEST_F(AccountStoreTest, SetActiveChecksTheIdBeforeWriting) {
  auto store = store_with({record(kA, "@a:hs"), record(kB, "@b:hs")}, kA);
  auto before = file();
  // An id ends up as a folder name below accounts, so its form is checked before the lookup. A
  // malformed id and a well-formed but unknown one give different errors, and neither touches the
  // file.
  EXPECT_EQ(store.set_active("../etc").error(), CoreError::storage("invalid account id"));
  EXPECT_EQ(store.set_active(kC).error(), CoreError::invalid_argument("account not found"));
  EXPECT_EQ(file(), before);
  // Success returns the data folder of the account that is now active.
  auto dir = store.set_active(kB);
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, data_ / "accounts" / kB);
  EXPECT_EQ(on_disk().active_account_id, kB);
  EXPECT_EQ(store.active_data_dir(), data_ / "accounts" / kB);
}

TEST_F(AccountStoreTest, FailedWriteRestoresMemoryAndLeavesTheFile) {
  auto store = store_with({record(kA, "@a:hs")}, kA);
  auto before_registry = store.registry();
  auto before_file = file();
  // All four points come before the new file has replaced the old one, so the previous registry
  // must survive each of them.
  for (auto point :
       {FaultPoint::kCreateTemp, FaultPoint::kWrite, FaultPoint::kFsyncFile, FaultPoint::kRename}) {
    ScopedFault fault(point);
    auto activated = store.activate_new_account(kB, "@b:hs", "https://hs.example");
    ASSERT_FALSE(activated);
    EXPECT_EQ(activated.error().kind(), CoreError::Kind::Storage);
    // Comparing the registry matters beyond the error kind. If a failed round left kB in memory,
    // the next would be refused as a duplicate, which is a storage error too and would pass the
    // kind check.
    EXPECT_EQ(store.registry(), before_registry);
    EXPECT_EQ(file(), before_file);
  }
  // No backup is left; a write that failed before the commit leaves its temporary file (the
  // failed write and the failed flush), a failed commit takes its own away.
  std::vector<std::string> names;
  std::size_t temporary = 0;
  for (const auto& e : std::filesystem::directory_iterator(data_)) {
    std::string name = e.path().filename();
    if (name.starts_with("accounts.tmp-")) {
      // The 36 characters after the prefix are the length of a hyphenated UUID.
      EXPECT_EQ(name.size(), std::string("accounts.tmp-").size() + 36) << name;
      ++temporary;
      continue;
    }
    names.push_back(name);
  }
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"accounts", "accounts.json"}));
  EXPECT_EQ(temporary, 2u);
}

TEST_F(AccountStoreTest, TheOldRegistryIsRenamedToTheBackupBeforeTheCommit) {
  auto store = store_with({record(kA, "@a:hs")}, kA);
  // Non-blocking, so that the read below fails once the queue is empty and ends the loop instead
  // of waiting for more events.
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Added after store_with, so the setup's own write is not recorded. Deletions are not watched,
  // so a removal of the backup does not show up in the list.
  ASSERT_GE(::inotify_add_watch(watch, data_.c_str(), IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE), 0);
  // Choosing the account that is already active still writes the file, which is all this test
  // needs.
  ASSERT_TRUE(store.set_active(kA));
  std::vector<std::string> seen;
  // The buffer is read through inotify_event pointers, so it needs that type's alignment.
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    ssize_t n = ::read(watch, buffer, sizeof buffer);
    if (n <= 0) break;
    for (char* at = buffer; at < buffer + n;) {
      auto* e = reinterpret_cast<inotify_event*>(at);
      // The name is padded with null bytes up to len; building the string from the pointer stops
      // at the first one.
      std::string name = e->len ? std::string(e->name) : std::string();
      // The rest of the temporary name differs from run to run, so it is cut off before comparing.
      if (name.starts_with("accounts.tmp-")) name = "accounts.tmp";
      const char* what = (e->mask & IN_MOVED_FROM) ? "from "
                         : (e->mask & IN_MOVED_TO) ? "to "
                                                   : "create ";
      seen.push_back(what + name);
      // Records vary in size: the header is followed by len bytes of name, and the next record
      // starts right after them.
      at += sizeof(inotify_event) + e->len;
    }
  }
  ::close(watch);
  // The target is renamed to the backup (no second name is made for it), then the temporary
  // file is renamed to the target.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"create accounts.tmp", "from accounts.json",
                                      "to accounts.bak", "from accounts.tmp", "to accounts.json"}));
}

// The first word of the text tells the stage: commit for the rename, write for the content. The
// second block can reuse kA and the same user because the failed first attempt left no record.
TEST_F(AccountStoreTest, CommitFailureTextAndWriteFailureText) {
  auto store = store_with({}, std::nullopt);
  {
    ScopedFault fault(FaultPoint::kRename);
    auto r = store.activate_new_account(kA, "@a:hs", "h");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CoreError::storage("commit account registry: Input/output error"))
        << r.error().text();
  }
  {
    ScopedFault fault(FaultPoint::kWrite);
    auto r = store.activate_new_account(kA, "@a:hs", "h");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CoreError::storage("write account registry: Input/output error"))
        << r.error().text();
  }
}

// The text names what failed and the system's reason, not the path of the file or folder.
TEST_F(AccountStoreTest, PendingAccountFolderFailureCarriesTheSystemReason) {
  // Replaces the folder by a plain file, so creating a folder inside it fails with the system's
  // "Not a directory".
  std::filesystem::remove_all(data_ / "accounts");
  ASSERT_TRUE(base::fs::write_atomic(data_ / "accounts", "a file where the folder belongs"));
  auto store = AccountStore(data_, AccountRegistry{});
  auto r = store.create_pending_account();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::storage("create account directory: Not a directory"))
      << r.error().text();
}

TEST_F(AccountStoreTest, CommittedWriteSucceedsEvenWhenTheFolderFlushFails) {
  auto store = store_with({}, std::nullopt);
  // The folder is flushed after the rename, when the new registry is already in place. Reporting a
  // failure then would make the store undo in memory what the file already says.
  ScopedFault fault(FaultPoint::kFsyncDir);
  ASSERT_TRUE(store.activate_new_account(kA, "@a:hs", "h"));
  EXPECT_EQ(on_disk(), store.registry());
}

// Once the new registry is in place the write is done: a backup that cannot be removed (here a
// folder stood where the registry belongs) neither fails the change nor writes a log line.
TEST_F(AccountStoreTest, ABackupThatCannotBeRemovedAfterTheCommitIsQuiet) {
  // The folder takes the place of the old registry and is renamed to the backup name, where it
  // stays.
  std::filesystem::create_directories(data_ / "accounts.json");
  auto store = AccountStore(data_, AccountRegistry{});
  // Capturing starts after the setup and takes this module's lines down to trace level, so even a
  // low-level message about the backup would be seen.
  matrix_core::testing::LogCapture log("off,matrix_core=trace");
  ASSERT_TRUE(store.activate_new_account(kA, "@a:hs", "h"));
  EXPECT_EQ(on_disk(), store.registry());
  EXPECT_TRUE(std::filesystem::is_directory(data_ / "accounts.bak"));
  EXPECT_EQ(log.lines_with(""), std::vector<std::string>{});
}

// Each refusal isolates one duplicate: first the id with a new user, then the user with a new id.
// The two give different error kinds as well as texts.
TEST_F(AccountStoreTest, ActivateRefusesDuplicates) {
  auto store = store_with({record(kA, "@a:hs")}, kA);
  EXPECT_EQ(store.activate_new_account(kA, "@x:hs", "h").error(),
            CoreError::storage("account already exists"));
  EXPECT_EQ(store.activate_new_account(kB, "@a:hs", "h").error(),
            CoreError::invalid_argument("this account is already saved"));
  ASSERT_TRUE(store.activate_new_account(kB, "@b:hs", "https://b"));
  // The new record is appended at the end, with the homeserver it was given and defaults
  // elsewhere; it also becomes the active account.
  EXPECT_EQ(on_disk().accounts.back(), [] {
    auto r = record(kB, "@b:hs");
    r.homeserver = "https://b";
    return r;
  }());
  EXPECT_EQ(on_disk().active_account_id, kB);
  EXPECT_EQ(store.account_id_for_user("@b:hs"), kB);
}

TEST_F(AccountStoreTest, PendingAccountGetsAPrivateFolderAndNoRecord) {
  auto store = store_with({}, std::nullopt);
  auto pending = store.create_pending_account();
  ASSERT_TRUE(pending);
  auto [id, dir] = *pending;
  EXPECT_EQ(id.size(), 36u);
  EXPECT_TRUE(is_uuid(id));
  // Parsing and printing again must give the same text, which shows that the id is already in the
  // form the library prints.
  EXPECT_EQ(id, base::crypto::Uuid::parse(id)->to_string());
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // Only the permission bits are compared: the owner has full access, group and others have none.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The folder comes first and the record only with activate_new_account, so an abandoned login
  // leaves no account in the registry.
  EXPECT_TRUE(store.registry().accounts.empty());
}

TEST_F(AccountStoreTest, RollbackReturnsToThePreviousAccount) {
  auto store = store_with({record(kA, "@a:hs")}, kA);
  ASSERT_TRUE(store.activate_new_account(kB, "@b:hs", "h"));
  // kB is active, so kA cannot be rolled back as the new account. This refusal and the next must
  // change nothing, or the valid rollback after them would fail.
  EXPECT_EQ(store.rollback_new_account(kA, std::nullopt).error(),
            CoreError::storage("new account is not active in the account registry"));
  EXPECT_EQ(store.rollback_new_account(kB, kC).error(),
            CoreError::storage("previous account is missing from the account registry"));
  // Takes kB out of the registry and makes kA active again in one change.
  ASSERT_TRUE(store.rollback_new_account(kB, kA));
  EXPECT_EQ(on_disk(), store.registry());
  EXPECT_EQ(store.registry().active_account_id, kA);
  EXPECT_EQ(store.registry().accounts.size(), 1u);
}

TEST_F(AccountStoreTest, ProfileUpdateWritesOnlyChanges) {
  auto r = record(kA, "@a:hs");
  r.display_name = "Ann";
  auto store = store_with({r}, kA);
  ASSERT_TRUE(store.update_account_profile(kC, {}));  // unknown: nothing
  // Repeats the saved user and name. The email differs from nothing stored, and the empty
  // homeserver leaves the saved one alone, so this counts as no change.
  LoginStateDto same{.has_session = true,
                     .user_id = "@a:hs",
                     .display_name = "Ann",
                     .email = "a@x",
                     .avatar_url = {},
                     .homeserver = {}};
  // With the file gone, any write would bring it back, so its absence afterwards proves that none
  // happened.
  std::filesystem::remove(data_ / "accounts.json");
  ASSERT_TRUE(store.update_account_profile(kA, same));
  EXPECT_FALSE(std::filesystem::exists(data_ / "accounts.json"));  // unchanged: not written
  // Empty fields are not treated alike: an empty display name clears the saved one, while an empty
  // user id keeps it.
  LoginStateDto cleared{.has_session = true,
                        .user_id = {},
                        .display_name = {},
                        .email = {},
                        .avatar_url = "mxc://x/y",
                        .homeserver = "https://new"};
  ASSERT_TRUE(store.update_account_profile(kA, cleared));
  auto saved = on_disk().accounts[0];
  EXPECT_EQ(saved.display_name, std::nullopt);
  EXPECT_EQ(saved.avatar_url, "mxc://x/y");
  EXPECT_EQ(saved.homeserver, "https://new");
  EXPECT_EQ(saved.user_id, "@a:hs");
}

// The flag belongs to the active account's record, so without an active account there is nothing
// to set.
TEST_F(AccountStoreTest, AutoAcceptNeedsAnActiveAccount) {
  auto store = store_with({record(kA, "@a:hs")}, std::nullopt);
  EXPECT_EQ(store.set_auto_accept_contact_invites(false).error(), CoreError::not_logged_in());
  ASSERT_TRUE(store.set_active(kA));
  ASSERT_TRUE(store.set_auto_accept_contact_invites(false));
  EXPECT_FALSE(on_disk().accounts[0].auto_accept_contact_invites);
  // The saved flag is false and the change to true cannot be committed, so memory must go back to
  // false.
  ScopedFault fault(FaultPoint::kRename);
  EXPECT_FALSE(store.set_auto_accept_contact_invites(true));
  EXPECT_FALSE(store.registry().accounts[0].auto_accept_contact_invites);
}

TEST_F(AccountStoreTest, RemoveActiveAccountActivatesTheFirstRemaining) {
  auto store = store_with({record(kA, "@a:hs"), record(kB, "@b:hs"), record(kC, "@c:hs")}, kA);
  auto next = store.remove_active_account();
  ASSERT_TRUE(next);
  // With kA removed from kA, kB, kC, the first one left is kB, and its folder is returned for the
  // caller to open.
  EXPECT_EQ(*next, data_ / "accounts" / kB);
  EXPECT_FALSE(std::filesystem::exists(data_ / "accounts" / kA));
  EXPECT_EQ(on_disk(), store.registry());
  ASSERT_TRUE(store.remove_active_account());
  auto last = store.remove_active_account();
  ASSERT_TRUE(last);
  // Success with an empty path means that no account is left, which is different from a failed
  // call.
  EXPECT_EQ(*last, std::nullopt);
  EXPECT_TRUE(store.registry().accounts.empty());
  std::filesystem::remove(data_ / "accounts.json");
  EXPECT_EQ(*store.remove_active_account(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(data_ / "accounts.json"));  // nothing active: no write
}

TEST_F(AccountStoreTest, FailedRemoveActiveAccountKeepsEverythingIncludingTheActiveId) {
  auto store = store_with({record(kA, "@a:hs"), record(kB, "@b:hs")}, kA);
  auto before = store.registry();
  // The rename fails, so the registry is never committed. The account's folder must still be
  // there, which means it may be deleted only after the commit; otherwise the active account would
  // lose its data.
  ScopedFault fault(FaultPoint::kRename);
  EXPECT_FALSE(store.remove_active_account());
  EXPECT_EQ(store.registry(), before);
  EXPECT_EQ(on_disk(), before);
  EXPECT_TRUE(std::filesystem::exists(data_ / "accounts" / kA));
}

TEST_F(AccountStoreTest, RemoveInactiveAccount) {
  auto store = store_with({record(kA, "@a:hs"), record(kB, "@b:hs")}, kA);
  // The active account has to go through remove_active_account, which also picks its successor.
  EXPECT_EQ(
      store.remove_inactive_account(kA).error(),
      CoreError::invalid_argument("the active account cannot be removed from account management"));
  ASSERT_TRUE(store.remove_inactive_account(kB));
  EXPECT_FALSE(std::filesystem::exists(data_ / "accounts" / kB));
  EXPECT_EQ(on_disk().accounts.size(), 1u);
  // is_active is not stored per record; the summary shows it for the account that the registry
  // names as active.
  EXPECT_EQ(store.accounts(), (std::vector<AccountSummary>{{.id = kA,
                                                            .user_id = "@a:hs",
                                                            .homeserver = "https://hs.example",
                                                            .display_name = {},
                                                            .avatar_url = {},
                                                            .is_active = true}}));
}

TEST_F(AccountStoreTest, RemoveHelpers) {
  // A missing file counts as success, so removal can be repeated.
  EXPECT_TRUE(remove_file_if_exists(data_ / "missing"));
  std::filesystem::create_directories(data_ / "d" / "e");
  // A folder that is not empty cannot be removed this way. Only the start of the text is compared,
  // which leaves the system's reason open.
  auto r = remove_file_if_exists(data_ / "d");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("remove " + (data_ / "d").string() + ": "));
  // A link is removed, its target is not followed.
  std::filesystem::create_directory_symlink(data_ / "d", data_ / "link");
  ASSERT_TRUE(remove_dir_if_exists(data_ / "link", "ctx"));
  EXPECT_TRUE(std::filesystem::exists(data_ / "d" / "e"));
  EXPECT_TRUE(remove_dir_if_exists(data_ / "nothing", "ctx"));
}

}  // namespace
}  // namespace matrix_core::account
