/*
 * Checks the move of a store's cipher from being wrapped under a passphrase to being wrapped under
 * a key derived from it. Each fixture test builds a small SQLite file in its own directory, runs
 * rewrap_store_cipher on it and then inspects the file. The cases establish that encrypted data
 * stays readable, that repeating the call changes nothing, and that failures leave the file as it
 * was.
 */
#include "matrix_core/desktop_store/desktop_store.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "base/sqlite/sqlite.hpp"

namespace matrix_core::desktop_store {
namespace {

class RewrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running in parallel out of each other's files.
    // Clearing the path first removes leftovers from an earlier run that had the same id.
    dir_ = std::filesystem::temp_directory_path() /
           ("desktop_store_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    key_ = *derive_desktop_store_key("passphrase");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A store whose cipher is wrapped under the passphrase, with one encrypted value.
  std::filesystem::path legacy_store() {
    // EXPECT is used here because gtest's ASSERT macros return without a value and so do not
    // compile in a function that returns a path. The cipher and the encrypted value are also kept
    // in members for later comparison.
    auto path = dir_ / "state.sqlite3";
    auto db = *base::sqlite::Database::open(path);
    EXPECT_TRUE(
        db.exec("CREATE TABLE kv (key TEXT PRIMARY KEY NOT NULL, value BLOB);"
                "CREATE TABLE data (k BLOB, v BLOB);"));
    cipher_.emplace(*mxc::StoreCipher::generate());
    auto wrapped = *cipher_->export_with_passphrase("passphrase", {.log2_n = 10, .r = 8, .p = 1});
    EXPECT_TRUE(db.execute("INSERT INTO kv VALUES ('cipher', ?1)", wrapped));
    value_ = *cipher_->encrypt_value(std::string_view("secret value"));
    EXPECT_TRUE(db.execute("INSERT INTO data VALUES (?1, ?2)",
                           cipher_->hash_key("data", std::string_view("k")), value_));
    return path;
  }
  // Both dereferences assume success: the query must work and the row must exist, so call this
  // only on a store that has a cipher row.
  base::sqlite::Blob cipher_row(const std::filesystem::path& path) {
    auto db = *base::sqlite::Database::open(path);
    return **db.query_row<base::sqlite::Blob>("SELECT value FROM kv WHERE key = 'cipher'");
  }

  std::filesystem::path dir_;
  mxc::Key32 key_{};
  std::optional<mxc::StoreCipher> cipher_;
  std::vector<std::uint8_t> value_;
};

// The same passphrase must give the same key each time, or a store wrapped under that key could
// not be opened again. An empty passphrase is an error, not a key.
TEST(DeriveKeyTest, DeterministicAndPassphraseBound) {
  EXPECT_EQ(derive_desktop_store_key("").error(),
            CoreError::storage("desktop store session is missing its passphrase"));
  EXPECT_EQ(*derive_desktop_store_key("abc"), *derive_desktop_store_key("abc"));
  EXPECT_NE(*derive_desktop_store_key("abc"), *derive_desktop_store_key("abd"));
}

TEST_F(RewrapTest, RewrapsOnceAndKeepsTheData) {
  auto path = legacy_store();
  ASSERT_TRUE(rewrap_store_cipher(path, "passphrase", key_));
  auto row = cipher_row(path);
  // Importing with the key shows that the wrapping changed, and decrypting the old value with the
  // result shows that the cipher inside did not.
  auto unwrapped = mxc::StoreCipher::import_with_key(row, key_);
  ASSERT_TRUE(unwrapped);
  auto db = *base::sqlite::Database::open(path);
  auto stored = **db.query_row<base::sqlite::Blob>("SELECT v FROM data");
  EXPECT_EQ(stored, value_);  // data untouched
  auto plain = *unwrapped->decrypt_value(stored);
  EXPECT_EQ(std::string(plain.begin(), plain.end()), "secret value");
  db.close();
  ASSERT_TRUE(rewrap_store_cipher(path, "passphrase", key_));
  EXPECT_EQ(cipher_row(path), row);  // already under the key: untouched
}

TEST_F(RewrapTest, WrongPassphraseLeavesTheRow) {
  auto path = legacy_store();
  auto before = cipher_row(path);
  // The old wrapping has to be opened before a new one can be written, so a wrong passphrase stops
  // the call at the decrypt step. The error names the file and that step.
  auto r = rewrap_store_cipher(path, "other", key_);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("migrate desktop store key in " + path.string() +
                                           ": decrypt legacy StoreCipher: "))
      << r.error().text();
  EXPECT_EQ(cipher_row(path), before);
}

TEST_F(RewrapTest, StoresWithoutCipherAndBadInputs) {
  // One file goes through three stages: no kv table, an empty kv table, then a cipher stored as
  // text instead of a blob. The first two have nothing to rewrap and succeed; the third fails
  // while loading. The inner scopes end each connection before the next call.
  auto empty = dir_ / "empty.sqlite3";
  { ASSERT_TRUE(base::sqlite::Database::open(empty)); }
  EXPECT_TRUE(rewrap_store_cipher(empty, "passphrase", key_));
  {
    auto db = *base::sqlite::Database::open(empty);
    ASSERT_TRUE(db.exec("CREATE TABLE kv (key TEXT PRIMARY KEY NOT NULL, value BLOB)"));
  }
  EXPECT_TRUE(rewrap_store_cipher(empty, "passphrase", key_));
  {
    auto db = *base::sqlite::Database::open(empty);
    ASSERT_TRUE(db.exec("INSERT INTO kv VALUES ('cipher', 'text')"));
  }
  auto text = rewrap_store_cipher(empty, "passphrase", key_);
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().text().find(": load StoreCipher: "), std::string::npos);
  auto missing = rewrap_store_cipher(dir_ / "missing.sqlite3", "passphrase", key_);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find(": open: "), std::string::npos);
  // A plain open creates the file, as the first stage relies on, but rewrapping a missing store
  // must report an error without leaving an empty one behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing.sqlite3"));
}

TEST_F(RewrapTest, ADamagedFileIsReportedAndLeftAsItIs) {
  auto path = legacy_store();
  ASSERT_EQ(*rewrap_store_cipher(path, "passphrase", key_), StoreFileState::Usable);
  {
    // Replaces the whole file with 8192 question marks, so not even the SQLite header remains. The
    // scope closes the stream, which flushes the bytes before the next call reads them.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << std::string(8192, '?');
  }
  auto r = rewrap_store_cipher(path, "passphrase", key_);
  ASSERT_TRUE(r) << r.error().display();
  // Damage is reported as a state in a successful result, not as an error, so callers must check
  // the value too. The unchanged size shows that the file was neither deleted nor recreated.
  EXPECT_EQ(*r, StoreFileState::Damaged);
  EXPECT_EQ(std::filesystem::file_size(path), 8192u);
}

}  // namespace
}  // namespace matrix_core::desktop_store
