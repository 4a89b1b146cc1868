/*
 * Runs load_account_registry and migrate_legacy_account against a real temporary data folder, then
 * checks both the returned registry and what is left on disk. Each folder test first lays out the
 * files an earlier run could have left: nothing at all, the old single-account layout, a
 * half-finished migration, a lone backup or a damaged registry. The fixture gives each test a
 * folder of its own, so no test depends on another. The session_user_id test works on values in
 * memory alone.
 */
#include "matrix_core/account/startup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/fs/fs.hpp"
#include "base/json/value.hpp"
#include "matrix_core/account/account_store.hpp"
#include "matrix_core/account/atomic_json.hpp"

namespace matrix_core::account {
namespace {

// The UUID shape matters: the pruning test deletes an unlisted folder named kB but keeps one
// called notes, and a marker id of ../../x is refused.
constexpr const char* kA = "11111111-1111-4111-8111-111111111111";
constexpr const char* kB = "22222222-2222-4222-8222-222222222222";

// Fields not set here keep their defaults, so comparing whole records after a write and a read
// also checks that the defaults survive the round trip.
AccountRecord rec(std::string id, std::string user, std::string homeserver) {
  AccountRecord r;
  r.id = std::move(id);
  r.user_id = std::move(user);
  r.homeserver = std::move(homeserver);
  return r;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates test runs going on at the same time, and the test name separates
    // the tests of one run.
    data_ = std::filesystem::temp_directory_path() /
            ("startup_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before its TearDown can leave a folder under a process id that is used
    // again; its files would look like an existing installation.
    std::filesystem::remove_all(data_);
    std::filesystem::create_directories(data_);
  }
  void TearDown() override { std::filesystem::remove_all(data_); }

  // The parent folders are created too, so a test can name a deep path at once. A failed ASSERT
  // leaves only this helper, but it still marks the test as failed.
  void write(const std::filesystem::path& p, std::string_view text) {
    std::filesystem::create_directories(p.parent_path());
    ASSERT_TRUE(base::fs::write_atomic(p, text));
  }
  // `sessions` is pasted in front of the closing brace, so it must be empty or start with a comma.
  // The db_path lies outside the test folder, which lets a test see that a migration rewrote it.
  static std::string session_json(std::string_view sessions) {
    return std::string(
               R"({"client_session":{"homeserver":"https://hs","db_path":"/old/store","passphrase":"pw"})") +
           std::string(sessions) + "}";
  }
  std::filesystem::path data_;
};

TEST_F(StartupTest, FreshInstallationWritesAnEmptyRegistry) {
  auto loaded = load_account_registry(data_);
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(loaded->registry, AccountRegistry{});
  // Compared byte for byte: indented by two spaces, no newline at the end, and no key for the
  // active account while there is none.
  EXPECT_EQ(*base::fs::read_file(data_ / "accounts.json"),
            "{\n  \"version\": 1,\n  \"accounts\": []\n}");
  // is_empty throws for a missing path, so this line also requires that the accounts folder was
  // created.
  EXPECT_TRUE(std::filesystem::is_empty(data_ / "accounts"));
}

TEST_F(StartupTest, LegacyLayoutMovesIntoANewAccountFolder) {
  write(data_ / "session.json",
        session_json(
            R"(,"matrix_session_json":{"user_id":"@me:hs","device_id":"D","access_token":"t"})"));
  write(data_ / "store" / "state.sqlite3", "db");
  auto loaded = load_account_registry(data_);
  ASSERT_TRUE(loaded) << loaded.error().display();
  const auto& registry = loaded->registry;
  ASSERT_EQ(registry.accounts.size(), 1u);
  // The id is made during the migration and cannot be known beforehand, so it is read from the
  // result and then used to find the folder.
  const auto& id = registry.accounts[0].id;
  EXPECT_EQ(registry.active_account_id, id);
  EXPECT_EQ(registry.accounts[0].user_id, "@me:hs");
  EXPECT_EQ(registry.accounts[0].homeserver, "https://hs");
  auto dir = data_ / "accounts" / id;
  EXPECT_TRUE(std::filesystem::exists(dir / "store" / "state.sqlite3"));
  EXPECT_FALSE(std::filesystem::exists(data_ / "session.json"));
  EXPECT_FALSE(std::filesystem::exists(data_ / "account-migration.json"));
  auto text = *base::fs::read_file(dir / "session.json");
  // Moving the files is not enough: the session must name the store's new place instead of
  // /old/store, or the next start would look for the database at the old path.
  EXPECT_NE(text.find("\"db_path\": \"" + (dir / "store").string() + "\""), std::string::npos);
  EXPECT_EQ(*parse_registry(*base::fs::read_file(data_ / "accounts.json")), registry);
}

// The marker names kA and the session is already in its folder, but the media store is still at
// the top level. The migration has to carry on with the same id; a fresh one would split the data
// over two accounts.
TEST_F(StartupTest, InterruptedMigrationReusesTheMarkersId) {
  write(data_ / "account-migration.json", std::string("{\n  \"account_id\": \"") + kA + "\"\n}");
  write(data_ / "accounts" / kA / "session.json", session_json(""));
  write(data_ / "media-store" / "x", "m");
  auto loaded = load_account_registry(data_);
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(loaded->registry.active_account_id, kA);
  // This session holds neither a Matrix nor an OAuth part, so no user id can be found. The account
  // is registered all the same, with an empty one.
  EXPECT_EQ(loaded->registry.accounts[0].user_id, "");
  EXPECT_TRUE(std::filesystem::exists(data_ / "accounts" / kA / "media-store" / "x"));
  EXPECT_FALSE(std::filesystem::exists(data_ / "account-migration.json"));
}

// The four cases share one folder and run in order, each with a newly written marker. A session
// file at both the old and the new place is a conflict: neither copy is chosen over the other.
TEST_F(StartupTest, MigrationErrors) {
  write(data_ / "account-migration.json", std::string("{\"account_id\":\"") + kA + "\"}");
  write(data_ / "session.json", session_json(""));
  write(data_ / "accounts" / kA / "session.json", session_json(""));
  auto both = migrate_legacy_account(data_);
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error(),
            CoreError::storage("cannot migrate session.json: source and destination both exist"));

  // Used as a folder name, this id would lead out of the accounts folder, so it has to be refused
  // as an id.
  write(data_ / "account-migration.json", R"({"account_id":"../../x"})");
  EXPECT_EQ(migrate_legacy_account(data_).error(), CoreError::storage("invalid account id"));
  write(data_ / "account-migration.json", R"({"id":"x"})");
  auto missing = migrate_legacy_account(data_);
  EXPECT_TRUE(missing.error().text().starts_with(
      "parse account migration marker: missing field `account_id`"))
      << missing.error().text();
  write(data_ / "account-migration.json", std::string("{\"account_id\":\"") + kB + "\"}");
  // No session is left at the top level and none exists under kB, so the marker points at an
  // account that cannot be completed.
  std::filesystem::remove(data_ / "session.json");
  EXPECT_EQ(migrate_legacy_account(data_).error(),
            CoreError::storage("migrated account is missing its session file"));
}

TEST_F(StartupTest, SessionUserIdSources) {
  // An argument of {} means that the session is absent, while the text R"({})" is a session that
  // is present but has no fields.
  auto with = [](std::optional<const char*> matrix, std::optional<const char*> oauth) {
    session::StoredSession s;
    if (matrix) s.matrix_session_json = *base::json::parse(*matrix);
    if (oauth) s.oauth_session_json = *base::json::parse(*oauth);
    return session_user_id(s);
  };
  EXPECT_EQ(with(R"({"user_id":"@top:hs","meta":{"user_id":"@meta:hs"}})", {}), "@top:hs");
  EXPECT_EQ(with(R"({"meta":{"user_id":"@meta:hs"}})", {}), "@meta:hs");
  // A user_id of the wrong type ends the search: the number 5 gives no id, and the valid one under
  // meta is not used in its place.
  EXPECT_EQ(with(R"({"user_id":5,"meta":{"user_id":"@meta:hs"}})", {}), std::nullopt);
  EXPECT_EQ(with({}, R"({"user":{"meta":{"user_id":"@o:hs"}}})"), "@o:hs");
  // A Matrix session without a user id does not hide the OAuth one, whose id is looked up under
  // `user`.
  EXPECT_EQ(with(R"({})", R"({"user":{"user_id":"@u:hs"}})"), "@u:hs");
  EXPECT_EQ(with({}, {}), std::nullopt);
}

// A backup without accounts.json is what remains when replacing the registry stops halfway.
// Putting it back counts as normal, so `repaired` stays empty, and its account list then decides
// which folders are pruned.
TEST_F(StartupTest, RegistryBesideItsBackupIsRestoredAndOrphansArePruned) {
  AccountRegistry registry{
      .version = 1, .active_account_id = kA, .accounts = {rec(kA, "@a:hs", "h")}};
  write(data_ / "accounts.bak", serialize_registry(registry));
  std::filesystem::create_directories(data_ / "accounts" / kA);
  std::filesystem::create_directories(data_ / "accounts" / kB);  // a login that never finished
  std::filesystem::create_directories(data_ / "accounts" / "notes");
  // A marker without an account_id fails a migration, yet here the load succeeds and removes it,
  // since a registry already exists.
  write(data_ / "account-migration.json", "{}");
  auto loaded = load_account_registry(data_);
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(loaded->registry, registry);
  EXPECT_FALSE(loaded->repaired);
  EXPECT_TRUE(std::filesystem::exists(data_ / "accounts.json"));
  EXPECT_FALSE(std::filesystem::exists(data_ / "accounts.bak"));
  EXPECT_TRUE(std::filesystem::exists(data_ / "accounts" / kA));
  EXPECT_FALSE(std::filesystem::exists(data_ / "accounts" / kB));
  EXPECT_TRUE(std::filesystem::exists(data_ / "accounts" / "notes"));
  EXPECT_FALSE(std::filesystem::exists(data_ / "account-migration.json"));
}

TEST_F(StartupTest, DamagedRegistryIsMovedAsideAndRebuiltWithoutLosingAccounts) {
  write(data_ / "accounts.json", "{\"version\": 1, \"accounts\": [");
  write(data_ / "accounts" / kB / "session.json",
        session_json(R"(,"matrix_session_json":{"user_id":"@b:hs"})"));
  // With the account list lost, an unlisted folder no longer proves an unfinished login, so
  // nothing is pruned. Without a session kA is not listed either; only its folder stays.
  std::filesystem::create_directories(data_ / "accounts" / kA);  // no session: still kept
  auto loaded = load_account_registry(data_);
  ASSERT_TRUE(loaded) << loaded.error().display();
  ASSERT_TRUE(loaded->repaired);
  EXPECT_TRUE(loaded->repaired->text().starts_with("parse account registry: "));
  ASSERT_EQ(loaded->registry.accounts.size(), 1u);
  EXPECT_EQ(loaded->registry.accounts[0].id, kB);
  EXPECT_EQ(loaded->registry.accounts[0].user_id, "@b:hs");
  EXPECT_EQ(loaded->registry.active_account_id, kB);
  EXPECT_TRUE(std::filesystem::exists(data_ / "accounts" / kA));
  // The rest of the name after the prefix is not fixed, so the folder is searched for it.
  bool moved_aside = false;
  for (const auto& e : std::filesystem::directory_iterator(data_)) {
    moved_aside = moved_aside || e.path().filename().string().starts_with("accounts.json.corrupt-");
  }
  EXPECT_TRUE(moved_aside);
  EXPECT_EQ(*parse_registry(*base::fs::read_file(data_ / "accounts.json")), loaded->registry);
}

// The read failure names the registry and the system's reason, not the file's path.
TEST_F(StartupTest, UnreadableRegistryTextCarriesTheSystemReason) {
  // A folder in the file's place makes the read fail even for root, whom permission bits would not
  // stop.
  std::filesystem::create_directories(data_ / "accounts.json");
  auto loaded = load_account_registry(data_);
  ASSERT_TRUE(loaded) << loaded.error().display();
  ASSERT_TRUE(loaded->repaired);
  EXPECT_EQ(*loaded->repaired, CoreError::storage("read account registry: Is a directory"))
      << loaded->repaired->text();

  // The same failure has a different result here: an unreadable registry is rebuilt and reported
  // in `repaired`, while an unreadable marker fails the migration.
  std::filesystem::create_directories(data_ / "account-migration.json");
  std::filesystem::remove_all(data_ / "accounts.json");
  auto migrated = migrate_legacy_account(data_);
  ASSERT_FALSE(migrated);
  EXPECT_EQ(migrated.error(),
            CoreError::storage("read account migration marker: Is a directory"))
      << migrated.error().text();
}

// The file is valid JSON but has an unsupported version. The accounts come from the backup, while
// `repaired` reports what was wrong with the main file. The backup names no active account, and
// the fallback does not pick one.
TEST_F(StartupTest, InvalidRegistryFallsBackToAReadableBackup) {
  AccountRegistry good{.version = 1, .active_account_id = {}, .accounts = {rec(kA, "@a:hs", "h")}};
  write(data_ / "accounts.json", R"({"version": 2, "accounts": []})");
  write(data_ / "accounts.bak", serialize_registry(good));
  auto loaded = load_account_registry(data_);
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(loaded->repaired);
  EXPECT_EQ(*loaded->repaired, CoreError::storage("unsupported account registry version 2"));
  EXPECT_EQ(loaded->registry, good);
}

}  // namespace
}  // namespace matrix_core::account
